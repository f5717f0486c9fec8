/*
 * Runs the reminder service against a repeating appointment and checks which occurrence it
 * announces. A test writes the series as extended attributes on an entry file, sets the
 * environment with a clock shortly before a reminder, then starts the notification server and the
 * service. It reads the notifications from the server and answers them with an action. The clock
 * stands after the first occurrence in the cases here, so the expected reminder has to come from
 * the repeat rule.
 */
#include "ServiceFixture.h"

#include "tests/support/Xattr.h"

#include <ctime>

using namespace std::chrono_literals;

namespace {

class SeriesReminderServiceTest : public ServiceFixture {
protected:
    // Takes calendar values as people write them, with months from 1 and full years. timegm reads
    // them as UTC whatever TZ says, so the expected moments don't shift with the machine's zone.
    static time_t Utc(int year, int month, int day, int hour, int minute = 0)
    {
        struct tm wall = {};
        wall.tm_year = year - 1900;
        wall.tm_mon = month - 1;
        wall.tm_mday = day;
        wall.tm_hour = hour;
        wall.tm_min = minute;
        return timegm(&wall);
    }

    // Gives the UTC form used in the repeat_changed attribute: 7 June 2027, 07:00 UTC becomes
    // 20270607T070000Z. That is 16 characters and a terminator, well within the buffer.
    static std::string Stamp(time_t moment)
    {
        struct tm wall = {};
        gmtime_r(&moment, &wall);
        char text[32];
        strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &wall);
        return text;
    }

    // A repeating appointment of an hour, in Berlin's wall time.
    std::string MakeSeries(const std::string& name, time_t start, const std::string& rule) const
    {
        // The zero times are placeholders, and the typed attributes below supply the real start
        // and end. The checks are EXPECT because ASSERT can't be used in a function that returns a
        // value.
        std::string path = MakeAppointment(name, "Stand-up", 0, 0);
        EXPECT_TRUE(SetXattr(path, "user.APPOINTMENT:start", TypedNumber("TIME", int64_t(start))));
        EXPECT_TRUE(SetXattr(path, "user.APPOINTMENT:end", TypedNumber("TIME", int64_t(start + 3600))));
        EXPECT_TRUE(SetXattr(path, "user.APPOINTMENT:repeat", TypedText(rule)));
        EXPECT_TRUE(SetXattr(path, "user.APPOINTMENT:repeat_zone", TypedText("Europe/Berlin")));
        return path;
    }
};

} // namespace

// The service's clock is set a few seconds before an occurrence's reminder, 15 minutes before it: the
// notification names the occurrence's own time in Berlin and opens the series' file.
TEST_F(SeriesReminderServiceTest, AnOccurrenceIsShownAtItsOwnTime)
{
    const time_t day = 86400;
    // Moments are in UTC, titles in Berlin time. Across the March change 08:00 UTC becomes 07:00
    // UTC, and both are 09:00 in Berlin, so the series has to keep its wall time and not a fixed
    // number of seconds.
    struct Case {
        const char* what;
        time_t start; // the series' first occurrence
        const char* rule;
        time_t occurrence; // the one reminded, as it takes place
        const char* changed; // the original's change, when it was changed alone
        const char* summary;
        const char* body;
    } cases[] = {
        { "after the change to summer time", Utc(2027, 3, 22, 8), "FREQ=WEEKLY", Utc(2027, 3, 29, 7), nullptr,
            "Appointment at 09:00", "Stand-up" },
        { "after the change back", Utc(2027, 10, 25, 7), "FREQ=WEEKLY", Utc(2027, 11, 1, 8), nullptr,
            "Appointment at 09:00", "Stand-up" },
        { "on 29 February", Utc(2028, 2, 28, 8), "FREQ=DAILY", Utc(2028, 2, 29, 8), nullptr, "Appointment at 09:00",
            "Stand-up" },
        { "on new year's day", Utc(2027, 12, 31, 8), "FREQ=DAILY;COUNT=3", Utc(2028, 1, 1, 8), nullptr,
            "Appointment at 09:00", "Stand-up" },
        { "into 2038", Utc(2037, 12, 31, 8), "FREQ=WEEKLY", Utc(2038, 1, 7, 8), nullptr, "Appointment at 09:00",
            "Stand-up" },
        // Moved from 09:00 to 10:00 and renamed: reminded at 09:45 under its own name.
        { "changed alone", Utc(2027, 6, 7, 7), "FREQ=DAILY", Utc(2027, 6, 8, 8),
            "\tstart=20270608T080000Z\tsummary=Moved", "Appointment at 10:00", "Moved" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = MakeSeries("Wendlow/Appointments/series", c.start, c.rule);
        if (c.changed != nullptr) {
            // The change is keyed by the time the occurrence had before it moved, here the second
            // day: 20270608T070000Z, followed by the new start, 08:00 UTC, and the new summary.
            ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:repeat_changed", TypedText(Stamp(c.start + day) + c.changed)));
        }
        // 900 seconds is the 15 minutes given to the service, and 3 more leave it time to start.
        // For the moved occurrence at 08:00 UTC the clock begins at 07:44:57, just ahead of the
        // reminder at 07:45.
        fEnvironmentSet = { { "TZ", "Europe/Berlin" }, { "WENDLOW_NOW", std::to_string(c.occurrence - 900 - 3) } };
        auto server = StartServer();
        auto service = StartService({ "--appointment-before", "15m" });
        std::optional<Notification> shown = NextNotification(*server);
        // ASSERT ends the whole test, not just this case, and keeps the lines below from reading
        // an empty optional.
        ASSERT_TRUE(shown) << service->Describe();
        EXPECT_EQ(shown->summary, c.summary);
        EXPECT_EQ(shown->body, c.body);
        ASSERT_EQ(InvokeAction(shown->id, "open").status, 0);
        auto opened = OpenedWith(10s);
        ASSERT_TRUE(opened) << service->Describe();
        EXPECT_EQ(*opened, (std::vector<std::vector<std::string>> { { "--open", Entry("Appointments/series") } }));
        EXPECT_EQ(service->Stop(), 0) << service->Describe();
        EXPECT_EQ(service->Errors(), "");
        server.reset();
        // The next case uses the same path. Removing the file takes its attributes along, so a
        // repeat_changed value can't carry over.
        ASSERT_EQ(unlink(path.c_str()), 0);
        for (const std::string& name : ListFolder(PathOf("bin")).value_or(std::vector<std::string>())) {
            // Searching from position 0 matches only names that begin with this prefix. Removing
            // these files keeps one case's leftovers out of the next.
            if (name.rfind("wendlow.args.", 0) == 0)
                unlink(PathOf("bin/" + name).c_str());
        }
    }
}

// Snoozed, the occurrence comes back as itself, not as the series' first.
TEST_F(SeriesReminderServiceTest, ASnoozedOccurrenceComesBackAsItself)
{
    const time_t occurrence = Utc(2027, 3, 29, 7); // 09:00 in Berlin, the week after the series began
    // COUNT=2 makes 29 March the last occurrence, so nothing else is due after the snoozed
    // reminder.
    MakeSeries("Wendlow/Appointments/series", Utc(2027, 3, 22, 8), "FREQ=WEEKLY;COUNT=2");
    fEnvironmentSet = { { "TZ", "Europe/Berlin" }, { "WENDLOW_NOW", std::to_string(occurrence - 900 - 3) } };
    auto server = StartServer();
    // Two seconds bring the reminder back while the appointment is still almost 15 minutes away,
    // so the title is expected to stay the same.
    auto service = StartService({ "--appointment-before", "15m", "--snooze", "2s" });
    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    EXPECT_EQ(shown->summary, "Appointment at 09:00");
    ASSERT_EQ(InvokeAction(shown->id, "snooze").status, 0);
    std::optional<Notification> again = NextNotification(*server);
    ASSERT_TRUE(again) << service->Describe();
    EXPECT_EQ(again->summary, "Appointment at 09:00");
    EXPECT_EQ(again->body, "Stand-up");
    EXPECT_FALSE(NextNotification(*server, kQuiet)) << "the series has ended";
}
