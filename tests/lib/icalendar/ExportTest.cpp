/*
 * Saves tasks and appointments in a temporary folder, exports them as iCalendar text and checks it
 * from several sides: line by line, through Python's icalendar, through bare libical, and by
 * importing it into another folder. The export also writes to the entries, since it stores the UID
 * it gives them as an attribute, and that changes the file's ctime, which the text carries as its
 * stamp. So the tests read UIDs and stamps after the export, not before. MakeTask and
 * MakeAppointment return the path needed for that.
 */
#include "entries/EntryStore.h"
#include "icalendar/CalendarMapping.h"
#include "tests/lib/icalendar/CalendarFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <libical/ical.h>
#include <memory>
#include <set>

namespace {

// The texts are borrowed pointers and must live until MakeTask returns. A deadline of 0 means
// none.
struct TaskFields {
    const char* summary;
    const char* description;
    const char* category;
    uint32 priority;
    uint16 status;
    time_t deadline;
};

class ExportTest : public CalendarFixture {
protected:
    // The base class has to run first: it makes the fresh folder the working directory, and the
    // relative paths below depend on that.
    void SetUp() override
    {
        CalendarFixture::SetUp();
        ASSERT_EQ(mkdir("Tasks", 0755), 0);
        ASSERT_EQ(mkdir("Appointments", 0755), 0);
    }

    // The task is saved below the working directory, while the path returned lies below fFolder.
    // The two agree unless a test changes directory, as StatusAndPriorityMapBothWays does, which
    // ignores the result.
    std::string MakeTask(const TaskFields& fields)
    {
        Task task;
        task.SetSummary(fields.summary);
        task.SetDescription(fields.description);
        task.SetCategory(fields.category);
        task.SetPriority(fields.priority);
        task.SetStatus(fields.status);
        task.SetDeadline(fields.deadline);
        // EXPECT and not ASSERT, since gtest's fatal checks return without a value and so need a
        // void function.
        EXPECT_TRUE(task.Save());
        return fFolder / ("Tasks/" + task.GetId().Std());
    }

    std::string MakeAppointment(const char* summary, time_t start, time_t end, const char* category = "")
    {
        Appointment appointment;
        appointment.SetSummary(summary);
        appointment.SetStart(start);
        appointment.SetEnd(end);
        appointment.SetCategory(category);
        EXPECT_TRUE(appointment.Save());
        return fFolder / ("Appointments/" + appointment.GetId().Std());
    }

    // The unfolded content lines of the one component of a kind in text.
    static std::vector<std::string> LinesOf(const std::string& text, const std::string& kind)
    {
        std::vector<std::string> lines;
        std::string unfolded;
        for (size_t i = 0; i < text.size(); i++) {
            // A fold is CR LF and a space. Adding 2 here and 1 in the loop header skips its three
            // characters.
            if (text.compare(i, 3, "\r\n ") == 0) {
                i += 2;
                continue;
            }
            unfolded += text[i];
        }
        // Collects what stands between BEGIN and END of the kind. Two components of one kind would
        // run together in the result, so the callers export one of it.
        bool inside = false;
        size_t start = 0;
        while (start < unfolded.size()) {
            size_t end = unfolded.find("\r\n", start);
            std::string line = unfolded.substr(start, end - start);
            start = end + 2;
            if (line == "BEGIN:" + kind)
                inside = true;
            else if (line == "END:" + kind)
                inside = false;
            else if (inside)
                lines.push_back(line);
        }
        return lines;
    }

    // Gives the ctime of the file in the form of a UTC time in iCalendar. Setting an attribute
    // moves the ctime, so a stamp taken before the export stores its UID could differ from the one
    // in the text.
    static std::string Stamp(const std::string& path)
    {
        struct stat info;
        EXPECT_EQ(stat(path.c_str(), &info), 0);
        char text[32];
        struct tm parts = {};
        gmtime_r(&info.st_ctim.tv_sec, &parts);
        strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &parts);
        return text;
    }
};

TEST_F(ExportTest, ATaskBecomesAVtodoWithAUidKeptInTheEntry)
{
    std::string path = MakeTask(
        { "Buy milk, eggs; bread", "Two litres\nand \\ more", "Home", 3, 40, UtcTime(2025, 3, 1, 11, 0, 0) });

    std::string text = ExportAll();

    std::optional<std::string> stored = GetXattr(path, "user.ICALENDAR:uid");
    ASSERT_TRUE(stored.has_value()) << "the export keeps the UID in the entry";
    ASSERT_EQ(stored->substr(0, 4), "CSTR");
    // The attribute is the type code CSTR, the text and a final NUL, so the text is 4 + 1 = 5
    // octets shorter than the whole.
    std::string uid = stored->substr(4, stored->size() - 5);
    EXPECT_EQ(uid.size(), 36u) << uid;
    EXPECT_EQ(stored->back(), '\0');

    // Comparing the whole list fixes the order of the properties and shows that there are no
    // others, such as a DTSTART. Comma, semicolon, backslash and line break are escaped in the
    // texts, and the entry's priority 3 is written as 1, the highest in iCalendar.
    EXPECT_EQ(LinesOf(text, "VTODO"),
        (std::vector<std::string> { "UID:" + uid, "DTSTAMP:" + Stamp(path), "LAST-MODIFIED:" + Stamp(path),
            "SUMMARY:Buy milk\\, eggs\\; bread", "DESCRIPTION:Two litres\\nand \\\\ more", "DUE:20250301T110000Z",
            "PERCENT-COMPLETE:40", "STATUS:IN-PROCESS", "PRIORITY:1", "CATEGORIES:Home" }));
    EXPECT_EQ(text.substr(0, 17), "BEGIN:VCALENDAR\r\n");
    EXPECT_EQ(text.substr(text.size() - 15), "END:VCALENDAR\r\n");
}

TEST_F(ExportTest, StatusAndPriorityMapBothWays)
{
    // The entry's status is a percentage: 0 is NEEDS-ACTION, 1 to 99 IN-PROCESS, 100 and above
    // COMPLETED. The scales of priority run in opposite directions, so 1, 2, 3 become 9, 5, 1;
    // values outside them, like 0 and 7, write no line.
    struct Case {
        uint32 priority;
        uint16 status;
        const char* calendarStatus;
        const char* calendarPriority; // null: no PRIORITY line
    };
    const Case cases[] = {
        { 0, 0, "NEEDS-ACTION", nullptr },
        { 1, 1, "IN-PROCESS", "PRIORITY:9" },
        { 2, 99, "IN-PROCESS", "PRIORITY:5" },
        { 3, 100, "COMPLETED", "PRIORITY:1" },
        { 7, 250, "COMPLETED", nullptr },
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps a single VTODO in the export, as LinesOf needs. The
        // working directory is declared after the folder and is therefore destroyed before it.
        TempFolder folder;
        WorkingDirectory cwd(folder.Path());
        ASSERT_EQ(mkdir("Tasks", 0755), 0);
        MakeTask({ "t", "", "", c.priority, c.status, 0 });
        std::vector<std::string> lines = LinesOf(ExportAll(folder.Path()), "VTODO");
        auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
        EXPECT_TRUE(has(std::string("STATUS:") + c.calendarStatus)) << c.status;
        // The percentage is capped, so a status of 250 is written as 100.
        EXPECT_TRUE(has("PERCENT-COMPLETE:" + std::to_string(std::min<int>(c.status, 100)))) << c.status;
        if (c.calendarPriority != nullptr)
            EXPECT_TRUE(has(c.calendarPriority)) << c.priority;
        else
            EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
                return l.rfind("PRIORITY", 0) == 0;
            })) << c.priority;
    }

    // Back: 1 to 4 are high, 5 medium, 6 to 9 low; 0, undefined and anything else no priority.
    const std::pair<int, uint32> back[] = { { 0, 0 }, { 1, 3 }, { 2, 3 }, { 3, 3 }, { 4, 3 }, { 5, 2 }, { 6, 1 },
        { 7, 1 }, { 8, 1 }, { 9, 1 }, { 10, 0 }, { -1, 0 } };
    // Several calendar values share one of ours, but our own values survive the round trip: 3 is
    // written as 1 and read as 3, 2 as 5 and 1 as 9.
    for (const auto& [calendar, ours] : back)
        EXPECT_EQ(CalendarMapping::PriorityFromCalendar(calendar), ours) << calendar;
}

TEST_F(ExportTest, AnAppointmentBecomesAVevent)
{
    std::string path = MakeAppointment("Dentist", UtcTime(2025, 6, 2, 7, 30), UtcTime(2025, 6, 2, 8, 15), "Health");
    std::string text = ExportAll();
    std::string uid = GetXattr(path, "user.ICALENDAR:uid").value_or("CSTR?").substr(4);
    uid.pop_back();
    EXPECT_EQ(LinesOf(text, "VEVENT"),
        (std::vector<std::string> { "UID:" + uid, "DTSTAMP:" + Stamp(path), "LAST-MODIFIED:" + Stamp(path),
            "DTSTART:20250602T073000Z", "DTEND:20250602T081500Z", "SUMMARY:Dentist", "CATEGORIES:Health" }));
}

TEST_F(ExportTest, ExportingTwiceGivesTheSameBytes)
{
    MakeTask({ "b", "", "Work", 2, 0, UtcTime(2025, 1, 1, 12) });
    MakeTask(
        { "a", "long text that goes on and on and on and on and on, past the 75 octets of one line", "", 1, 50, 0 });
    MakeAppointment("c", UtcTime(2025, 2, 1, 9), UtcTime(2025, 2, 1, 10));
    // The first export stores new UIDs in the three entries. The second must find and reuse them
    // and write nothing, as a new UID or a later ctime would show in the text.
    std::string first = ExportAll();
    std::string second = ExportAll();
    EXPECT_EQ(first, second);
    // Tasks first, each kind in the order of its file names.
    EXPECT_LT(first.find("SUMMARY:b"), first.find("SUMMARY:a"));
    EXPECT_LT(first.find("BEGIN:VTODO"), first.find("BEGIN:VEVENT"));
}

TEST_F(ExportTest, AFileThatIsNoEntryIsLeftOutAndSaid)
{
    std::string path = fFolder / "notes.txt";
    // The temporary stream creates an empty file and closes it at the end of the statement.
    ASSERT_TRUE(std::ofstream(path).good());
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
    std::string text;
    std::vector<CalendarExport::Problem> problems;
    // Called with the ref directly, because ExportAll gathers just the entries of the two kinds
    // and makes a test failure of any problem.
    CalendarExport::Export({ ref }, &text, &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].leftOut);
    EXPECT_EQ(problems[0].message, "not a task or an appointment");
    EXPECT_EQ(text.find("BEGIN:VTODO"), std::string::npos);
    // A file that is refused must not be marked with a UID either.
    EXPECT_FALSE(GetXattr(path, "user.ICALENDAR:uid").has_value());
}

// A JSON string as Python's json.dumps writes it with ensure_ascii off.
std::string Json(const std::string& text)
{
    std::string out = "\"";
    // Read as unsigned, so that the octets of UTF-8 characters, 0x80 and above, are not taken for
    // negative values below 0x20 and escaped.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string RunPython(const std::string& path)
{
    // Error output is merged into the result, so a Python traceback appears in the failed
    // comparison.
    std::string command = std::string("/usr/bin/python3 ") + READ_CALENDAR_PY + " " + path + " 2>&1";
    // pclose as the deleter ends the pipe and waits for the process. If popen fails the pointer is
    // null, the deleter is not called, the loop does not run and the result is empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    char buffer[4096];
    size_t got;
    while (pipe && (got = fread(buffer, 1, sizeof(buffer), pipe.get())) > 0)
        output.append(buffer, got);
    return output;
}

TEST_F(ExportTest, PythonsIcalendarReadsTheExportWithoutLoss)
{
    const std::string summary = "Σύσκεψη, 会議; встреча 🗓 \"quoted\" \\ back";
    // Three hundred letters without a break force folds, and the text of 3-octet characters after
    // them is there to meet a fold too.
    const std::string description = std::string("line one\nline two, with; marks\n") + std::string(300, 'x') + " "
        + "末尾の文字列が折り返しをまたぐ日本語のテキスト";
    // python3-icalendar 4.0.3 splits CATEGORIES at escaped commas too, so this name holds none.
    std::string task
        = MakeTask({ summary.c_str(), description.c_str(), "Big; Project", 2, 100, UtcTime(2030, 12, 31, 22) });
    std::string event = MakeAppointment("Trip", UtcTime(2025, 7, 1, 6), UtcTime(2025, 7, 3, 18), "Travel");
    // An all-day appointment and an all-day task, as an import of DATE values leaves them.
    const uint8_t one = 1;
    // Local midnight to local midnight with the flag set is written as dates. The end is
    // exclusive, so 4 to 9 August covers the five days from the 4th to the 8th. The task below is
    // due at the last second of 4 August and is written as that date.
    std::string holiday = MakeAppointment("Holiday", LocalTime(2025, 8, 4), LocalTime(2025, 8, 9));
    ASSERT_TRUE(SetXattr(holiday, "user.ICALENDAR:all_day", Typed("BOOL", &one, 1)));
    std::string errand = MakeTask({ "Errand", "", "", 0, 0, LocalTime(2025, 8, 4, 23, 59, 59) });
    ASSERT_TRUE(SetXattr(errand, "user.ICALENDAR:all_day", Typed("BOOL", &one, 1)));
    std::string path = fFolder / "out.ics";
    {
        // The inner scope closes the stream, so the text is on disk before Python opens the file.
        // The file lies beside the Tasks and Appointments folders and is no entry itself.
        std::ofstream out(path, std::ios::binary);
        out << ExportAll();
    }
    std::string taskUid = GetXattr(task, "user.ICALENDAR:uid").value_or("CSTR?").substr(4);
    taskUid.pop_back();
    std::string eventUid = GetXattr(event, "user.ICALENDAR:uid").value_or("CSTR?").substr(4);
    eventUid.pop_back();
    struct stat taskInfo, eventInfo, holidayInfo, errandInfo;
    // Taken after the export, whose UID attributes changed the ctimes.
    ASSERT_EQ(stat(task.c_str(), &taskInfo), 0);
    ASSERT_EQ(stat(event.c_str(), &eventInfo), 0);
    ASSERT_EQ(stat(holiday.c_str(), &holidayInfo), 0);
    ASSERT_EQ(stat(errand.c_str(), &errandInfo), 0);
    const std::string taskStamp = std::to_string(taskInfo.st_ctim.tv_sec);
    const std::string eventStamp = std::to_string(eventInfo.st_ctim.tv_sec);
    const std::string holidayStamp = std::to_string(holidayInfo.st_ctim.tv_sec);
    const std::string errandStamp = std::to_string(errandInfo.st_ctim.tv_sec);
    auto uidOf = [](const std::string& file) {
        std::string uid = GetXattr(file, "user.ICALENDAR:uid").value_or("CSTR?").substr(4);
        uid.pop_back();
        return uid;
    };

    // One JSON object per component, its keys in alphabetical order. Times are seconds since 1970,
    // all-day values the word "date" with the day, and absent values null. Tasks come before
    // appointments, each kind in the order of its file names, which here is the order in which
    // they were made.
    std::string expected = "{\"categories\": [\"Big; Project\"], \"description\": " + Json(description) + ", \"due\": "
        + std::to_string(UtcTime(2030, 12, 31, 22)) + ", \"end\": null, \"kind\": \"VTODO\", \"modified\": " + taskStamp
        + ", \"percent\": 100, \"priority\": 5, \"stamp\": " + taskStamp
        + ", \"start\": null, \"status\": \"COMPLETED\", \"summary\": " + Json(summary) + ", \"uid\": " + Json(taskUid)
        + "}\n"
        + "{\"categories\": [], \"description\": \"\", \"due\": \"date 2025-08-04\", \"end\": null, \"kind\": "
          "\"VTODO\", "
          "\"modified\": "
        + errandStamp + ", \"percent\": 0, \"priority\": null, \"stamp\": " + errandStamp
        + ", \"start\": null, \"status\": \"NEEDS-ACTION\", \"summary\": \"Errand\", \"uid\": " + Json(uidOf(errand))
        + "}\n" + "{\"categories\": [\"Travel\"], \"description\": \"\", \"due\": null, \"end\": "
        + std::to_string(UtcTime(2025, 7, 3, 18)) + ", \"kind\": \"VEVENT\", \"modified\": " + eventStamp
        + ", \"percent\": null, \"priority\": null, \"stamp\": " + eventStamp
        + ", \"start\": " + std::to_string(UtcTime(2025, 7, 1, 6))
        + ", \"status\": \"\", \"summary\": \"Trip\", \"uid\": " + Json(eventUid) + "}\n"
        + "{\"categories\": [], \"description\": \"\", \"due\": null, \"end\": \"date 2025-08-09\", \"kind\": "
          "\"VEVENT\", "
          "\"modified\": "
        + holidayStamp + ", \"percent\": null, \"priority\": null, \"stamp\": " + holidayStamp
        + ", \"start\": \"date 2025-08-04\", \"status\": \"\", \"summary\": \"Holiday\", \"uid\": "
        + Json(uidOf(holiday)) + "}\n";
    EXPECT_EQ(RunPython(path), expected);
}

} // namespace

namespace {

TEST_F(ExportTest, LibicalAloneReadsTheExportWithoutLoss)
{
    // libical by itself, without the import's help: names with commas, semicolons and backslashes, text in
    // several scripts, long enough to be folded.
    const std::string description = "über, 日本語; ελληνικά \\ " + std::string(200, '-') + "\nend";
    std::string task
        = MakeTask({ "Plan; then act", description.c_str(), "Home, sweet", 3, 10, UtcTime(2025, 5, 1, 8) });
    ASSERT_TRUE(SetXattr(task, "user.ICALENDAR:categories", TypedText("Errands,Q\\;1,a\\,b,c\\\\,d")));
    MakeAppointment("Trip, long", UtcTime(2025, 7, 1, 6), UtcTime(2025, 7, 3, 18), "Travel");
    const std::string text = ExportAll();

    icalcomponent* calendar = icalparser_parse_string(text.c_str());
    ASSERT_NE(calendar, nullptr);
    std::vector<std::string> errors;
    std::vector<std::vector<std::string>> categories;
    std::vector<std::string> summaries;
    std::vector<std::string> descriptions;
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
        // libical does not fail on a line it cannot read but puts an X-LIC-ERROR property in the
        // component. Collecting these shows whether it rejected part of the export.
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY))
            errors.push_back(icalproperty_get_xlicerror(p));
        // One list per component, even if it stays empty, so that the positions match those of
        // summaries and descriptions.
        categories.emplace_back();
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_CATEGORIES_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(c, ICAL_CATEGORIES_PROPERTY))
            categories.back().push_back(icalproperty_get_categories(p));
        // libical returns null for a missing property, and its texts belong to the component. They
        // are copied here, before the tree is freed below.
        summaries.push_back(icalcomponent_get_summary(c) ? icalcomponent_get_summary(c) : "");
        descriptions.push_back(icalcomponent_get_description(c) ? icalcomponent_get_description(c) : "");
    }
    icalcomponent_free(calendar);
    EXPECT_EQ(errors, std::vector<std::string>());
    EXPECT_EQ(summaries, (std::vector<std::string> { "Plan; then act", "Trip, long" }));
    EXPECT_EQ(descriptions, (std::vector<std::string> { description, "" }));
    EXPECT_EQ(categories,
        (std::vector<std::vector<std::string>> {
            { "Home, sweet", "Errands", "Q;1", "a,b", "c\\", "d" }, { "Travel" } }));
}

} // namespace

namespace {

TEST_F(ExportTest, ACopiedEntryGetsAUidOfItsOwn)
{
    const std::string original = MakeTask({ "Original", "", "", 1, 0, 0 });
    // The result is not needed; this export gives the original its UID, so that the copy below
    // inherits it.
    ExportAll();
    // A copy with the attributes, as cp -a makes it.
    const std::string copy = fFolder / "Tasks/zz-copy";
    ASSERT_TRUE(std::ofstream(copy).good());
    for (const std::string& name : ListXattrs(original))
        ASSERT_TRUE(SetXattr(copy, name, GetXattr(original, name).value_or("")));
    const std::optional<std::string> uid = GetXattr(original, "user.ICALENDAR:uid");
    // Makes sure that the clash exists before the export has to resolve it.
    ASSERT_EQ(GetXattr(copy, "user.ICALENDAR:uid"), uid);

    const std::string text = ExportAll();
    EXPECT_EQ(GetXattr(original, "user.ICALENDAR:uid"), uid) << "the first by path keeps it";
    EXPECT_NE(GetXattr(copy, "user.ICALENDAR:uid"), uid);
    // The new UID is stored in the copy, so a further export finds no clash and gives the same
    // text.
    EXPECT_EQ(ExportAll(), text);

    TempFolder other;
    ImportReport report;
    ASSERT_TRUE(Import(text, &report, "copies.ics", other.Path())) << fError;
    // Import recognises entries by their UID, so two made entries show that the text holds two
    // different ones.
    EXPECT_EQ(report.Count(ImportReport::Outcome::kMade), 2) << report.Summary();
}

} // namespace

namespace {

TEST_F(ExportTest, TextsThatIcalendarCannotHoldAreWrittenAsReplacementsAndSaid)
{
    const std::string latin = MakeTask({ "caf\xe9", "", "", 0, 0, 0 });
    // The literal is split because a hex escape takes in all hex digits that follow: "\x01b" would
    // be the single character 0x1B.
    const std::string control = MakeTask({ "a\x01"
                                           "b\x1b[31m",
        "one\rtwo", "Tag\x7f", 0, 0, 0 });
    // Differs from the others in that only its line break is rewritten. CRLF becomes LF without
    // loss, so this task must not be reported.
    const std::string plain = MakeTask({ "plain", "one\r\ntwo", "", 0, 0, 0 });
    std::string text;
    std::vector<CalendarExport::Problem> problems;
    // Export is called directly, since ExportAll would turn the expected problems into failures.
    CalendarExport::Export(AllEntries(fFolder.Path()), &text, &problems);
    // Problems are counted per entry: the second task has bad characters in both summary and
    // category but is reported once.
    ASSERT_EQ(problems.size(), 2u);
    // A set, because the problems come in the order of the file names, which the test does not
    // fix.
    std::set<std::string> said;
    for (const CalendarExport::Problem& problem : problems) {
        // The entry is still exported, with its text altered, unlike the file that is no entry.
        EXPECT_FALSE(problem.leftOut);
        EXPECT_TRUE(problem.changed);
        said.insert(problem.ref.Path().Std());
    }
    EXPECT_EQ(said, (std::set<std::string> { latin, control }));

    EXPECT_NE(text.find("SUMMARY:caf\xEF\xBF\xBD\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SUMMARY:a\xEF\xBF\xBD"
                        "b\xEF\xBF\xBD[31m\r\n"),
        std::string::npos);
    EXPECT_NE(text.find("DESCRIPTION:one\\ntwo\r\n"), std::string::npos);
    EXPECT_NE(text.find("CATEGORIES:Tag\xEF\xBF\xBD\r\n"), std::string::npos);

    // What is written, this import takes back.
    TempFolder other;
    ImportReport report;
    ASSERT_TRUE(Import(text, &report, "cleaned.ics", other.Path())) << fError;
    // All three come back as new entries, the two with replaced characters included.
    EXPECT_EQ(report.Count(ImportReport::Outcome::kMade), 3) << report.Summary();
}

} // namespace
