#include "CliFixture.h"

#include "registry/SettingsFile.h"
#include "tests/support/Files.h"
#include "tests/support/SessionBus.h"

#include <app/Message.h>

#include <chrono>
#include <thread>

// The registry from the command line: through a running instance on a private session bus, or, with
// none, in the settings file.
class CategoriesTest : public CliFixture {
protected:
    std::string SettingsPath() const { return Home() + "/.config/wendlow_settings"; }

    std::vector<std::string> FileCategories()
    {
        SettingsFile file(SettingsPath().c_str());
        BMessage settings;
        std::vector<std::string> names;
        if (file.Load(&settings) != B_OK)
            return names;
        BString name;
        for (int32 i = 0; settings.FindString("categories", i, &name) == B_OK; i++)
            names.push_back(name.Std());
        return names;
    }

    // What the instance itself holds, asked directly, without the tool's fallback to the file.
    std::optional<std::vector<std::string>> InstanceCategories()
    {
        TestProcess::Options options;
        options.program = WENDLOW_ASK;
        options.arguments = { "categories", "list" };
        options.environment = { { "DBUS_SESSION_BUS_ADDRESS", fBus.Address() } };
        TestProcess ask(options);
        const TestProcess::Outcome& outcome = ask.Finish();
        if (outcome.status != 0)
            return std::nullopt;
        std::vector<std::string> names;
        size_t begin = 0;
        while (begin < outcome.out.size()) {
            size_t end = outcome.out.find('\0', begin);
            names.push_back(outcome.out.substr(begin, end - begin));
            begin = end + 1;
        }
        if (names.empty())
            return std::nullopt;
        names.erase(names.begin()); // "unchanged"
        return names;
    }

    TestProcess::Outcome Categories(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all = { "categories" };
        all.insert(all.end(), arguments.begin(), arguments.end());
        return Run(all, { { "DBUS_SESSION_BUS_ADDRESS", fBus.Running() ? fBus.Address() : "unix:path=/nonexistent" } });
    }

    // A real instance with an entry window open, serving on the private bus once this returns true.
    // The entry is unchanged, so the window lets the instance end without asking.
    bool StartInstance()
    {
        const std::string entry = Entries() + "/open";
        MakeTask(entry, "Open", 1, 0, 0);
        TestProcess::Options options;
        options.program = WENDLOW_PROGRAM;
        options.arguments = { "--open", entry };
        options.directory = Entries();
        options.clearEnvironment = true;
        options.environment = { { "HOME", Home() }, { "XDG_CONFIG_HOME", Home() + "/.config" },
            { "DBUS_SESSION_BUS_ADDRESS", fBus.Address() }, { "QT_QPA_PLATFORM", "offscreen" },
            { "XDG_RUNTIME_DIR", fTemp.Path() }, { "PATH", "/usr/bin:/bin" }, { "TZ", kZone } };
        KeepSanitizerOptions(&options);
        fInstance = std::make_unique<TestProcess>(options);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!fInstance->Running())
                return false;
            if (InstanceCategories())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    SessionBus fBus;
    std::unique_ptr<TestProcess> fInstance;
};

TEST_F(CategoriesTest, WithoutAnInstanceTheSettingsFileChangesAndKeepsOtherFields)
{
    // Another part of the program keeps a field of its own in the file.
    ASSERT_EQ(mkdir((Home() + "/.config").c_str(), 0700), 0);
    SettingsFile file(SettingsPath().c_str());
    ASSERT_EQ(file.Update([](BMessage* settings) {
        settings->AddString("categories", "Home");
        return settings->AddString("window_frame", "10 10 300 200");
    }),
        B_OK);

    for (bool bus : { false, true }) {
        SCOPED_TRACE(bus ? "a session bus without an instance" : "no session bus");
        if (bus) {
            ASSERT_TRUE(fBus.Start()) << fBus.Problem();
        }
        EXPECT_EQ(Categories({ "add", "Work" }).status, 0);
        EXPECT_EQ(Categories({ "add", "Home" }).status, 0); // held already: nothing changes
        EXPECT_EQ(Categories({ "add", "work" }).status, 0); // case matters
        EXPECT_EQ(FileCategories(), (std::vector<std::string> { "Home", "Work", "work" }));
        TestProcess::Outcome listed = Categories({});
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out, "Home\nWork\nwork\n");
        EXPECT_EQ(Categories({ "delete", "Work" }).status, 0);
        EXPECT_EQ(Categories({ "delete", "work" }).status, 0);
        TestProcess::Outcome missing = Categories({ "delete", "Nowhere" });
        EXPECT_EQ(missing.status, 1);
        EXPECT_NE(missing.err.find("Nowhere"), std::string::npos) << missing.err;
        EXPECT_EQ(FileCategories(), std::vector<std::string> { "Home" });
    }
    SettingsFile again(SettingsPath().c_str());
    BMessage settings;
    ASSERT_EQ(again.Load(&settings), B_OK);
    BString frame;
    EXPECT_EQ(settings.FindString("window_frame", &frame), B_OK);
    EXPECT_EQ(frame, "10 10 300 200");

    TestProcess::Outcome json = Categories({ "--json" });
    EXPECT_EQ(json.out, "[\"Home\"]\n");
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>> {
             { "add" }, { "add", "" }, { "add", "a\nb" }, { "rename", "A" }, { "add", "A", "B" } }) {
        TestProcess::Outcome outcome = Categories(bad);
        EXPECT_EQ(outcome.status, 1) << bad[0];
        EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
    }
    EXPECT_EQ(FileCategories(), std::vector<std::string> { "Home" });
}

TEST_F(CategoriesTest, ARunningInstanceIsAskedAndItsEndKeepsTheChange)
{
    ASSERT_TRUE(fBus.Start()) << fBus.Problem();
    ASSERT_EQ(Categories({ "add", "Home" }).status, 0);
    ASSERT_TRUE(StartInstance()) << fInstance->Describe();

    TestProcess::Outcome added = Categories({ "add", "Work" });
    ASSERT_EQ(added.status, 0) << added.err;
    // The instance holds it itself: had the file alone been changed, it would not know.
    EXPECT_EQ(InstanceCategories(), (std::vector<std::string> { "Home", "Work" }));
    EXPECT_EQ(Categories({ "delete", "Home" }).status, 0);
    EXPECT_EQ(InstanceCategories(), std::vector<std::string> { "Work" });
    TestProcess::Outcome listed = Categories({});
    EXPECT_EQ(listed.out, "Work\n");
    // A saved entry's category joins the registry, as the editor windows' saves do.
    TestProcess::Outcome made
        = Run({ "new", "task", "category=Errands" }, { { "DBUS_SESSION_BUS_ADDRESS", fBus.Address() } });
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(InstanceCategories(), (std::vector<std::string> { "Work", "Errands" }));

    // The instance ends as the desktop ends it; what it saves then must not undo the changes.
    EXPECT_EQ(fInstance->Stop(), 0) << fInstance->Describe();
    EXPECT_EQ(FileCategories(), (std::vector<std::string> { "Work", "Errands" }));
    EXPECT_EQ(Categories({}).out, "Work\nErrands\n");
}
