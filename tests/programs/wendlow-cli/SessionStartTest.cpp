/*
 * Runs the command line program with remind --enable and --disable and checks what it leaves
 * behind: an autostart entry, a user unit and the calls made to systemctl. A test that wants a
 * user manager calls FakeSystemd before Remind, because that also sets the runtime folder Remind
 * passes on. The quoting of the program's path is tested apart, by direct calls to SessionStart.
 */
#include "tests/lib/reminders/ServiceFixture.h"

#include "wendlow-cli/SessionStart.h"

namespace {

using namespace std::chrono_literals;

class SessionStartTest : public ServiceFixture {
protected:
    // A systemctl that notes its arguments and answers as told; a user manager's socket beside it.
    void FakeSystemd(int enableStatus)
    {
        MakeFolder("runtime");
        MakeFolder("runtime/systemd");
        MakeEmpty("runtime/systemd/private");
        // $1 is --user, so $2 is the command. Files named after $0 carry state between calls:
        // .calls gains a line per call, and .reloaded, made by daemon-reload, lets later enables
        // succeed. With enableStatus 1 the first enable exits 1, and one after daemon-reload exits
        // 0.
        std::string script = "#!/bin/sh\necho \"$*\" >> \"$0.calls\"\n"
                             "case \"$2\" in enable) [ -f \"$0.reloaded\" ] && exit 0; exit "
            + std::to_string(enableStatus) + ";; daemon-reload) : > \"$0.reloaded\";; esac\nexit 0\n";
        std::string path = PathOf("bin/systemctl");
        FILE* file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(script.c_str(), file);
        fclose(file);
        chmod(path.c_str(), 0755);
        fRuntime = PathOf("runtime");
    }

    TestProcess::Outcome Remind(const std::string& argument)
    {
        TestProcess::Options options;
        options.program = WENDLOW_CLI;
        options.arguments = { "remind", argument };
        options.environment = Environment();
        if (!fRuntime.empty())
            options.environment["XDG_RUNTIME_DIR"] = fRuntime;
        TestProcess run(options);
        return run.Finish();
    }

    std::string Autostart() const
    {
        return ReadFile(PathOf("config/autostart/wendlow-reminders.desktop")).value_or("");
    }
    std::vector<std::string> SystemctlCalls() const
    {
        return Lines(ReadFile(PathOf("bin/systemctl.calls")).value_or(""));
    }

    std::string fRuntime;
};

} // namespace

TEST(SessionStartExecTest, TheProgramIsQuotedForEachFormat)
{
    // A percent sign is doubled in both formats, since either would expand it. The desktop form is
    // quoted only where the path needs it, the unit form in every row. A quote in the path takes
    // two backslashes in a desktop file, whose value is unescaped once as a string and again as a
    // quoted argument, but one in a unit.
    struct Case {
        const char* program;
        const char* desktop;
        const char* unit;
    } cases[] = {
        { "/usr/bin/wendlow-cli", "/usr/bin/wendlow-cli remind", "\"/usr/bin/wendlow-cli\" remind" },
        { "/opt/my apps/wendlow-cli", "\"/opt/my apps/wendlow-cli\" remind", "\"/opt/my apps/wendlow-cli\" remind" },
        { "/opt/100%/cli", "/opt/100%%/cli remind", "\"/opt/100%%/cli\" remind" },
        { "/opt/$x/cli", "\"/opt/\\\\$x/cli\" remind", "\"/opt/$x/cli\" remind" },
        { "/opt/a\"b/cli", "\"/opt/a\\\\\"b/cli\" remind", "\"/opt/a\\\"b/cli\" remind" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SessionStart::DesktopExec(c.program), c.desktop) << c.program;
        EXPECT_EQ(SessionStart::UnitExec(c.program), c.unit) << c.program;
    }
}

TEST_F(SessionStartTest, WithoutSystemdTheAutostartEntryIsSwitchedOnAndOff)
{
    TestProcess::Outcome enabled = Remind("--enable");
    ASSERT_EQ(enabled.status, 0) << enabled.err;
    std::string entry = Autostart();
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string("\nExec=") + WENDLOW_CLI + " remind\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("Hidden=true"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("X-systemd-skip"), std::string::npos) << entry;
    EXPECT_NE(enabled.out.find("from the next session start on"), std::string::npos) << enabled.out;
    EXPECT_TRUE(SystemctlCalls().empty());

    TestProcess::Outcome disabled = Remind("--disable");
    ASSERT_EQ(disabled.status, 0) << disabled.err;
    // Switching off keeps the file, marked hidden: under the autostart rules such an entry also
    // masks a system-wide one of the same name, which deleting it would not.
    EXPECT_NE(Autostart().find("\nHidden=true\n"), std::string::npos) << Autostart();
    EXPECT_EQ(Autostart().find("Exec="), std::string::npos);
}

TEST_F(SessionStartTest, WithSystemdTheUserUnitIsEnabledAndTheAutostartEntryLeftToIt)
{
    FakeSystemd(0);
    TestProcess::Outcome enabled = Remind("--enable");
    ASSERT_EQ(enabled.status, 0) << enabled.err;
    EXPECT_EQ(SystemctlCalls(), std::vector<std::string> { "--user enable wendlow-reminders.service" });
    // This key makes systemd's autostart generator pass the entry over, so the unit and the entry
    // do not both start the reminders.
    EXPECT_NE(Autostart().find("\nX-systemd-skip=true\n"), std::string::npos) << Autostart();
    EXPECT_EQ(access(PathOf("config/systemd/user/wendlow-reminders.service").c_str(), F_OK), -1)
        << "the installed unit is used";

    TestProcess::Outcome disabled = Remind("--disable");
    ASSERT_EQ(disabled.status, 0) << disabled.err;
    // The log still holds the enable call from before, so only its last line is compared.
    EXPECT_EQ(SystemctlCalls().back(), "--user disable wendlow-reminders.service");
    EXPECT_NE(Autostart().find("\nHidden=true\n"), std::string::npos);
}

TEST_F(SessionStartTest, WithoutAnInstalledUnitOneOfTheUsersOwnIsWritten)
{
    FakeSystemd(1);
    TestProcess::Outcome enabled = Remind("--enable");
    ASSERT_EQ(enabled.status, 0) << enabled.err;
    // The manager has to reload before it can see a newly written unit, hence the second enable.
    // The outer parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(SystemctlCalls(),
        (std::vector<std::string> { "--user enable wendlow-reminders.service", "--user daemon-reload",
            "--user enable wendlow-reminders.service" }));
    std::string unit = ReadFile(PathOf("config/systemd/user/wendlow-reminders.service")).value_or("");
    EXPECT_NE(unit.find(std::string("\nExecStart=\"") + WENDLOW_CLI + "\" remind\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nWantedBy=graphical-session.target\n"), std::string::npos) << unit;
}
