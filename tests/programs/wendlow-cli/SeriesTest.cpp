/*
 * Runs wendlow-cli as a child process against repeating appointments and tasks, and checks what it
 * prints and what it leaves in the extended attributes of the entry's file. The time zone and the
 * current moment go to each run as TZ and WENDLOW_NOW, so results do not depend on the day of the
 * test. A typical case makes an entry with NewAt, changes it through the command line or by
 * writing an attribute directly, then reads it back with agenda, list or show. The helpers at the
 * top build expected moments and pick values out of the JSON by plain text search. Many table
 * cases delete their entry at the end, because the next agenda run would list it too.
 */
#include "CliFixture.h"

#include "icalendar/EntryIndex.h"
#include "tests/support/Files.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// A moment as the command line takes it, in UTC.
std::string Utc(time_t when)
{
    struct tm utc = {};
    gmtime_r(&when, &utc);
    // Room for the worst case: six ints of up to 11 characters, six separators and the terminator
    // make 73.
    char text[80];
    snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
        utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// A moment as the series attributes store it.
std::string Stamp(time_t when)
{
    // The result has 16 characters for a four-digit year, such as 20270405T070000Z. The check of
    // repeat_upcoming below relies on that length.
    struct tm utc = {};
    gmtime_r(&when, &utc);
    char text[80];
    snprintf(text, sizeof(text), "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
        utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// "2027-03-29T09:00:00+02:00" as seconds since 1970; -1 for anything else.
time_t FromIso(const std::string& text)
{
    int year, month, day, hour, minute, second, offsetHours, offsetMinutes;
    char sign;
    // All nine fields must be read. A text ending in Z stops after seven, because %c takes the Z
    // and no offset follows, and a date alone stops after three; both give -1.
    if (sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c%d:%d", &year, &month, &day, &hour, &minute, &second, &sign,
            &offsetHours, &offsetMinutes)
        != 9)
        return -1;
    struct tm utc = {};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // The sign is read apart from the digits so that it applies to the minutes as well as the
    // hours.
    const time_t offset = (offsetHours * 3600 + offsetMinutes * 60) * (sign == '-' ? -1 : 1);
    // timegm reads the fields as if they were UTC, so the offset is taken off afterwards: 09:00 at
    // +02:00 is 07:00 UTC, and 09:00 at -05:00 is 14:00 UTC.
    return timegm(&utc) - offset;
}

// The values of a JSON member in the output, in order ("start" of every object).
std::vector<std::string> Members(const std::string& json, const std::string& name)
{
    // The texts of the cases hold no quote, so a string ends at the next one.
    std::vector<std::string> values;
    // The quotes and the colon belong to the key, so a search for "start" does not stop at a
    // longer name that ends in it. The value must follow the colon without a space.
    const std::string key = "\"" + name + "\":";
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        size_t begin = at + key.size();
        size_t end = 0;
        // A quoted value is returned without its quotes. A bare one, such as true or null, runs to
        // the next comma or closing brace, so null comes back as the text "null".
        if (json[begin] == '"') {
            begin++;
            end = json.find('"', begin);
        } else {
            end = json.find_first_of(",}", begin);
        }
        // Values of all objects land in one list, and an object without the member adds nothing.
        // Position i in two such lists means the same entry only if every object has both members.
        values.push_back(json.substr(begin, end - begin));
    }
    return values;
}

// An empty field between two separators is kept, but one at the very end is dropped, and an empty
// line gives no parts at all. Callers that may meet an empty last field check the size first.
std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(line);
    std::string part;
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

// Builds the expected bytes of a time attribute: the type code TIME, then the seconds in the byte
// order of the machine. A width of 4 cuts the value to 32 bits, so callers must ask for 8 once the
// moment is past INT32_MAX; any width other than 4 gives 8 bytes.
std::string Time(time_t when, size_t width)
{
    if (width == 4) {
        const int32_t narrow = static_cast<int32_t>(when);
        return std::string("TIME", 4) + std::string(reinterpret_cast<const char*>(&narrow), 4);
    }
    const int64_t wide = when;
    return std::string("TIME", 4) + std::string(reinterpret_cast<const char*>(&wide), 8);
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> SeriesAttributes(const std::string& path)
{
    std::vector<std::string> names;
    for (const std::string& name : ListXattrs(path)) {
        // The match on ":repeat" covers the rule itself and the attributes derived from it, such
        // as repeat_start and repeat_cancelled, for tasks and appointments alike.
        if (name.find(":repeat") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

} // namespace

// Adds zone and clock control to CliFixture. The child process gets its zone through its
// environment, while LocalIn changes the zone of the test process itself for the length of one
// call.
class SeriesTest : public CliFixture {
protected:
    // wendlow-cli in a zone and at a moment of the case's.
    TestProcess::Outcome RunAt(const std::string& zone, time_t now, const std::vector<std::string>& arguments)
    {
        return Run(arguments, { { "TZ", zone }, { "WENDLOW_NOW", std::to_string(now) } });
    }

    // Makes an entry with `new` and returns the path it prints, without the line break. A failure
    // is recorded but does not stop the test, so callers check that the path is not empty before
    // they use it.
    std::string NewAt(const std::string& zone, time_t now, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all = { "new" };
        all.insert(all.end(), arguments.begin(), arguments.end());
        TestProcess::Outcome outcome = RunAt(zone, now, all);
        // EXPECT and not ASSERT, because the fatal form returns without a value and so cannot be
        // used in a function that returns one.
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::string path = outcome.out;
        if (!path.empty() && path.back() == '\n')
            path.pop_back();
        return path;
    }

    // Gives the moment at which clocks in the zone show this wall time. It changes TZ for the
    // whole process, so it must not run beside other code that reads local time.
    static time_t LocalIn(const std::string& zone, int year, int month, int day, int hour, int minute)
    {
        setenv("TZ", zone.c_str(), 1);
        tzset();
        struct tm local = {};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        // -1 leaves it to mktime to find out whether summer time holds on that date. A fixed 0
        // would put the summer dates in these tables one hour off.
        local.tm_isdst = -1;
        const time_t when = mktime(&local);
        // The zone goes back to kZone, not to whatever was set before the call, and tzset makes
        // the C library take it up.
        setenv("TZ", kZone, 1);
        tzset();
        return when;
    }
};

// The moments of the table: a change to summer time in Berlin, one from it in New York, a year's end,
// 29 February, a series that runs from 2037 past 2038, and one that starts past 2038.
TEST_F(SeriesTest, AgendaKeepsTheWallTimeOfTheFirstOccurrenceOverATableOfMoments)
{
    // The expected starts keep their wall time, so the distance between them in seconds varies. In
    // New York, 1 November 2027 at 09:00 is 13:00 UTC and 8 November at 09:00 is 14:00 UTC, a week
    // and one hour later. Dates that do not exist are skipped and not counted: monthly from 31
    // December with COUNT=3 gives 31 December, 31 January and 31 March.
    struct Case {
        const char* zone;
        const char* first;
        const char* rule;
        // Length of the range in days, counting its first day. The New York weekly rule has no
        // end, so its 14 days from 1 November are what keeps 15 November out.
        int days;
        std::vector<std::string> starts;
        const char* from = nullptr; // the first's day unless given
    } cases[] = {
        { "Europe/Berlin", "2027-03-22T09:00", "FREQ=WEEKLY;COUNT=3", 21,
            { "2027-03-22T09:00:00+01:00", "2027-03-29T09:00:00+02:00", "2027-04-05T09:00:00+02:00" } },
        { "America/New_York", "2027-11-01T09:00", "FREQ=WEEKLY;BYDAY=MO", 14,
            { "2027-11-01T09:00:00-04:00", "2027-11-08T09:00:00-05:00" } },
        { "Europe/Berlin", "2027-12-30T23:30", "FREQ=DAILY;COUNT=3", 10,
            { "2027-12-30T23:30:00+01:00", "2027-12-31T23:30:00+01:00", "2028-01-01T23:30:00+01:00" } },
        { "Europe/Berlin", "2028-02-29T12:00", "FREQ=YEARLY;COUNT=2", 366 * 5,
            { "2028-02-29T12:00:00+01:00", "2032-02-29T12:00:00+01:00" } },
        { "America/New_York", "2037-12-31T20:00", "FREQ=MONTHLY;COUNT=3", 100,
            { "2037-12-31T20:00:00-05:00", "2038-01-31T20:00:00-05:00", "2038-03-31T20:00:00-04:00" } },
        { "Europe/Berlin", "2040-02-28T08:00", "FREQ=DAILY;UNTIL=20400301T235959Z", 10,
            { "2040-02-28T08:00:00+01:00", "2040-02-29T08:00:00+01:00", "2040-03-01T08:00:00+01:00" } },
        // A range far from the first occurrence, of a rule more frequent than daily.
        { "Europe/Berlin", "2027-01-01T09:00", "FREQ=MINUTELY;INTERVAL=360", 1,
            { "2037-12-31T03:00:00+01:00", "2037-12-31T09:00:00+01:00", "2037-12-31T15:00:00+01:00",
                "2037-12-31T21:00:00+01:00" },
            "2037-12-31" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.first + " " + c.rule);
        // One hour before the first start expected, which in the last row is ten years after the
        // series began: the current moment there is 02:00 on 31 December 2037.
        const time_t now = FromIso(c.starts.front()) - 3600;
        // The fields are cut from fixed positions, so `first` must have the form 2027-03-22T09:00
        // with leading zeros.
        const time_t first = LocalIn(c.zone, std::stoi(std::string(c.first).substr(0, 4)),
            std::stoi(std::string(c.first).substr(5, 2)), std::stoi(std::string(c.first).substr(8, 2)),
            std::stoi(std::string(c.first).substr(11, 2)), std::stoi(std::string(c.first).substr(14, 2)));
        const std::string path = NewAt(c.zone, now,
            { "appointment", "summary=Series", std::string("start=") + c.first, std::string("repeat=") + c.rule });
        ASSERT_FALSE(path.empty());
        // The start is stored as every reader knows it: 4 bytes while it fits, 8 after 2038.
        EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:start"), Time(first, first > INT32_MAX ? 8 : 4));

        // Without a start of its own, the range begins at midnight of the first occurrence's day,
        // taken from the first ten characters.
        const std::string from = c.from != nullptr ? c.from : std::string(c.first).substr(0, 10);
        TestProcess::Outcome agenda
            = RunAt(c.zone, now, { "agenda", "--json", "--from", from, "--days", std::to_string(c.days) });
        ASSERT_EQ(agenda.status, 0) << agenda.err;
        EXPECT_EQ(Members(agenda.out, "start"), c.starts);
        // "occurrence" names an occurrence by the start the rule gives it. Nothing has been moved
        // here, so it equals "start" throughout.
        EXPECT_EQ(Members(agenda.out, "occurrence"), c.starts);
        EXPECT_EQ(Members(agenda.out, "recurring"), std::vector<std::string>(c.starts.size(), "true"));
        // Left in place, this series would show up in the agenda of the next case.
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

// Checks that a series adds attributes beside the ones of the plain entry and leaves those alone.
// The attributes are recorded before the rule is set, compared while the series has a cancelled
// occurrence, and compared again once repeat=none has removed it.
TEST_F(SeriesTest, TheSeriesIsAttributesOfItsOwnFileAndRepeatNoneTakesThemAway)
{
    const char* zone = "Europe/Berlin";
    const time_t now = LocalIn(zone, 2027, 12, 20, 12, 0);
    struct Case {
        const char* kind;
        const char* prefix;
        const char* when;
    } cases[] = {
        { "task", "user.TASK:", "deadline=2027-12-27T17:00" },
        { "appointment", "user.APPOINTMENT:", "start=2027-12-27T17:00" },
    };
    const time_t first = LocalIn(zone, 2027, 12, 27, 17, 0);
    // 27 December 2027 is a Monday, so FREQ=WEEKLY;BYDAY=MO gives 3 January 2028 next, across the
    // year's end.
    const time_t second = LocalIn(zone, 2028, 1, 3, 17, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = NewAt(zone, now, { c.kind, "summary=Weekly", c.when });
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(SeriesAttributes(path).empty());
        const std::map<std::string, std::string> plain = Attributes(path);

        // The rule is given with the "RRULE:" in front that calendar files use, and the next check
        // shows it stored without it.
        ASSERT_EQ(RunAt(zone, now, { "set", path, "repeat=RRULE:FREQ=WEEKLY;BYDAY=MO" }).status, 0);
        const std::string prefix = c.prefix;
        EXPECT_EQ(GetXattr(path, prefix + "repeat"), TypedText("FREQ=WEEKLY;BYDAY=MO"));
        TestProcess::Outcome shown = RunAt(zone, now, { "show", path });
        // The line breaks on both sides make this match a whole line, so extra text after the rule
        // would fail.
        EXPECT_NE(shown.out.find("\nrepeat: FREQ=WEEKLY;BYDAY=MO\n"), std::string::npos) << shown.out;
        EXPECT_EQ(Members(RunAt(zone, now, { "show", "--json", path }).out, "repeat"),
            std::vector<std::string> { "FREQ=WEEKLY;BYDAY=MO" });
        // A task's deadline moves on as its occurrences are done, so the first deadline is kept
        // apart in repeat_start.
        if (std::string(c.kind) == "task") {
            EXPECT_EQ(GetXattr(path, prefix + "repeat_start"), Time(first, 4));
            const std::optional<std::string> upcoming = GetXattr(path, prefix + "repeat_upcoming");
            ASSERT_TRUE(upcoming);
            // 4 bytes of type code, 16 of the stamp and one comma make the 21 bytes compared. The
            // list therefore begins after the current deadline, with 3 January, and goes on beyond
            // it.
            EXPECT_EQ(upcoming->substr(0, 4 + 17), "CSTR" + Stamp(second) + ",");
        }
        TestProcess::Outcome cancel = RunAt(zone, now, { "trash", path, "--occurrence", "2028-01-03T17:00" });
        ASSERT_EQ(cancel.status, 0) << cancel.err;
        // Cancelled occurrences are stored in UTC: 17:00 in Berlin in January becomes
        // 20280103T160000Z.
        EXPECT_EQ(GetXattr(path, prefix + "repeat_cancelled"), TypedText(Stamp(second)));
        // What a reader that knows nothing of series sees stays the entry it was.
        for (const auto& [name, value] : plain)
            EXPECT_EQ(GetXattr(path, name), value) << name;

        ASSERT_EQ(RunAt(zone, now, { "set", path, "repeat=none" }).status, 0);
        // The cancelled date must go together with the rule. If it stayed, a rule set later on the
        // same file would meet it again.
        EXPECT_EQ(SeriesAttributes(path), std::vector<std::string>());
        EXPECT_EQ(Attributes(path), plain);
    }
}

// Follows one weekly series of four, on 22 and 29 March and 5 and 12 April 2027. The second is
// moved and renamed and the third is cancelled; then the attributes, the agenda and the refusals
// are checked in that state. The order matters, since several refusals depend on the cancellation.
TEST_F(SeriesTest, AnOccurrenceChangedAloneMovesAndOneCancelledIsGone)
{
    const char* zone = "Europe/Berlin";
    const time_t now = LocalIn(zone, 2027, 3, 20, 12, 0);
    const std::string path = NewAt(zone, now,
        { "appointment", "summary=Standup", "start=2027-03-22T09:00", "end=2027-03-22T09:30",
            "repeat=FREQ=WEEKLY;COUNT=4" });
    ASSERT_FALSE(path.empty());
    // Named as agenda prints them, offset and all.
    TestProcess::Outcome moved = RunAt(zone, now,
        { "set", path, "--occurrence", "2027-03-29T09:00:00+02:00", "start=2027-03-30T10:00", "summary=Moved" });
    ASSERT_EQ(moved.status, 0) << moved.err;
    // With --occurrence, trash takes out a single date and leaves the file where it is.
    TestProcess::Outcome cancelled = RunAt(zone, now, { "trash", path, "--occurrence", "2027-04-05T09:00" });
    ASSERT_EQ(cancelled.status, 0) << cancelled.err;
    EXPECT_TRUE(Exists(path));

    // The line starts with the original start in UTC, which stays the name of the occurrence,
    // followed by the changed fields separated by tabs. No end was given, so the length of 30
    // minutes is kept: the new start at 08:00 UTC gives an end at 08:30.
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:repeat_changed"),
        TypedText("20270329T070000Z\tstart=20270330T080000Z\tend=20270330T083000Z\tsummary=Moved"));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:repeat_cancelled"), TypedText("20270405T070000Z"));

    TestProcess::Outcome agenda = RunAt(zone, now, { "agenda", "--json", "--from", "2027-03-01", "--days", "60" });
    ASSERT_EQ(agenda.status, 0) << agenda.err;
    // The cancelled date still counts towards COUNT=4, so the series ends on 12 April and no 19
    // April takes its place.
    EXPECT_EQ(Members(agenda.out, "start"),
        (std::vector<std::string> {
            "2027-03-22T09:00:00+01:00", "2027-03-30T10:00:00+02:00", "2027-04-12T09:00:00+02:00" }));
    EXPECT_EQ(Members(agenda.out, "end"),
        (std::vector<std::string> {
            "2027-03-22T09:30:00+01:00", "2027-03-30T10:30:00+02:00", "2027-04-12T09:30:00+02:00" }));
    // The moved occurrence keeps 29 March as its name although it now starts on 30 March. That
    // value is what a later --occurrence has to be given.
    EXPECT_EQ(Members(agenda.out, "occurrence"),
        (std::vector<std::string> {
            "2027-03-22T09:00:00+01:00", "2027-03-29T09:00:00+02:00", "2027-04-12T09:00:00+02:00" }));
    EXPECT_EQ(Members(agenda.out, "summary"), (std::vector<std::string> { "Standup", "Moved", "Standup" }));
    // A range holds the moved one by where it is now, not where it was.
    for (const auto& [from, summaries] : std::vector<std::pair<std::string, std::vector<std::string>>> {
             { "2027-03-29", {} }, { "2027-03-30", { "Moved" } } }) {
        // The rule alone would put "Moved" on 29 March, so that day must come out empty and the
        // day after must hold it.
        TestProcess::Outcome day = RunAt(zone, now, { "agenda", "--json", "--from", from, "--days", "1" });
        ASSERT_EQ(day.status, 0) << day.err;
        EXPECT_EQ(Members(day.out, "summary"), summaries) << from;
    }

    // The moved one is still named by its original start; what is no occurrence is refused, unwritten.
    EXPECT_EQ(RunAt(zone, now, { "set", path, "--occurrence", "2027-03-29T09:00", "summary=Again" }).status, 0);
    // Recorded after the second change, so each refusal below is measured against the latest
    // accepted state.
    const std::map<std::string, std::string> before = Attributes(path);
    // The dates fail for different reasons: 23 March is a day the rule does not give, 5 April is
    // cancelled, 19 April lies past COUNT=4 and 15 March comes before the first. The last row sets
    // only an end at 08:00, which is compared with the occurrence's own start at 09:00.
    struct Refusal {
        std::vector<std::string> arguments;
        const char* message;
    } refusals[] = {
        { { "set", path, "--occurrence", "2027-03-23T09:00", "summary=x" }, "no occurrence" },
        { { "set", path, "--occurrence", "2027-04-05T09:00", "summary=x" }, "no occurrence" },
        { { "set", path, "--occurrence", "2027-04-19T09:00", "summary=x" }, "no occurrence" },
        { { "trash", path, "--occurrence", "2027-03-15T09:00" }, "no occurrence" },
        { { "set", path, "--occurrence", "soon", "summary=x" }, "no date" },
        { { "set", path, "--occurrence", "2027-04-12T09:00", "repeat=FREQ=DAILY" }, "whole series" },
        { { "set", path, "--occurrence", "2027-04-12T09:00", "end=2027-04-12T08:00" }, "before the start" },
    };
    for (const Refusal& refusal : refusals) {
        // In both the set and the trash rows, argument 3 is the value after --occurrence.
        SCOPED_TRACE(refusal.arguments[3]);
        TestProcess::Outcome outcome = RunAt(zone, now, refusal.arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(refusal.message), std::string::npos) << outcome.err;
        // A refused command must leave every attribute as it was, including the changes accepted
        // earlier.
        EXPECT_EQ(Attributes(path), before);
    }
    // An entry without a rule has no occurrences to cancel, not even at its own start. The command
    // must fail and must not fall back to trashing the file.
    const std::string single = NewAt(zone, now, { "appointment", "start=2027-03-22T09:00" });
    TestProcess::Outcome notSeries = RunAt(zone, now, { "trash", single, "--occurrence", "2027-03-22T09:00" });
    EXPECT_EQ(notSeries.status, 1);
    EXPECT_NE(notSeries.err.find("does not repeat"), std::string::npos) << notSeries.err;
    EXPECT_TRUE(Exists(single));
}

// Marked done by `done` or by status=100, at a year's end and at the end of February of a leap year.
TEST_F(SeriesTest, ARepeatingTaskMarkedDoneIsDueAtItsNextOccurrence)
{
    const char* zone = "America/New_York";
    struct Case {
        const char* deadline;
        const char* rule;
        // The verb comes first and the remaining arguments after it; the path is put in between
        // once the entry exists.
        std::vector<std::string> command;
        int year, month, day;
    } cases[] = {
        { "2027-12-31T17:00", "FREQ=MONTHLY;BYMONTHDAY=-1", { "done" }, 2028, 1, 31 },
        { "2027-12-31T17:00", "FREQ=MONTHLY;BYMONTHDAY=-1", { "set", "status=100" }, 2028, 1, 31 },
        { "2028-02-29T17:00", "FREQ=MONTHLY;BYMONTHDAY=-1", { "done" }, 2028, 3, 31 },
        { "2037-12-31T17:00", "FREQ=MONTHLY;BYMONTHDAY=-1", { "done" }, 2038, 1, 31 },
        { "2038-01-31T17:00", "FREQ=WEEKLY", { "done" }, 2038, 2, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.deadline) + " " + c.command.front());
        const std::string date = std::string(c.deadline);
        const time_t deadline = LocalIn(
            zone, std::stoi(date.substr(0, 4)), std::stoi(date.substr(5, 2)), std::stoi(date.substr(8, 2)), 17, 0);
        // A day ahead of the deadline, so the task is marked done early and the next due date must
        // come from the rule, not from the clock.
        const time_t now = deadline - 86400;
        const std::string path = NewAt(zone, now,
            { "task", "summary=Rent", std::string("deadline=") + c.deadline, "status=40",
                std::string("repeat=") + c.rule });
        ASSERT_FALSE(path.empty());
        // Gives "done PATH" for one form and "set PATH status=100" for the other.
        std::vector<std::string> command = { c.command.front(), path };
        command.insert(command.end(), c.command.begin() + 1, c.command.end());
        TestProcess::Outcome outcome = RunAt(zone, now, command);
        ASSERT_EQ(outcome.status, 0) << outcome.err;

        const time_t next = LocalIn(zone, c.year, c.month, c.day, 17, 0);
        // The width can change when a task moves on. 31 December 2037 fits in 4 bytes, but 31
        // January 2038 lies past the 32-bit limit of 19 January 2038 and needs 8.
        EXPECT_EQ(GetXattr(path, "user.TASK:deadline"), Time(next, next > INT32_MAX ? 8 : 4));
        // The task was made with 40 percent done. The next occurrence starts again from 0, even
        // when the command itself asked for 100.
        EXPECT_EQ(GetXattr(path, "user.TASK:status"), TypedNumber<int16_t>("SHRT", 0));
        EXPECT_EQ(GetXattr(path, "user.TASK:repeat_done"), TypedText(Stamp(deadline)));
        // repeat_start stays at the first deadline while the deadline moves. The rule is counted
        // from it, so a COUNT would start afresh at each step if it moved too.
        EXPECT_EQ(GetXattr(path, "user.TASK:repeat_start"), Time(deadline, deadline > INT32_MAX ? 8 : 4));
        const std::optional<std::string> upcoming = GetXattr(path, "user.TASK:repeat_upcoming");
        ASSERT_TRUE(upcoming);
        // The next occurrence has become the deadline, so it must no longer stand in the list of
        // those that follow.
        EXPECT_EQ(upcoming->find(Stamp(next)), std::string::npos);

        // The range begins on the day of the occurrence just done. Since the first deadline found
        // must be the next one, this also shows that the done one is no longer listed.
        TestProcess::Outcome agenda
            = RunAt(zone, now, { "agenda", "--json", "--from", date.substr(0, 10), "--days", "40" });
        ASSERT_EQ(agenda.status, 0) << agenda.err;
        const std::vector<std::string> deadlines = Members(agenda.out, "deadline");
        ASSERT_FALSE(deadlines.empty());
        EXPECT_EQ(FromIso(deadlines.front()), next);
        ASSERT_EQ(unlink(path.c_str()), 0);
    }

    // After its last occurrence the task stays done.
    const time_t now = LocalIn(zone, 2027, 6, 1, 12, 0);
    // COUNT=2 gives 2 and 3 June. The first `done` moves the task to 3 June with status 0; the
    // second finds nothing further, so the status stays at 100 and the deadline at 3 June.
    const std::string last = NewAt(zone, now, { "task", "deadline=2027-06-02T17:00", "repeat=FREQ=DAILY;COUNT=2" });
    ASSERT_EQ(RunAt(zone, now, { "done", last }).status, 0);
    EXPECT_EQ(GetXattr(last, "user.TASK:status"), TypedNumber<int16_t>("SHRT", 0));
    ASSERT_EQ(RunAt(zone, now, { "done", last }).status, 0);
    EXPECT_EQ(GetXattr(last, "user.TASK:status"), TypedNumber<int16_t>("SHRT", 100));
    EXPECT_EQ(GetXattr(last, "user.TASK:deadline"), Time(LocalIn(zone, 2027, 6, 3, 17, 0), 4));
    TestProcess::Outcome agenda = RunAt(zone, now, { "agenda", "--json", "--from", "2027-06-01" });
    // 3 June lies within the default range, so the empty list shows that agenda leaves out a
    // finished task.
    EXPECT_EQ(agenda.out, "[]\n");
}

// Feeds in rules that are malformed, give no date or take very many steps. Each must either be
// refused by `new` or be taken and then answered by agenda, with a list or an error, before the
// process runs into its time limit.
TEST_F(SeriesTest, HostileRulesAreRefusedOrStopWithAMessage)
{
    const char* zone = "Europe/Berlin";
    const time_t now = LocalIn(zone, 2027, 3, 22, 8, 0);
    // A large COUNT is no reason to refuse, since agenda lists only its range: daily gives 8 for
    // today and seven more days, and every 720 minutes gives 09:00 and 21:00 on each of them, 16
    // in all. The rule for each second is taken by `new` too, but agenda gives up on it. A rule
    // with a line break in it is refused whole, not cut at the break.
    struct Case {
        const char* rule;
        const char* refusedWith; // at `new`; null when taken
        const char* agendaError; // null when agenda lists it
        size_t occurrences; // in today and the next 7 days
    } cases[] = {
        { "FREQ=SECONDLY;COUNT=2000000000", nullptr, "steps", 0 },
        { "FREQ=DAILY;COUNT=2000000000", nullptr, nullptr, 8 },
        { "FREQ=MINUTELY;INTERVAL=720", nullptr, nullptr, 16 },
        { "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", "gives no occurrence", nullptr, 0 },
        { "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=31", "gives no occurrence", nullptr, 0 },
        { "FREQ=FORTNIGHTLY", "no RRULE", nullptr, 0 },
        { "BYDAY=MO", "no RRULE", nullptr, 0 },
        { "FREQ=DAILY;COUNT=3\nX-EVIL:1", "no RRULE", nullptr, 0 },
        // libical would step through every second (hour) for ever looking for one.
        { "FREQ=SECONDLY;BYSECOND=60", "not followed", nullptr, 0 },
        { "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=31", "not followed", nullptr, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TestProcess::Outcome made = RunAt(zone, now,
            { "new", "appointment", "summary=Hostile", "start=2027-03-22T09:00", std::string("repeat=") + c.rule });
        // A refused rule leaves no path to read, so the case ends here, before the output is used
        // as one.
        if (c.refusedWith != nullptr) {
            EXPECT_EQ(made.status, 1);
            EXPECT_NE(made.err.find(c.refusedWith), std::string::npos) << made.err;
            continue;
        }
        ASSERT_EQ(made.status, 0) << made.err;
        // Takes off the line break after the path. The status check above has to come first,
        // because empty output would make the size wrap around.
        const std::string path = made.out.substr(0, made.out.size() - 1);
        TestProcess::Outcome agenda = RunAt(zone, now, { "agenda", "--json" });
        // Without this, a rule followed for ever would show up below as a wrong status and hide
        // the real cause.
        ASSERT_FALSE(agenda.timedOut);
        if (c.agendaError != nullptr) {
            EXPECT_EQ(agenda.status, 1);
            EXPECT_NE(agenda.err.find(c.agendaError), std::string::npos) << agenda.err;
            EXPECT_NE(agenda.err.find(path), std::string::npos) << agenda.err;
            // Even when a series fails, standard output stays a complete JSON list; the message
            // with the path goes to standard error.
            EXPECT_EQ(agenda.out, "[]\n");
        } else {
            EXPECT_EQ(agenda.status, 0) << agenda.err;
            EXPECT_EQ(Members(agenda.out, "start").size(), c.occurrences);
        }
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

// Sets the two views side by side on the same five entries. list gives a series one line, at its
// next occurrence, while agenda gives one line for each occurrence in the range and leaves out
// what falls outside it.
TEST_F(SeriesTest, ListShowsASeriesOnceAtItsNextOccurrenceAndAgendaEveryOccurrenceInItsRange)
{
    const char* zone = "Europe/Berlin";
    const time_t now = LocalIn(zone, 2027, 3, 17, 12, 0);
    const std::string series = NewAt(zone, now,
        { "appointment", "summary=Yoga", "category=Health", "start=2027-03-01T18:00", "end=2027-03-01T19:00",
            "repeat=FREQ=WEEKLY;COUNT=10" });
    const std::string single = NewAt(zone, now, { "appointment", "summary=Dentist", "start=2027-03-19T08:00" });
    const std::string later = NewAt(zone, now, { "appointment", "summary=Later", "start=2027-03-25T08:00" });
    const std::string open = NewAt(zone, now, { "task", "summary=Taxes", "deadline=2027-03-20T12:00" });
    // Its deadline of 18 March is within the agenda's range, so its absence below comes from
    // status=100 and not from its date.
    const std::string finished = NewAt(zone, now, { "task", "summary=Old", "deadline=2027-03-18T12:00", "status=100" });

    TestProcess::Outcome list = RunAt(zone, now, { "list", "appointments", "--json" });
    ASSERT_EQ(list.status, 0) << list.err;
    // The order follows the next occurrence, 22 March for Yoga. Sorted by the stored start of 1
    // March, Yoga would come first.
    EXPECT_EQ(Members(list.out, "summary"), (std::vector<std::string> { "Dentist", "Yoga", "Later" }));
    EXPECT_EQ(Members(list.out, "start")[1], "2027-03-22T18:00:00+01:00");
    // One value for three appointments: entries that do not repeat have no "repeat" member in the
    // JSON.
    EXPECT_EQ(Members(list.out, "repeat"), std::vector<std::string> { "FREQ=WEEKLY;COUNT=10" });

    // Today and the next 7 days: 17 to 24 March.
    TestProcess::Outcome agenda = RunAt(zone, now, { "agenda", "--json" });
    ASSERT_EQ(agenda.status, 0) << agenda.err;
    EXPECT_EQ(Members(agenda.out, "summary"), (std::vector<std::string> { "Dentist", "Taxes", "Yoga" }));
    EXPECT_EQ(Members(agenda.out, "deadline"), std::vector<std::string> { "2027-03-20T12:00:00+01:00" });
    // An entry that does not repeat has the member with the value null, so this list keeps the
    // same positions as the summaries.
    EXPECT_EQ(
        Members(agenda.out, "occurrence"), (std::vector<std::string> { "null", "null", "2027-03-22T18:00:00+01:00" }));
    EXPECT_EQ(Members(agenda.out, "all_day"), (std::vector<std::string> { "false", "false", "false" }));

    // The day given to --to is part of the range: the occurrence at 18:00 on 15 March is listed.
    // The range also lies before the current moment, so agenda does not hide what is past.
    TestProcess::Outcome health = RunAt(
        zone, now, { "agenda", "--json", "--category", "Health", "--from", "2027-03-01", "--to", "2027-03-15" });
    ASSERT_EQ(health.status, 0) << health.err;
    EXPECT_EQ(Members(health.out, "start"),
        (std::vector<std::string> {
            "2027-03-01T18:00:00+01:00", "2027-03-08T18:00:00+01:00", "2027-03-15T18:00:00+01:00" }));

    // Piped: one line an occurrence, as list writes them.
    TestProcess::Outcome piped = RunAt(zone, now, { "agenda", "--search", "yoga", "--days", "14" });
    ASSERT_EQ(piped.status, 0) << piped.err;
    // Times are local and carry no offset here, unlike in the JSON. Both lines end in the same
    // path, because the occurrences share one file.
    EXPECT_EQ(piped.out,
        "2027-03-22T18:00:00\t2027-03-22T19:00:00\tappointment\tyes\tHealth\tYoga\t" + series + "\n"
            + "2027-03-29T18:00:00\t2027-03-29T19:00:00\tappointment\tyes\tHealth\tYoga\t" + series + "\n");

    // --to and --days both set the end of the range, so giving both is an error, as are a range of
    // no days, one that ends before it starts and a date that cannot be read.
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>> {
             { "agenda", "--to", "2027-03-01", "--days", "3" }, { "agenda", "--days", "0" },
             { "agenda", "--from", "2027-03-10", "--to", "2027-03-01" }, { "agenda", "--from", "someday" } }) {
        EXPECT_EQ(RunAt(zone, now, wrong).status, 1) << wrong[1];
    }
}

// Real calendars, expanded by another implementation (python3-recurring-ical-events) and by agenda from
// the same series built with wendlow-cli. Its zones (pytz) know no daylight-saving change after 2037:
// the series past 2038 ends before the one of 2038.
TEST_F(SeriesTest, AgendaAgreesWithRecurringIcalEventsOnRealCalendars)
{
    // The two moments bound the comparison for both programs, and `from` also serves as the
    // current moment of each wendlow-cli run.
    struct Case {
        const char* fixture;
        const char* zone;
        const char* from;
        const char* to;
    } cases[] = {
        { "standup-berlin.ics", "Europe/Berlin", "2027-02-25T00:00:00+01:00", "2027-05-10T00:00:00+02:00" },
        { "book-club-new-york.ics", "America/New_York", "2027-10-01T00:00:00-04:00", "2029-01-01T00:00:00-05:00" },
        { "leap-day-berlin.ics", "Europe/Berlin", "2028-01-01T00:00:00+01:00", "2045-01-01T00:00:00+01:00" },
        { "nightly-past-2038.ics", "Europe/Berlin", "2037-12-01T00:00:00+01:00", "2038-03-25T00:00:00+01:00" },
    };
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const time_t from = FromIso(c.from);
        const time_t to = FromIso(c.to);
        TestProcess::Options python;
        python.program = "/usr/bin/python3";
        python.arguments = { SERIES_FIXTURES "/expand.py", std::string(SERIES_FIXTURES "/") + c.fixture,
            std::to_string(from), std::to_string(to) };
        // The script sees just the three variables listed next, so settings of the user running
        // the tests cannot change what it finds.
        python.clearEnvironment = true;
        python.environment = { { "TZ", c.zone }, { "PATH", "/usr/bin:/bin" }, { "HOME", Home() } };
        TestProcess expander(python);
        TestProcess::Outcome expanded = expander.Finish();
        // A Python without the module skips the test, while every other failure of the script
        // fails it.
        if (expanded.status != 0 && expanded.err.find("ModuleNotFoundError") != std::string::npos)
            GTEST_SKIP() << "python3-recurring-ical-events is not installed: " << expanded.err;
        ASSERT_EQ(expanded.status, 0) << expanded.err;

        std::string path;
        std::vector<std::pair<time_t, std::string>> expected;
        for (const std::string& line : Lines(expanded.out)) {
            // The first field tells the kind of line. A "series" line holds start, end, rule,
            // cancelled starts and summary; a "changed" line holds the original start, then the
            // new start, end and summary; an "occurrence" line holds what agenda should list. The
            // series line must come first, because it sets the path that the changed lines use.
            const std::vector<std::string> fields = Split(line, '\t');
            if (fields[0] == "series") {
                const time_t start = std::stoll(fields[1]);
                // Start and end are passed in UTC, so they name the same instants whatever the
                // zone. The rule is then followed in the case's zone, which TZ gives to the run.
                path = NewAt(c.zone, from,
                    { "appointment", "summary=" + fields[5], "start=" + Utc(start), "end=" + Utc(std::stoll(fields[2])),
                        "repeat=" + fields[3] });
                ASSERT_FALSE(path.empty());
                // Split gives nothing for an empty text, so a series without cancelled dates skips
                // the loop.
                for (const std::string& cancelled : Split(fields.size() > 4 ? fields[4] : "", ',')) {
                    TestProcess::Outcome outcome
                        = RunAt(c.zone, from, { "trash", path, "--occurrence", Utc(std::stoll(cancelled)) });
                    ASSERT_EQ(outcome.status, 0) << outcome.err;
                }
            } else if (fields[0] == "changed") {
                TestProcess::Outcome outcome = RunAt(c.zone, from,
                    { "set", path, "--occurrence", Utc(std::stoll(fields[1])), "start=" + Utc(std::stoll(fields[2])),
                        "end=" + Utc(std::stoll(fields[3])), "summary=" + fields[4] });
                ASSERT_EQ(outcome.status, 0) << outcome.err;
            } else if (fields[0] == "occurrence") {
                expected.emplace_back(std::stoll(fields[1]), fields[2]);
            }
        }
        ASSERT_FALSE(expected.empty());
        // Just the script's results are sorted, by time and then summary. agenda's own stay as
        // printed, so the comparison also checks that it lists them in order.
        std::sort(expected.begin(), expected.end());

        TestProcess::Outcome agenda = RunAt(c.zone, from, { "agenda", "--json", "--from", c.from, "--to", c.to });
        ASSERT_EQ(agenda.status, 0) << agenda.err;
        std::vector<std::pair<time_t, std::string>> found;
        const std::vector<std::string> starts = Members(agenda.out, "start");
        const std::vector<std::string> summaries = Members(agenda.out, "summary");
        ASSERT_EQ(starts.size(), summaries.size());
        // Starts are compared as seconds, so the two programs need not write an offset the same
        // way.
        for (size_t i = 0; i < starts.size(); i++)
            found.emplace_back(FromIso(starts[i]), summaries[i]);
        EXPECT_EQ(found, expected);
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

// Moves a whole series after single occurrences have been cancelled and changed. Both are stored
// under their original start, so a move that left those stamps alone would bring the cancelled
// date back and lose the change.
TEST_F(SeriesTest, MovingASeriesTakesItsCancelledAndChangedOccurrencesAlong)
{
    const char* zone = "Europe/Berlin";
    const time_t now = LocalIn(zone, 2027, 3, 20, 12, 0);
    const std::string path
        = NewAt(zone, now, { "appointment", "summary=Yoga", "start=2027-03-22T09:00", "repeat=FREQ=WEEKLY;COUNT=4" });
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(RunAt(zone, now, { "trash", path, "--occurrence", "2027-03-29T09:00" }).status, 0);
    ASSERT_EQ(RunAt(zone, now, { "set", path, "--occurrence", "2027-04-05T09:00", "summary=Changed" }).status, 0);
    // The start goes from 22 to 23 March, one day on. The cancelled 29 March must become 30 March,
    // the changed 5 April must become 6 April, and the last date 13 April.
    TestProcess::Outcome moved = RunAt(zone, now, { "set", path, "start=2027-03-23" });
    ASSERT_EQ(moved.status, 0) << moved.err;
    // An all-day series, as an import makes one: its agenda has dates alone.
    ASSERT_TRUE(SetXattr(path, "user.ICALENDAR:all_day", std::string("BOOL\x01", 5)));
    // The end is the day after the start, and each occurrence takes over that length: 6 April ends
    // on 7 April.
    ASSERT_EQ(RunAt(zone, now, { "set", path, "end=2027-03-24" }).status, 0);

    TestProcess::Outcome agenda = RunAt(zone, now, { "agenda", "--json", "--days", "30" });
    ASSERT_EQ(agenda.status, 0) << agenda.err;
    // 30 March is missing, which shows that the cancellation moved with the series.
    EXPECT_EQ(Members(agenda.out, "start"), (std::vector<std::string> { "2027-03-23", "2027-04-06", "2027-04-13" }));
    EXPECT_EQ(Members(agenda.out, "end"), (std::vector<std::string> { "2027-03-24", "2027-04-07", "2027-04-14" }));
    EXPECT_EQ(Members(agenda.out, "summary"), (std::vector<std::string> { "Yoga", "Changed", "Yoga" }));
    EXPECT_EQ(Members(agenda.out, "all_day"), (std::vector<std::string> { "true", "true", "true" }));
    // In an all-day series a date alone names the occurrence. The next line tries the cancelled
    // one at its new date, which is still refused.
    EXPECT_EQ(RunAt(zone, now, { "set", path, "--occurrence", "2027-04-13", "summary=Last" }).status, 0);
    EXPECT_EQ(RunAt(zone, now, { "set", path, "--occurrence", "2027-03-30", "summary=x" }).status, 1);
}

// Uses a task due on 30 and 31 December and 1 January to show where tasks differ from
// appointments. A single occurrence can have its own summary and priority but not its own
// deadline, and cancelling the one now due moves the deadline on.
TEST_F(SeriesTest, ATaskOccurrenceIsChangedOrCancelledAlone)
{
    const char* zone = "Europe/Berlin";
    const time_t now = LocalIn(zone, 2027, 12, 28, 12, 0);
    const std::string path
        = NewAt(zone, now, { "task", "summary=Report", "deadline=2027-12-30T17:00", "repeat=FREQ=DAILY;COUNT=3" });
    ASSERT_FALSE(path.empty());
    TestProcess::Outcome changed = RunAt(
        zone, now, { "set", path, "--occurrence", "2027-12-31T17:00", "summary=Year-end report", "priority=3" });
    ASSERT_EQ(changed.status, 0) << changed.err;
    // Just the fields given are stored, after the original deadline in UTC: 17:00 in Berlin is
    // 16:00 in winter. The summary of the task itself stays "Report".
    EXPECT_EQ(
        GetXattr(path, "user.TASK:repeat_changed"), TypedText("20271231T160000Z\tsummary=Year-end report\tpriority=3"));
    EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("Report"));
    // A new deadline for one occurrence is refused with a message that points to the whole series,
    // even though the date itself can be read.
    TestProcess::Outcome moved = RunAt(zone, now, { "set", path, "--occurrence", "2027-12-31T17:00", "deadline=+1d" });
    EXPECT_EQ(moved.status, 1);
    EXPECT_NE(moved.err.find("whole series"), std::string::npos) << moved.err;

    // Cancelling the occurrence due makes the next one due.
    ASSERT_EQ(RunAt(zone, now, { "trash", path, "--occurrence", "2027-12-30T17:00" }).status, 0);
    // The deadline has to move, since it names the occurrence now due. With 30 December cancelled
    // that is 31 December, which keeps the summary and priority given to it earlier.
    EXPECT_EQ(GetXattr(path, "user.TASK:deadline"), Time(LocalIn(zone, 2027, 12, 31, 17, 0), 4));
    TestProcess::Outcome agenda = RunAt(zone, now, { "agenda", "--json", "--days", "10" });
    ASSERT_EQ(agenda.status, 0) << agenda.err;
    EXPECT_EQ(Members(agenda.out, "summary"), (std::vector<std::string> { "Year-end report", "Report" }));
    EXPECT_EQ(Members(agenda.out, "deadline"),
        (std::vector<std::string> { "2027-12-31T17:00:00+01:00", "2028-01-01T17:00:00+01:00" }));

    // The last one left is not cancelled: the task would be due at none.
    ASSERT_EQ(RunAt(zone, now, { "trash", path, "--occurrence", "2027-12-31T17:00" }).status, 0);
    const std::map<std::string, std::string> before = Attributes(path);
    TestProcess::Outcome last = RunAt(zone, now, { "trash", path, "--occurrence", "2028-01-01T17:00" });
    EXPECT_EQ(last.status, 1);
    EXPECT_NE(last.err.find("no occurrence after"), std::string::npos) << last.err;
    EXPECT_EQ(Attributes(path), before);
}

// Writes unreadable values into one series at a time, next to an intact one. agenda must fail and
// name the file and the kind of damage, yet still list the intact series; the damaged file may not
// be altered until repeat=none clears it.
TEST_F(SeriesTest, DamagedSeriesAttributesAreNamedAndTheOtherEntriesListed)
{
    const char* zone = "Europe/Berlin";
    const time_t now = LocalIn(zone, 2027, 3, 20, 12, 0);
    const std::string good
        = NewAt(zone, now, { "appointment", "summary=Good", "start=2027-03-22T09:00", "repeat=FREQ=DAILY;COUNT=2" });
    // One bad part spoils the whole attribute: the cancelled list has a valid stamp before
    // "yesterday", and it is reported rather than used in part. The added date is a real day, but
    // not in the compact UTC form the other stamps have.
    struct Case {
        const char* name;
        std::string value;
        const char* message;
    } cases[] = {
        { "user.APPOINTMENT:repeat", TypedText("FREQ=NEVER"), "no RRULE" },
        { "user.APPOINTMENT:repeat_cancelled", TypedText("20270323T080000Z,yesterday"), "cancelled" },
        { "user.APPOINTMENT:repeat_added", TypedText("2027-03-23"), "added" },
        { "user.APPOINTMENT:repeat_changed", TypedText("20270323T080000Z\tstart=soon"), "changed occurrence" },
        { "user.APPOINTMENT:repeat_changed", TypedText("tomorrow\tsummary=x"), "changed occurrence" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bad
            = NewAt(zone, now, { "appointment", "summary=Bad", "start=2027-03-22T10:00", "repeat=FREQ=DAILY;COUNT=2" });
        // Written straight to the file, past the checks that `set` makes on a rule.
        ASSERT_TRUE(SetXattr(bad, c.name, c.value));
        TestProcess::Outcome agenda = RunAt(zone, now, { "agenda", "--json" });
        EXPECT_EQ(agenda.status, 1);
        EXPECT_NE(agenda.err.find(bad), std::string::npos) << agenda.err;
        EXPECT_NE(agenda.err.find(c.message), std::string::npos) << agenda.err;
        // "Good" appears twice because its rule has COUNT=2. No occurrence of the damaged series
        // is listed, not even those its rule could still give.
        EXPECT_EQ(Members(agenda.out, "summary"), (std::vector<std::string> { "Good", "Good" }));
        // Nothing is written over what cannot be read, and repeat=none ends the damaged series.
        const std::map<std::string, std::string> before = Attributes(bad);
        // 23 March at 10:00 is a date the rule as made does give, so the refusal comes from the
        // damage and not from the date.
        EXPECT_EQ(RunAt(zone, now, { "trash", bad, "--occurrence", "2027-03-23T10:00" }).status, 1);
        EXPECT_EQ(Attributes(bad), before);
        // Ending a series must not depend on reading it first, or a damaged one could not be
        // repaired from the command line.
        ASSERT_EQ(RunAt(zone, now, { "set", bad, "repeat=none" }).status, 0);
        EXPECT_EQ(SeriesAttributes(bad), std::vector<std::string>());
        ASSERT_EQ(unlink(bad.c_str()), 0);
    }
}

TEST_F(SeriesTest, AnOccurrenceChangedTwiceInTheAttributeIsOneOccurrence)
{
    // Another program appended a second line for the same occurrence: the later line's fields win.
    const char* zone = "Europe/Berlin";
    const time_t now = LocalIn(zone, 2027, 3, 20, 12, 0);
    const std::string path
        = NewAt(zone, now, { "appointment", "summary=Standup", "start=2027-03-22T09:00", "repeat=FREQ=DAILY;COUNT=3" });
    // Both lines name 08:00 UTC, the occurrence of 23 March at 09:00 in Berlin. The first sends it
    // to the year 2207 as "Far"; the second sets its start to 10:00 UTC, which is 11:00 in Berlin.
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:repeat_changed",
        TypedText("20270323T080000Z\tstart=22070323T080000Z\tsummary=Far\n20270323T080000Z\tstart=20270323T100000Z")));
    // The second range looks where the overruled first line would have put the occurrence. It must
    // be empty, or one occurrence would be listed twice.
    for (const auto& [from, days, starts] :
        std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> {
            { "2027-03-22", "7",
                { "2027-03-22T09:00:00+01:00", "2027-03-23T11:00:00+01:00", "2027-03-24T09:00:00+01:00" } },
            { "2207-03-01", "60", {} } }) {
        TestProcess::Outcome agenda = RunAt(zone, now, { "agenda", "--json", "--from", from, "--days", days });
        ASSERT_EQ(agenda.status, 0) << agenda.err;
        EXPECT_EQ(Members(agenda.out, "start"), starts) << from;
    }
    TestProcess::Outcome agenda = RunAt(zone, now, { "agenda", "--json", "--from", "2027-03-23", "--days", "1" });
    // The second line has no summary, so the one from the first stays: lines are merged field by
    // field, not replaced whole.
    EXPECT_EQ(Members(agenda.out, "summary"), std::vector<std::string> { "Far" });
}

// A series made in Berlin and read in New York, in the weeks when only one of them is on summer time.
TEST_F(SeriesTest, ASeriesKeepsTheWallTimeOfItsZoneWhereverItIsRead)
{
    const time_t now = LocalIn("Europe/Berlin", 2027, 3, 1, 12, 0);
    // 09:00 in Berlin as seen in New York. New York changes on 14 March and Berlin on 28 March, so
    // the difference is six hours on 8 March, five on 15 and 22 March, and six again on 29 March.
    const std::vector<std::string> berlin = { "2027-03-08T03:00:00-05:00", "2027-03-15T04:00:00-04:00",
        "2027-03-22T04:00:00-04:00", "2027-03-29T03:00:00-04:00" };
    // Without a usable zone the series follows the reader's clock: the first start, 03:00 in New
    // York, is kept on every date.
    const std::vector<std::string> floating = { "2027-03-08T03:00:00-05:00", "2027-03-15T03:00:00-04:00",
        "2027-03-22T03:00:00-04:00", "2027-03-29T03:00:00-04:00" };
    // A leading colon and the full path under zoneinfo are two other ways to write TZ, and both
    // must be stored as the plain name. A zone given as a set of rules has no such name, so no
    // attribute is written.
    struct Case {
        const char* madeIn; // TZ when the series was made
        std::optional<std::string> zone; // what its file holds, as made
        std::optional<std::string> setTo; // what another program then writes over it
        std::vector<std::string> starts; // read in New York
    } cases[] = {
        { "Europe/Berlin", TypedText("Europe/Berlin"), std::nullopt, berlin },
        { ":Europe/Berlin", TypedText("Europe/Berlin"), std::nullopt, berlin },
        { "/usr/share/zoneinfo/Europe/Berlin", TypedText("Europe/Berlin"), std::nullopt, berlin },
        // A zone that is no name of the database: the series floats in the reader's zone.
        { "CET-1CEST,M3.5.0,M10.5.0/3", std::nullopt, std::nullopt, floating },
        { "Europe/Berlin", TypedText("Europe/Berlin"), TypedText("Mars/Olympus_Mons"), floating },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.madeIn);
        // The start is given in UTC, so each row begins at the same instant however its zone is
        // written. It is 09:00 in Berlin and 03:00 in New York.
        const std::string path
            = NewAt(c.madeIn, now, { "appointment", "start=2027-03-08T08:00Z", "repeat=FREQ=WEEKLY;COUNT=4" });
        ASSERT_FALSE(path.empty());
        // Both sides are optional, so an empty one here demands that the attribute is absent, not
        // merely blank.
        EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:repeat_zone"), c.zone);
        if (c.setTo) {
            ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:repeat_zone", *c.setTo));
        }
        TestProcess::Outcome agenda
            = RunAt("America/New_York", now, { "agenda", "--json", "--from", "2027-03-01", "--days", "30" });
        ASSERT_EQ(agenda.status, 0) << agenda.err;
        EXPECT_EQ(Members(agenda.out, "start"), c.starts);
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

// Calendars as real programs write them, imported and exported again: agenda lists what
// python3-recurring-ical-events finds in the file, after the import and after a second one of the export,
// which has the same attributes on disk; the export read by the other implementation finds the same too.
// Each read in zones of the table, none of them the series' own but one.
TEST_F(SeriesTest, ImportAndExportKeepEverySeriesAsRecurringIcalEventsReadsIt)
{
    struct Case {
        const char* fixture;
        const char* from;
        const char* to;
    } cases[] = {
        { "outlook-windows-zone.ics", "2027-02-25T00:00:00+01:00", "2027-06-01T00:00:00+02:00" },
        { "google-los-angeles.ics", "2027-10-20T00:00:00-07:00", "2027-12-01T00:00:00-08:00" },
        { "thunderbird-every-other-day.ics", "2027-03-20T00:00:00+01:00", "2027-04-10T00:00:00+02:00" },
        { "apple-new-york-month-end.ics", "2027-10-01T00:00:00-04:00", "2028-06-01T00:00:00-04:00" },
        { "standup-berlin.ics", "2027-02-25T00:00:00+01:00", "2027-05-10T00:00:00+02:00" },
        { "book-club-new-york.ics", "2027-10-01T00:00:00-04:00", "2029-01-01T00:00:00-05:00" },
    };
    const char* const readers[] = { "Asia/Tokyo", "America/New_York", "Europe/Berlin" };
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";
    using Occurrences = std::vector<std::pair<time_t, std::string>>;
    // Hands its result back through a pointer because it uses ASSERT, which needs a function that
    // returns nothing. A failure leaves this lambda but not the test, so the caller still has to
    // check what was found.
    auto expand = [&](const std::string& file, time_t from, time_t to, const char* zone, Occurrences* found) {
        TestProcess::Options python;
        python.program = "/usr/bin/python3";
        python.arguments = { SERIES_FIXTURES "/expand.py", file, std::to_string(from), std::to_string(to) };
        python.clearEnvironment = true;
        python.environment = { { "TZ", zone }, { "PATH", "/usr/bin:/bin" }, { "HOME", Home() } };
        TestProcess expander(python);
        TestProcess::Outcome expanded = expander.Finish();
        ASSERT_EQ(expanded.status, 0) << expanded.err;
        for (const std::string& line : Lines(expanded.out)) {
            const std::vector<std::string> fields = Split(line, '\t');
            // Split drops an empty last field, so an occurrence without a summary has two fields
            // and gets an empty text.
            if (fields[0] == "occurrence")
                found->emplace_back(std::stoll(fields[1]), fields.size() > 2 ? fields[2] : "");
        }
        std::sort(found->begin(), found->end());
    };
    // Returns a value, so it can only use EXPECT. The loop therefore stops at the shorter of the
    // two lists in case their lengths differ.
    auto agenda = [&](const std::string& folder, const Case& c, const char* zone, time_t now) {
        TestProcess::Outcome listed
            = RunAt(zone, now, { "--folder", folder, "agenda", "--json", "--from", c.from, "--to", c.to });
        EXPECT_EQ(listed.status, 0) << listed.err;
        Occurrences found;
        const std::vector<std::string> starts = Members(listed.out, "start");
        const std::vector<std::string> summaries = Members(listed.out, "summary");
        EXPECT_EQ(starts.size(), summaries.size());
        for (size_t i = 0; i < starts.size() && i < summaries.size(); i++)
            found.emplace_back(FromIso(starts[i]), summaries[i]);
        std::sort(found.begin(), found.end());
        return found;
    };
    // Collects the attributes of each appointment without its path, so two folders compare equal
    // when the contents match, even if the files are named differently.
    auto attributes = [&](const std::string& folder) {
        std::vector<std::map<std::string, std::string>> all;
        for (const entry_ref& ref : EntryIndex::List(folder.c_str(), CalendarItem::Kind::kAppointment))
            all.push_back(Attributes(ref.Path().Std()));
        return all;
    };
    for (const Case& c : cases) {
        for (const char* zone : readers) {
            SCOPED_TRACE(std::string(c.fixture) + " read in " + zone);
            const time_t from = FromIso(c.from);
            const time_t to = FromIso(c.to);
            const std::string fixture = std::string(SERIES_FIXTURES "/") + c.fixture;
            Occurrences expected;
            expand(fixture, from, to, zone, &expected);
            // Guards against a comparison that proves nothing: a script that found no occurrence
            // would agree with an agenda that lists none.
            ASSERT_GT(expected.size(), 2u);

            const std::string first = fTemp.Path() + "/first-" + std::to_string(&c - cases) + zone[0];
            const std::string second = fTemp.Path() + "/second-" + std::to_string(&c - cases) + zone[0];
            const std::string exported = fTemp.Path() + "/exported.ics";
            TestProcess::Outcome imported = RunAt(zone, from, { "--folder", first, "import", fixture });
            ASSERT_EQ(imported.status, 0) << imported.err << imported.out;
            EXPECT_EQ(agenda(first, c, zone, from), expected) << imported.out;

            // The export is checked twice: the other implementation reads it directly, and then
            // wendlow-cli imports it into the second folder.
            ASSERT_EQ(RunAt(zone, from, { "--folder", first, "export", "-o", exported }).status, 0);
            Occurrences again;
            expand(exported, from, to, zone, &again);
            EXPECT_EQ(again, expected) << ReadFile(exported).value_or("");
            ASSERT_EQ(RunAt(zone, from, { "--folder", second, "import", exported }).status, 0);
            EXPECT_EQ(agenda(second, c, zone, from), expected);
            // Stricter than comparing agendas, since it also catches an attribute that is lost or
            // rewritten on the way without changing the dates in this range.
            EXPECT_EQ(attributes(second), attributes(first));
            // The same file again changes nothing.
            TestProcess::Outcome unchanged = RunAt(zone, from, { "--folder", second, "import", exported });
            EXPECT_NE(unchanged.out.find("0 made, 0 updated, 1 unchanged"), std::string::npos) << unchanged.out;
        }
    }
}

// `new` refuses such rules, so the entry is made without one and the rule is written to its
// attribute afterwards. agenda must therefore check a rule again when it reads it, and cannot rely
// on the check made on entry.
TEST_F(SeriesTest, ARuleLibicalWouldFollowForEverStopsTheAgendaWithAMessage)
{
    const char* zone = "Europe/Berlin";
    const time_t now = LocalIn(zone, 2027, 3, 22, 8, 0);
    // The second rule can never match: day 366 of a year is 31 December of a leap year, which is
    // not in January. Followed minute by minute, the search for a first occurrence would not end.
    const char* rules[] = { "FREQ=SECONDLY;BYSECOND=60", "FREQ=MINUTELY;BYYEARDAY=366;BYMONTH=1" };
    for (const char* rule : rules) {
        SCOPED_TRACE(rule);
        TestProcess::Outcome made = RunAt(zone, now,
            { "new", "appointment", "summary=Written by a script", "start=2027-03-22T09:00", "end=2027-03-22T10:00" });
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string path = made.out.substr(0, made.out.size() - 1);
        // As a script or another program might have written it.
        ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:repeat", TypedText(rule)));
        TestProcess::Outcome agenda = RunAt(zone, now, { "agenda", "--json" });
        // The time limit is what tells an endless search from a wrong answer, so it is checked
        // before the status and the message.
        ASSERT_FALSE(agenda.timedOut);
        EXPECT_EQ(agenda.status, 1);
        EXPECT_NE(agenda.err.find("not followed"), std::string::npos) << agenda.err;
        EXPECT_NE(agenda.err.find(path), std::string::npos) << agenda.err;
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}
