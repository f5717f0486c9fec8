/*
 * Exercises the export and import commands of the command-line program on real entry files, with
 * one task and one appointment set up for each case. Commands run as separate processes, and the
 * cases compare their exit status, output and error text exactly. Where nothing may change, a
 * snapshot of all names and extended attributes is taken before the command and compared after it.
 * The UID attribute links the two directions: export gives an entry one that it keeps, and import
 * uses it to recognise an item it has already made.
 */
#include "tests/programs/wendlow-cli/CliFixture.h"
#include "tests/support/EntryFiles.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Every file under a folder with its attributes as the kernel has them: what "left as it was" compares.
void Walk(const std::string& folder, const std::string& prefix,
    std::map<std::string, std::map<std::string, std::string>>* files)
{
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened adds nothing, so a snapshot of a missing folder is empty.
    if (dir == nullptr)
        return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat info;
        // lstat keeps the walk from following links: a link to a folder is recorded as a file, and
        // a link back to a parent cannot make the recursion endless. Folders get a key ending in a
        // slash, so that empty ones are noticed too.
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            (*files)[prefix + name + "/"];
            Walk(path, prefix + name + "/", files);
            continue;
        }
        // Taking the reference creates the key, so a file without attributes is still part of the
        // snapshot.
        std::map<std::string, std::string>& values = (*files)[prefix + name];
        for (const std::string& attribute : ListXattrs(path))
            values[attribute] = GetXattr(path, attribute).value_or("?");
    }
    closedir(dir);
}

std::map<std::string, std::map<std::string, std::string>> Snapshot(const std::string& folder)
{
    std::map<std::string, std::map<std::string, std::string>> files;
    Walk(folder, "", &files);
    return files;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    // The search goes on one character after each match, so overlapping matches would count; the
    // BEGIN lines counted here cannot overlap.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        count++;
    return count;
}

std::string Calendar(const std::string& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

std::string Fixture(const std::string& name)
{
    return std::string(ICALENDAR_FIXTURES) + "/" + name;
}

class CalendarCommandsTest : public CliFixture {
protected:
    void SetUp() override
    {
        // The base has to be set up first, since the paths below come from Entries().
        CliFixture::SetUp();
        ASSERT_EQ(mkdir((Entries() + "/Tasks").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((Entries() + "/Appointments").c_str(), 0700), 0);
        fTask = Entries() + "/Tasks/1766361600";
        fAppointment = Entries() + "/Appointments/1766361700";
        MakeTask(fTask, "Pay rent, today; really", 3, 40, Local(2026, 3, 2, 23, 59, 59), "Home", "line one\nline two");
        MakeAppointment(fAppointment, "Dentist", Local(2026, 3, 2, 9, 30, 0), Local(2026, 3, 2, 10, 15, 0), "Health");
    }

    std::string UidOf(const std::string& path)
    {
        // The stored value is a four-character type code, the text and one closing byte, hence 4
        // off the front and 5 off the length in all. The fallback has five characters, so a
        // missing UID comes out as an empty string.
        std::string value = GetXattr(path, "user.ICALENDAR:uid").value_or("CSTR?");
        return value.substr(4, value.size() - 5);
    }

    std::string WriteCalendar(const std::string& name, const std::string& text)
    {
        const std::string path = fTemp.Path() + "/" + name;
        EXPECT_TRUE(WriteFileForTest(path, text));
        return path;
    }

    std::string fTask;
    std::string fAppointment;
};

TEST_F(CalendarCommandsTest, ExportWritesEveryEntryWithAUidItKeeps)
{
    TestProcess::Outcome first = Run({ "export" });
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out.rfind("BEGIN:VCALENDAR\r\n", 0), 0u) << first.out;
    EXPECT_EQ(Count(first.out, "BEGIN:VTODO\r\n"), 1u);
    EXPECT_EQ(Count(first.out, "BEGIN:VEVENT\r\n"), 1u);
    EXPECT_NE(first.out.find("SUMMARY:Pay rent\\, today\\; really\r\n"), std::string::npos) << first.out;
    // The task is due at 23:59:59 local time and exported as 22:59:59 UTC, so the programs run in
    // a zone one hour ahead of UTC on that date. The appointment's 09:30 becomes 08:30 in the same
    // way.
    EXPECT_NE(first.out.find("DUE:20260302T225959Z\r\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("PRIORITY:1\r\n"), std::string::npos);
    EXPECT_NE(first.out.find("DTSTART:20260302T083000Z\r\n"), std::string::npos);

    // Each entry keeps its UID, so that the next export gives the same calendar, byte for byte.
    const std::string uid = UidOf(fTask);
    // 36 characters is the length of a UUID in its usual text form with hyphens.
    EXPECT_EQ(uid.size(), 36u) << uid;
    EXPECT_NE(first.out.find("UID:" + uid + "\r\n"), std::string::npos);
    TestProcess::Outcome second = Run({ "export" });
    ASSERT_EQ(second.status, 0) << second.err;
    // Equality also shows that no line depends on the time of the export, such as a fresh time
    // stamp in each run.
    EXPECT_EQ(second.out, first.out);

    // -o writes the same into a file, replaced whole, as private as the umask makes new files.
    const std::string out = fTemp.Path() + "/out.ics";
    TestProcess::Outcome toFile = Run({ "export", "-o", out });
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadFile(out).value_or(""), first.out);
    // The umask can only be read by setting it, so it is set to 0 for a moment and put back at
    // once.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    // With a umask of 022, for example, the file must have mode 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(CalendarCommandsTest, ExportTakesAKindOrTheEntriesNamed)
{
    struct Case {
        std::vector<std::string> arguments;
        size_t todos;
        size_t events;
    };
    // The last case names the appointment twice and still expects one event, so a repeated name is
    // exported once.
    const Case cases[] = {
        { { "export", "tasks" }, 1, 0 },
        { { "export", "appointments" }, 0, 1 },
        { { "export", fAppointment }, 0, 1 },
        { { "export", fAppointment, fTask, fAppointment }, 1, 1 },
    };
    for (const Case& c : cases) {
        TestProcess::Outcome outcome = Run(c.arguments);
        SCOPED_TRACE(c.arguments.back());
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(Count(outcome.out, "BEGIN:VTODO\r\n"), c.todos);
        EXPECT_EQ(Count(outcome.out, "BEGIN:VEVENT\r\n"), c.events);
    }
    // A relative FILE is taken against the working directory.
    TestProcess::Outcome relative = Run({ "export", "Tasks/1766361600" }, {}, Entries());
    ASSERT_EQ(relative.status, 0) << relative.err;
    EXPECT_EQ(Count(relative.out, "BEGIN:VTODO\r\n"), 1u);
    // Entries in a subfolder are exported, as list finds them.
    ASSERT_EQ(mkdir((Entries() + "/Tasks/Old").c_str(), 0700), 0);
    MakeTask(Entries() + "/Tasks/Old/1", "Archived", 1, 100, 0);
    // The two are the task from SetUp and the archived one in the subfolder.
    EXPECT_EQ(Count(Run({ "export", "tasks" }).out, "BEGIN:VTODO\r\n"), 2u);
}

TEST_F(CalendarCommandsTest, ExportOfWhatIsNoEntryOrNoFileIsRefusedAndWritesNothing)
{
    const std::string text = fTemp.Path() + "/notes.txt";
    ASSERT_TRUE(WriteFileForTest(text));
    const std::string folder = fTemp.Path() + "/folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The first case puts a valid task before the file that is no entry. The good one must not be
    // given a UID before the bad one is found, which the snapshot comparison after the loop
    // checks.
    const Case cases[] = {
        { { "export", fTask, text },
            "wendlow-cli: " + text
                + ": not a task or an appointment (its type is neither text/task nor text/appointment)\n" },
        { { "export", fTemp.Path() + "/missing" },
            "wendlow-cli: " + fTemp.Path() + "/missing: No such file or directory\n" },
        { { "export", "-o", "/dev/null" }, "wendlow-cli: /dev/null: not a regular file\n" },
        { { "export", "-o", folder }, "wendlow-cli: " + folder + ": not a regular file\n" },
        { { "export", "--folder", fTemp.Path() + "/none" },
            "wendlow-cli: " + fTemp.Path() + "/none: No such file or directory\n" },
        { { "export", "-o" },
            "wendlow-cli: -o needs a value (usage: wendlow-cli export [tasks|appointments|FILE...] [-o OUT.ics])\n" },
    };
    // No export has run yet in this case, so neither entry has a UID at this point and a new one
    // would show.
    const auto before = Snapshot(Entries());
    for (const Case& c : cases) {
        TestProcess::Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, 1) << c.error;
        EXPECT_EQ(outcome.err, c.error);
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(Snapshot(Entries()), before) << "no entry was given a UID";
}

TEST_F(CalendarCommandsTest, ATextThatIcalendarCannotHoldIsWrittenAsAReplacementAndSaid)
{
    const std::string latin = Entries() + "/Tasks/1766361601";
    // The byte E9 is an accented e in Latin-1 but is not valid UTF-8 by itself. It is exported as
    // the three bytes EF BF BD, which encode U+FFFD.
    MakeTask(latin, "caf\xe9", 0, 0, 0);
    TestProcess::Outcome outcome = Run({ "export", "tasks" });
    // The replacement is reported on the error stream but does not count as a failure, so a script
    // still gets the exported calendar and status 0.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err,
        "wendlow-cli: " + latin
            + ": its texts hold bytes that are not UTF-8 text, or control characters; they are written as U+FFFD\n");
    EXPECT_NE(outcome.out.find("SUMMARY:caf\xEF\xBF\xBD\r\n"), std::string::npos) << outcome.out;
}

TEST_F(CalendarCommandsTest, ImportMakesEntriesReportsEachItemAndAddsTheirCategories)
{
    TestProcess::Outcome outcome = Run({ "import", Fixture("thunderbird.ics"), Fixture("evolution.ics") });
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    std::vector<std::string> lines = Lines(outcome.out);
    // Six items, five made and one skipped, give a line each, and the totals make the seventh.
    ASSERT_EQ(lines.size(), 7u) << outcome.out;
    EXPECT_EQ(lines[0].rfind(Fixture("thunderbird.ics") + ":22: VEVENT \"Projektbesprechung Q2\": made " + Entries()
                      + "/Appointments/",
                  0),
        0u)
        << lines[0];
    EXPECT_EQ(lines[5],
        Fixture("evolution.ics") + ":49: VJOURNAL \"Ideas for the garden\": skipped: journal entries are not kept");
    EXPECT_EQ(lines[6], "5 made, 0 updated, 0 unchanged, 1 skipped, 0 not stored");

    // The entry the first line names, as the kernel sees it.
    // Its notes follow the path in brackets: what of the item no entry keeps.
    const size_t path = lines[0].find(": made ") + 7;
    // The path starts after the seven characters of the made marker and ends at the opening
    // bracket of the notes.
    const std::string made = lines[0].substr(path, lines[0].find(" (", path) - path);
    EXPECT_EQ(lines[0].substr(path + made.size()),
        " (entries have no field for TRANSP, X-MOZ-GENERATION, which was left out)");
    EXPECT_EQ(GetXattr(made, "user.APPOINTMENT:summary"), TypedText("Projektbesprechung Q2"));
    EXPECT_EQ(GetXattr(made, "user.APPOINTMENT:category"), TypedText("Business"));
    EXPECT_EQ(GetXattr(made, "user.ICALENDAR:uid"), TypedText("3c1d2f5e-8a7b-4c3d-9e0f-112233445566"));
    EXPECT_EQ(GetXattr(made, "user.mime_type"), "text/appointment");

    // As a window's save does, the categories joined the list.
    TestProcess::Outcome categories = Run({ "categories" });
    EXPECT_EQ(categories.out, "Business\nHome\n");

    // Again: every item is found by its UID and nothing is written.
    const auto before = Snapshot(Entries());
    TestProcess::Outcome again = Run({ "import", Fixture("thunderbird.ics"), Fixture("evolution.ics") });
    ASSERT_EQ(again.status, 0) << again.err;
    // The journal entry is skipped again rather than counted as unchanged, because no entry was
    // made for it the first time.
    EXPECT_EQ(Lines(again.out).back(), "0 made, 0 updated, 5 unchanged, 1 skipped, 0 not stored");
    EXPECT_EQ(Snapshot(Entries()), before);
}

TEST_F(CalendarCommandsTest, AMalformedFileIsRefusedAndNothingIsImported)
{
    const std::string good
        = WriteCalendar("good.ics", Calendar("BEGIN:VTODO\r\nUID:g\r\nSUMMARY:Good\r\nEND:VTODO\r\n"));
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        { "truncated.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART:2025",
            ": the file ends inside VEVENT (begun at line 2), without its END: it may have been cut short" },
        { "no-end.ics", "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:x\r\nEND:VTODO\r\n",
            ": the file ends inside VCALENDAR (begun at line 1), without its END: it may have been cut short" },
        { "junk.ics",
            std::string("\x7f"
                        "ELF\x02\x01\x01\0\0\0\xff\xfe",
                13),
            ":1: binary data, not iCalendar text" },
        { "long.ics", Calendar("BEGIN:VTODO\r\nSUMMARY:" + std::string(50 << 20, 'z') + "\r\nEND:VTODO\r\n"),
            ":5: a line longer than 1 MiB" },
        // Which crashed the import once: its checks recursed into each level.
        { "deep.ics",
            [] {
                std::string text = "BEGIN:VCALENDAR\r\n";
                for (int i = 0; i < 100000; i++)
                    text += "BEGIN:X-DEEP\r\n";
                for (int i = 0; i < 100000; i++)
                    text += "END:X-DEEP\r\n";
                return text + "END:VCALENDAR\r\n";
            }(),
            ":33: components nested more than 32 deep; no calendar nests so deep" },
    };
    const auto before = Snapshot(Entries());
    for (const Case& c : cases) {
        const std::string bad = WriteCalendar(c.name, c.text);
        // The valid file comes first, so importing file by file would already have stored its task
        // before the bad one is read. The unchanged snapshot shows that all files are checked
        // before anything is written.
        TestProcess::Outcome outcome = Run({ "import", good, bad });
        EXPECT_EQ(outcome.status, 1) << c.name;
        EXPECT_EQ(outcome.err, "wendlow-cli: " + bad + c.error + "\n");
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(Snapshot(Entries()), before) << c.name << ": not even the good file's item is imported";
    }
    TestProcess::Outcome none = Run({ "import" });
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "wendlow-cli: no FILE.ics (usage: wendlow-cli import FILE.ics...)\n");
}

TEST_F(CalendarCommandsTest, AnItemThatCannotBeStoredIsSaidAndTheOthersAreImported)
{
    const std::string file = WriteCalendar("mixed.ics",
        Calendar("BEGIN:VEVENT\r\nUID:early\r\nSUMMARY:Too early\r\nDTSTART:00000101T000000Z\r\nEND:VEVENT\r\n"
                 "BEGIN:VTODO\r\nUID:fine\r\nSUMMARY:Fine\r\nEND:VTODO\r\n"));
    TestProcess::Outcome outcome = Run({ "import", file });
    // Status 2 tells a run that stored only part of its items from a refused one, which ends with
    // 1 and imports nothing.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
        "wendlow-cli: " + file
            + ":4: VEVENT \"Too early\": not stored: DTSTART is in the year 0, before 0001-01-01, the first day an "
              "entry can hold\n");
    std::vector<std::string> lines = Lines(outcome.out);
    // The item that failed is reported on the error stream, so the output holds one line for the
    // task that was made and one for the totals.
    ASSERT_EQ(lines.size(), 2u) << outcome.out;
    EXPECT_EQ(lines[1], "1 made, 0 updated, 0 unchanged, 0 skipped, 1 not stored");
    // The folder has a key of its own in the snapshot, so this count says that the folder is
    // there, not how many appointments it holds.
    EXPECT_EQ(Snapshot(Entries()).count("Appointments/"), 1u);
    EXPECT_EQ(Snapshot(Entries()).size(), 5u) << "the two folders, the two entries of the case and the one made";
}

TEST_F(CalendarCommandsTest, ARoundTripThroughTheCommandLineKeepsEveryAttribute)
{
    // An all-day appointment and extra categories travel too.
    const uint8_t one = 1;
    const std::string holiday = Entries() + "/Appointments/1766361800";
    MakeAppointment(holiday, "Holiday", Local(2026, 8, 3, 0, 0, 0), Local(2026, 8, 8, 0, 0, 0), "Leisure");
    ASSERT_TRUE(SetXattr(holiday, "user.ICALENDAR:all_day", TypedNumber<char>("BOOL", char(one))));
    // The comma and the escaped semicolon are characters with a meaning in iCalendar text, so this
    // value shows whether escaping is undone correctly on the way back.
    ASSERT_TRUE(SetXattr(fTask, "user.ICALENDAR:categories", TypedText("Errands,Q\\;1")));

    const std::string out = fTemp.Path() + "/backup.ics";
    TestProcess::Outcome exported = Run({ "export", "-o", out });
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string other = fTemp.Path() + "/restored";
    // The target folder has not been created by the case, so the import has to cope with a folder
    // that does not exist yet.
    TestProcess::Outcome imported = Run({ "--folder", other, "import", out });
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(Lines(imported.out).back(), "3 made, 0 updated, 0 unchanged, 0 skipped, 0 not stored");

    // Restored entries may have other file names than the originals, so they are matched by UID.
    // Folders and files without a UID drop out.
    auto byUid = [](const std::string& folder) {
        std::map<std::string, std::map<std::string, std::string>> entries;
        for (const auto& [name, values] : Snapshot(folder)) {
            if (values.count("user.ICALENDAR:uid") != 0)
                entries[values.at("user.ICALENDAR:uid")] = values;
        }
        return entries;
    };
    // This snapshot has to come after the export, which gave the entries their UIDs. The size
    // check keeps two empty maps from passing as equal.
    const auto before = byUid(Entries());
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(byUid(other), before);
}

TEST_F(CalendarCommandsTest, ImportsInOneSecondLeaveNewEntriesTheNextFreeIds)
{
    // Tasks as a calendar holds them, `count` from `first` on.
    auto writeTodos = [&](const std::string& path, int count) {
        std::ofstream out(path, std::ios::binary);
        out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
        // The UIDs count up from 0, so the smaller file holds exactly the first 2500 items of the
        // larger one.
        for (int i = 0; i < count; i++) {
            out << "BEGIN:VTODO\r\nUID:todo-" << i << "\r\nDTSTAMP:20270101T000000Z\r\nSUMMARY:Task " << i
                << "\r\nEND:VTODO\r\n";
        }
        out << "END:VCALENDAR\r\n";
    };
    const std::string half = fTemp.Path() + "/half.ics";
    const std::string all = fTemp.Path() + "/all.ics";
    writeTodos(half, 2500);
    writeTodos(all, 5000);
    // Every program of the case starts at the same second, as a fast script's would.
    const std::map<std::string, std::optional<std::string>> sameSecond = { { "WENDLOW_NOW", "1830297600" } };

    // An import cut short after half of its items, then run again: the rest is made.
    TestProcess::Outcome first = Run({ "import", half }, sameSecond);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(Lines(first.out).back(), "2500 made, 0 updated, 0 unchanged, 0 skipped, 0 not stored");
    TestProcess::Outcome again = Run({ "import", all }, sameSecond);
    ASSERT_EQ(again.status, 0) << again.err;
    // The first 2500 are recognised by their UIDs and left alone. The other 2500 need ids of their
    // own, although the ones from the shared second onwards are taken by the first run.
    EXPECT_EQ(Lines(again.out).back(), "2500 made, 0 updated, 2500 unchanged, 0 skipped, 0 not stored");

    // Then a new entry in the same second takes the first id after them.
    TestProcess::Outcome made = Run({ "new", "task", "summary=after the import" }, sameSecond);
    ASSERT_EQ(made.status, 0) << made.err;
    // The imports have used the ids 1830297600 to 1830302599, so the next free one is 1830302600.
    // An entry made at the same second must move past all of them without overwriting one.
    const std::string path = Entries() + "/Tasks/" + std::to_string(1830297600 + 5000);
    EXPECT_EQ(made.out, path + "\n");
    EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("after the import"));
}

} // namespace
