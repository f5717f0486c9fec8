#pragma once

#include "tests/lib/catalog/CatalogFixture.h"
#include "tests/support/Files.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>
#include <kernel/OS.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// One call of the test notification server (tests/support/FakeNotificationServer.cpp).
struct Notification {
    uint32_t id = 0;
    std::string app;
    std::string summary;
    std::string body;
    std::string actions;
    std::string desktopEntry;
    int timeout = 0;
    long long receivedMs = 0;
};

// A private session bus, the test notification server on it, and the reminder service (wendlow-cli
// remind) for an entries folder of the case's own, with home, settings,
// state and PATH of the case's own too; its PATH starts with a `wendlow` that notes its arguments.
class ServiceFixture : public CatalogFixture {
protected:
    static constexpr std::chrono::milliseconds kQuiet { 2500 };

    void SetUp() override
    {
        if (!fBus.Start())
            GTEST_SKIP() << fBus.Problem();
        for (const char* name :
            { "home", "config", "state", "data", "bin", "Wendlow", "Wendlow/Tasks", "Wendlow/Appointments" })
            MakeFolder(name);
        char resolved[PATH_MAX];
        ASSERT_NE(realpath(PathOf("Wendlow").c_str(), resolved), nullptr);
        fEntries = resolved;
        // Each run notes its arguments, one a line, in a file of its own.
        std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.run.$$\"\n"
                             "mv \"$0.run.$$\" \"$0.args.$$\"\n";
        std::string fake = PathOf("bin/wendlow");
        FILE* file = fopen(fake.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(script.c_str(), file);
        fclose(file);
        chmod(fake.c_str(), 0755);
    }

    std::map<std::string, std::optional<std::string>> Environment() const
    {
        const char* path = getenv("PATH");
        std::map<std::string, std::optional<std::string>> environment = {
            { "DBUS_SESSION_BUS_ADDRESS", fBus.Address() },
            { "HOME", PathOf("home") },
            { "XDG_CONFIG_HOME", PathOf("config") },
            { "XDG_STATE_HOME", PathOf("state") },
            { "XDG_DATA_HOME", PathOf("data") },
            { "XDG_RUNTIME_DIR", std::nullopt },
            { "PATH", PathOf("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin") },
            { "TZ", "UTC" },
            { "DISPLAY", std::nullopt },
            { "WAYLAND_DISPLAY", std::nullopt },
        };
        for (const auto& [name, value] : fEnvironmentSet)
            environment[name] = value;
        return environment;
    }

    std::unique_ptr<TestProcess> StartServer(const std::vector<std::string>& arguments = {})
    {
        TestProcess::Options options;
        options.program = FAKE_NOTIFICATION_SERVER;
        options.arguments = arguments;
        options.environment = Environment();
        auto server = std::make_unique<TestProcess>(options);
        std::optional<std::string> ready = server->ReadLine(std::chrono::seconds(20));
        EXPECT_EQ(ready.value_or("(nothing)"), "ready") << server->Describe();
        return server;
    }

    // The service, once it has read the folder and written its state (the state file is there).
    std::unique_ptr<TestProcess> StartService(const std::vector<std::string>& arguments = {}, bool waitReady = true)
    {
        std::string state = StateFile();
        if (waitReady && !state.empty())
            unlink(state.c_str());
        TestProcess::Options options;
        options.program = WENDLOW_CLI;
        options.arguments = { "--folder", fEntries, "remind" };
        for (const std::string& argument : arguments)
            options.arguments.push_back(argument);
        options.environment = Environment();
        auto service = std::make_unique<TestProcess>(options);
        if (waitReady) {
            for (int i = 0; i < 400 && StateFile().empty() && service->Running(); i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            EXPECT_FALSE(StateFile().empty()) << "no state written: " << service->Describe();
        }
        return service;
    }

    // The service's state file, empty while there is none.
    std::string StateFile() const
    {
        std::optional<std::vector<std::string>> names = ListFolder(PathOf("state/wendlow"));
        if (names) {
            for (const std::string& name : *names) {
                if (name.rfind("reminders-", 0) == 0 && name.find('.') == std::string::npos)
                    return PathOf("state/wendlow/" + name);
            }
        }
        return std::string();
    }

    static std::string Unescape(const std::string& field)
    {
        std::string text;
        for (size_t i = 0; i < field.size(); i++) {
            if (field[i] == '\\' && i + 1 < field.size()) {
                char next = field[++i];
                text += next == 't' ? '\t' : next == 'n' ? '\n' : next;
            } else {
                text += field[i];
            }
        }
        return text;
    }

    // The server's next line of the kind given, the others skipped (and kept in fServerLines).
    std::optional<std::vector<std::string>> NextLine(
        TestProcess& server, const std::string& kind, std::chrono::milliseconds timeout)
    {
        auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            std::optional<std::string> line = server.ReadLine(left);
            if (!line)
                return std::nullopt;
            fServerLines.push_back(*line);
            std::vector<std::string> fields;
            for (size_t start = 0;;) {
                size_t tab = line->find('\t', start);
                fields.push_back(line->substr(start, tab == std::string::npos ? std::string::npos : tab - start));
                if (tab == std::string::npos)
                    break;
                start = tab + 1;
            }
            if (fields[0] == kind)
                return fields;
        }
    }

    std::optional<Notification> NextNotification(
        TestProcess& server, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::optional<std::vector<std::string>> fields = NextLine(server, "notify", timeout);
        if (!fields || fields->size() < 9)
            return std::nullopt;
        Notification notification;
        notification.id = static_cast<uint32_t>(std::stoul((*fields)[1]));
        notification.app = Unescape((*fields)[2]);
        notification.summary = Unescape((*fields)[3]);
        notification.body = Unescape((*fields)[4]);
        notification.actions = (*fields)[5];
        notification.desktopEntry = Unescape((*fields)[6]);
        notification.timeout = std::stoi((*fields)[7]);
        notification.receivedMs = std::stoll((*fields)[8]);
        return notification;
    }

    // Runs a program of the system (setfattr, dbus-send) on the case's bus, and waits for it.
    TestProcess::Outcome RunTool(const std::string& program, const std::vector<std::string>& arguments)
    {
        TestProcess::Options options;
        options.program = program;
        options.arguments = arguments;
        options.environment = Environment();
        TestProcess tool(options);
        return tool.Finish();
    }

    TestProcess::Outcome InvokeAction(uint32_t id, const std::string& action)
    {
        return RunTool("dbus-send",
            { "--session", "--print-reply", "--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                "org.wendlow.TestNotifications.InvokeAction", "uint32:" + std::to_string(id), "string:" + action });
    }

    // The arguments of each run of the fake wendlow, sorted, once there have been count runs.
    std::optional<std::vector<std::vector<std::string>>> OpenedWith(std::chrono::milliseconds timeout, size_t count = 1)
    {
        auto until = std::chrono::steady_clock::now() + timeout;
        std::vector<std::vector<std::string>> runs;
        do {
            runs.clear();
            for (const std::string& name : ListFolder(PathOf("bin")).value_or(std::vector<std::string>())) {
                if (name.rfind("wendlow.args.", 0) == 0)
                    runs.push_back(Lines(ReadFile(PathOf("bin/" + name)).value_or("")));
            }
            if (runs.size() >= count) {
                std::sort(runs.begin(), runs.end());
                return runs;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < until);
        return std::nullopt;
    }

    std::string Entry(const std::string& relative) const { return fEntries + "/" + relative; }
    static int32_t Now() { return static_cast<int32_t>(real_time_clock()); }
    // A moment of the programs' clock (WENDLOW_NOW may shift it) on the system's, in milliseconds, as
    // the notification server stamps what it receives.
    static long long SystemMs(time_t moment)
    {
        // Both clocks read within one of the system's seconds.
        long long system = 0;
        long long ours = 0;
        do {
            system = time(nullptr);
            ours = real_time_clock();
        } while (time(nullptr) != system);
        return (static_cast<long long>(moment) - (ours - system)) * 1000;
    }

    SessionBus fBus;
    std::string fEntries;
    std::vector<std::string> fServerLines;
    // Set for the service and the tools over the fixture's own (TZ, WENDLOW_NOW).
    std::map<std::string, std::optional<std::string>> fEnvironmentSet;
};
