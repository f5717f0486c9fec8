/*
 * Checks that calendar files as five programs write them become exactly the expected entries. Each
 * test hands Check a fixture's name and one Expected for each item of the import's report, in the
 * report's order. TaskAttributes, AppointmentAttributes and With build the full attribute map of
 * an entry, and Check compares whole maps, so an attribute too many fails just like a missing one.
 * Check then imports the same text again into the same folder to show that a second run writes
 * nothing.
 */
#include "tests/lib/icalendar/CalendarFixture.h"

#include <gtest/gtest.h>

namespace {

using Attributes = std::map<std::string, std::string>;
using Outcome = ImportReport::Outcome;

// What one component of a fixture becomes: its outcome, the report's message, and for an entry made,
// every attribute the kernel sees on it.
struct Expected {
    Outcome outcome;
    // Compared whole, for skipped items too. Empty means the import must have had nothing to
    // remark.
    std::string message;
    // Looked at only when outcome is kMade, so a skipped component leaves it empty.
    Attributes attributes;
};

// Builds what a task must carry. An empty description or category and a priority or status of 0
// are still expected as attributes, while a missing deadline, no further categories and a timed
// entry are expected as absent ones.
Attributes TaskAttributes(const std::string& uid, const std::string& summary, const std::string& description,
    const std::string& category, int32_t priority, int16_t status, std::optional<time_t> deadline,
    const std::string& others = std::string(), bool allDay = false)
{
    Attributes values = {
        { "user.TASK:summary", TypedText(summary) },
        { "user.TASK:description", TypedText(description) },
        { "user.TASK:category", TypedText(category) },
        { "user.TASK:priority", TypedNumber("LONG", priority) },
        { "user.TASK:status", TypedNumber("SHRT", status) },
        { "user.ICALENDAR:uid", TypedText(uid) },
        { "user.mime_type", "text/task" },
    };
    // The time is compared as 32 bits, which last until January 2038. Without a deadline the
    // attribute must be missing altogether; a stored 0 would fail the comparison.
    if (deadline)
        values["user.TASK:deadline"] = TypedNumber("TIME", static_cast<int32_t>(*deadline));
    // The first category has its own attribute, and others holds the rest in one text joined by
    // commas, such as "Urgent,Clients" beside the category "Work".
    if (!others.empty())
        values["user.ICALENDAR:categories"] = TypedText(others);
    // Only true is stored, as a single byte; an entry with a time of day must not have the
    // attribute at all.
    if (allDay) {
        const uint8_t one = 1;
        values["user.ICALENDAR:all_day"] = Typed("BOOL", &one, 1);
    }
    return values;
}

// Unlike a task's deadline, both times are required here. The end is exclusive, so an all-day
// event on 1 May runs from local midnight of 1 May to local midnight of 2 May.
Attributes AppointmentAttributes(const std::string& uid, const std::string& summary, const std::string& description,
    const std::string& category, time_t start, time_t end, const std::string& others = std::string(),
    bool allDay = false)
{
    Attributes values = {
        { "user.APPOINTMENT:start", TypedNumber("TIME", static_cast<int32_t>(start)) },
        { "user.APPOINTMENT:end", TypedNumber("TIME", static_cast<int32_t>(end)) },
        { "user.APPOINTMENT:summary", TypedText(summary) },
        { "user.APPOINTMENT:description", TypedText(description) },
        { "user.APPOINTMENT:category", TypedText(category) },
        { "user.ICALENDAR:uid", TypedText(uid) },
        { "user.mime_type", "text/appointment" },
    };
    if (!others.empty())
        values["user.ICALENDAR:categories"] = TypedText(others);
    if (allDay) {
        const uint8_t one = 1;
        values["user.ICALENDAR:all_day"] = Typed("BOOL", &one, 1);
    }
    return values;
}

// values with more attributes beside them.
Attributes With(Attributes values, const Attributes& more)
{
    // insert keeps a key that is already there, so more can only add attributes; it cannot replace
    // one that the builders above have set.
    values.insert(more.begin(), more.end());
    return values;
}

// Adds one shared check to CalendarFixture; the tests below differ only in the data they pass to
// it.
class FixtureTest : public CalendarFixture {
protected:
    // Imports the fixture as its program wrote it (CRLF) and with LF line ends, each into a fresh
    // folder, and compares what became of each component; then imports it again, which changes nothing.
    void Check(const std::string& name, const std::vector<Expected>& expected)
    {
        const std::string crlf = Fixture(name);
        // Without a CRLF in the kept file both passes below would read the same text, and the
        // first would prove nothing.
        ASSERT_NE(crlf.find("\r\n"), std::string::npos) << name << " is kept with the CRLF line ends of RFC 5545";
        std::string lf;
        for (char c : crlf) {
            if (c != '\r')
                lf += c;
        }
        for (const auto& [ends, text] : { std::pair<const char*, const std::string&> { "CRLF", crlf }, { "LF", lf } }) {
            SCOPED_TRACE(name + " with " + ends);
            // A folder for each pass: in a shared one the LF pass would find the entries of the
            // CRLF pass and report them unchanged instead of made.
            TempFolder folder;
            ImportReport report;
            // The name is passed along because messages can cite it with a line, as in
            // google.ics:26. That line must come out the same with either line end.
            ASSERT_TRUE(Import(text, &report, name, folder.Path())) << fError;
            std::string described;
            for (const ImportReport::Item& item : report.items)
                described += ImportReport::Describe(item) + "\n";
            // Must stop here on a mismatch, since the loop below indexes the report by the size of
            // expected. The whole report is printed to show which item is extra or missing.
            ASSERT_EQ(report.items.size(), expected.size()) << described;
            for (size_t i = 0; i < expected.size(); i++) {
                const ImportReport::Item& item = report.items[i];
                EXPECT_EQ(item.outcome, expected[i].outcome) << ImportReport::Describe(item);
                EXPECT_EQ(item.message, expected[i].message) << ImportReport::Describe(item);
                // Only a made item's ref is followed to a file; the others are judged by outcome
                // and message alone.
                if (item.outcome == Outcome::kMade) {
                    EXPECT_EQ(CalendarFixture::Attributes(item.ref.Path().Std()), expected[i].attributes)
                        << ImportReport::Describe(item);
                }
            }

            // Taken before the second import, so that a change on disk shows up even if the report
            // does not count it.
            const auto before = Snapshot(folder.Path());
            ImportReport again;
            ASSERT_TRUE(Import(text, &again, name, folder.Path())) << fError;
            EXPECT_EQ(again.Count(Outcome::kMade) + again.Count(Outcome::kUpdated), 0) << again.Summary();
            // Skipped components are in neither count. For google.ics three entries are made and
            // one component is skipped, so the second run must report three unchanged.
            EXPECT_EQ(again.Count(Outcome::kUnchanged), report.Count(Outcome::kMade)) << again.Summary();
            EXPECT_EQ(Snapshot(folder.Path()), before);
        }
    }
};

// The first category goes to the entry's own field, the second to the further ones. DTSTART is
// named as left out for the task but not for the events, because a task's attributes hold a
// deadline and no start.
TEST_F(FixtureTest, Thunderbird)
{
    Check("thunderbird.ics",
        {
            // Its VALARM is the entry's own alarm.
            { Outcome::kMade, "entries have no field for TRANSP, X-MOZ-GENERATION, which was left out",
                With(AppointmentAttributes("3c1d2f5e-8a7b-4c3d-9e0f-112233445566", "Projektbesprechung Q2",
                         "Raum 4.12, zweiter Stock.\nBitte Zahlen mitbringen.", "Business", UtcTime(2025, 3, 10, 13),
                         UtcTime(2025, 3, 10, 14, 30), "Meeting"),
                    { { "user.APPOINTMENT:alarms", TypedText("-PT15M") } }) },
            { Outcome::kMade, "entries have no field for TRANSP, which was left out",
                AppointmentAttributes("9d8c7b6a-5f4e-4d3c-8b2a-665544332211", "Tag der Arbeit", "", "",
                    LocalTime(2025, 5, 1), LocalTime(2025, 5, 2), "", true) },
            { Outcome::kMade, "entries have no field for DTSTART, X-MOZ-GENERATION, which was left out",
                TaskAttributes("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", "Steuererklärung abgeben", "", "", 3, 25,
                    UtcTime(2025, 3, 14, 16)) },
        });
}

// An all-day task is due in the last second of its day, 30 April 23:59:59 local time, whereas an
// all-day event ends at the next midnight. The journal entry makes no file but still takes a place
// in the report, so it needs its own row.
TEST_F(FixtureTest, Evolution)
{
    Check("evolution.ics",
        {
            { Outcome::kMade, "entries have no field for CLASS, TRANSP, X-EVOLUTION-CALDAV-ETAG, which was left out",
                AppointmentAttributes("20250412T091500Z-4711-1000-1-7@laptop", "Book club", "", "",
                    UtcTime(2025, 4, 15, 17, 30), UtcTime(2025, 4, 15, 19)) },
            { Outcome::kMade, "entries have no field for CLASS, which was left out",
                TaskAttributes("20250412T092000Z-4711-1000-1-8@laptop", "Renew passport", "", "Home", 0, 0,
                    LocalTime(2025, 4, 30, 23, 59, 59), "", true) },
            { Outcome::kSkipped, "journal entries are not kept", {} },
        });
}

// A series becomes one entry. The change is keyed by the occurrence's original time, 20 January
// 14:00 UTC, followed by tab-separated new values that move it to 15:00. The zone is kept because
// the start in UTC cannot tell how later Mondays shift with New York's summer time.
TEST_F(FixtureTest, GoogleCalendar)
{
    Check("google.ics",
        {
            // The series whole, from its DTSTART (which its EXDATE cancels), its moved occurrence folded in.
            { Outcome::kMade, "entries have no field for STATUS, TRANSP, which was left out",
                With(AppointmentAttributes("7kukuqrfedlm2f9t0vq4k3jqg8@google.com", "Team stand-up", "", "",
                         UtcTime(2025, 1, 6, 14), UtcTime(2025, 1, 6, 14, 30)),
                    { { "user.APPOINTMENT:repeat", TypedText("FREQ=WEEKLY;BYDAY=MO") },
                        { "user.APPOINTMENT:repeat_cancelled", TypedText("20250106T140000Z") },
                        { "user.APPOINTMENT:repeat_changed",
                            TypedText("20250120T140000Z\tstart=20250120T150000Z\tsummary=Team stand-up (moved)") },
                        { "user.APPOINTMENT:repeat_zone", TypedText("America/New_York") } }) },
            { Outcome::kSkipped, "a changed occurrence, kept in its series (google.ics:26)", {} },
            { Outcome::kMade, "entries have no field for ORGANIZER, STATUS, TRANSP, which was left out",
                With(
                    AppointmentAttributes("1a2b3c4d5e6f7g8h9i0j@google.com", "Quarterly planning",
                        "Agenda:\n1. Budget, travel and hardware; decisions\n2. Hiring plan for the second half of the "
                        "year, with the numbers from "
                        "finance\n-::~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~"
                        ":~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~::~:~::-",
                        "", UtcTime(2025, 1, 10, 15), UtcTime(2025, 1, 10, 16, 30)),
                    { { "user.ICALENDAR:location", TypedText("Room 3, Building B") },
                        { "user.ICALENDAR:attendees",
                            TypedText(";CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;CN=Ana Lima;"
                                      "X-NUM-GUESTS=0:mailto:ana@example.com") } }) },
            { Outcome::kMade, "entries have no field for CLASS, TRANSP, which was left out",
                AppointmentAttributes("holiday-20250704@google.com", "Independence Day", "", "", LocalTime(2025, 7, 4),
                    LocalTime(2025, 7, 5), "", true) },
        });
}

// The added date, 1 August, lies before the series' start on 5 August, yet the start stays at
// DTSTART and the earlier date is only listed. The rule's COUNT=10 is kept as text and not
// expanded.
TEST_F(FixtureTest, Nextcloud)
{
    Check("nextcloud.ics",
        {
            { Outcome::kMade, "entries have no field for X-APPLE-SORT-ORDER, which was left out",
                TaskAttributes("b5f2b8a4-7d6c-4e1f-9a3b-2c1d0e9f8a7b", "Prepare offer for Müller GmbH", "", "Work", 2,
                    0, LocalTime(2025, 3, 1, 12), "Urgent,Clients") },
            { Outcome::kMade, "entries have no field for RELATED-TO, which was left out",
                TaskAttributes("c6a3c9b5-8e7d-4f2a-8b4c-3d2e1f0a9b8c", "Send invoice", "", "", 0, 100, std::nullopt) },
            // From its DTSTART, with the RDATE before it added.
            { Outcome::kMade, "",
                With(AppointmentAttributes("d7b4d0c6-9f8e-4a3b-9c5d-4e3f2a1b0c9d", "Yoga", "", "",
                         UtcTime(2025, 8, 5, 16, 30), UtcTime(2025, 8, 5, 18)),
                    { { "user.APPOINTMENT:repeat", TypedText("FREQ=WEEKLY;COUNT=10") },
                        { "user.APPOINTMENT:repeat_added", TypedText("20250801T163000Z") },
                        { "user.APPOINTMENT:repeat_zone", TypedText("Europe/Berlin") } }) },
            { Outcome::kSkipped, "VAVAILABILITY components are not kept", {} },
        });
}

// Covers text in several scripts, which must come through byte for byte. An alarm at a fixed
// moment is stored as a UTC time, unlike the relative -PT15M of the Thunderbird event. The last
// task has no due date, so no deadline may appear.
TEST_F(FixtureTest, AppleReminders)
{
    Check("apple-reminders.ics",
        {
            // Its alarm at a moment is the entry's own.
            { Outcome::kMade, "entries have no field for X-APPLE-SORT-ORDER, which was left out",
                With(TaskAttributes("5E2F6A1B-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "牛乳を買う 🥛",
                         "اشترِ الحليب والخبز", "", 1, 0, UtcTime(2025, 3, 8, 17)),
                    { { "user.TASK:alarms", TypedText("20250308T170000Z") } }) },
            { Outcome::kMade, "",
                TaskAttributes("6F3A7B2C-4D5E-4F6A-9B0C-1D2E3F4A5B6C", "Позвонить бабушке", "", "", 0, 0,
                    LocalTime(2025, 3, 20, 23, 59, 59), "", true) },
            { Outcome::kMade, "",
                TaskAttributes(
                    "7A4B8C3D-5E6F-4A7B-8C1D-2E3F4A5B6C7D", "Water the plants", "", "", 3, 100, std::nullopt) },
        });
}

} // namespace
