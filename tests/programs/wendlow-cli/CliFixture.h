#pragma once

#include "tests/support/EntryFiles.h"
#include "tests/support/LocalTime.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"
#include "tests/support/Xattr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A fresh home and entries folder per case, and wendlow-cli run in it as a process: no display, no
// session bus, a fixed time zone, the entries folder given by WENDLOW_HOME unless a case says otherwise.
class CliFixture : public ::testing::Test {
protected:
    static constexpr const char* kZone = "Europe/Berlin";

    std::string Home() const { return fTemp.Path() + "/home"; }
    std::string Entries() const { return fTemp.Path() + "/entries"; }

    void SetUp() override
    {
        ASSERT_FALSE(fTemp.Path().empty());
        ASSERT_EQ(mkdir(Home().c_str(), 0700), 0);
        ASSERT_EQ(mkdir(Entries().c_str(), 0700), 0);
    }

    // A sanitizer build's options (suppressions, halting) reach the programs a case starts with a
    // cleared environment too.
    static void KeepSanitizerOptions(TestProcess::Options* options)
    {
        for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS" }) {
            if (const char* value = getenv(name))
                options->environment[name] = value;
        }
    }

    // What every program of the case is given besides the fixture's environment (a clock, say).
    std::map<std::string, std::optional<std::string>> fEnvironment;

    TestProcess::Outcome Run(const std::vector<std::string>& arguments,
        std::map<std::string, std::optional<std::string>> environment = {}, const std::string& directory = {})
    {
        TestProcess process(Options(arguments, environment, directory));
        return process.Finish();
    }

    // How Run starts wendlow-cli, for a case that runs several at once.
    TestProcess::Options Options(const std::vector<std::string>& arguments,
        const std::map<std::string, std::optional<std::string>>& environment = {}, const std::string& directory = {})
    {
        TestProcess::Options options;
        options.program = WENDLOW_CLI;
        options.arguments = arguments;
        options.directory = directory.empty() ? fTemp.Path() : directory;
        options.clearEnvironment = true;
        options.environment
            = { { "HOME", Home() }, { "WENDLOW_HOME", Entries() }, { "TZ", kZone }, { "PATH", "/usr/bin:/bin" },
                  { "XDG_DATA_HOME", Home() + "/.local/share" }, { "XDG_CONFIG_HOME", Home() + "/.config" } };
        // A clock the whole run was set to reaches the programs as it reaches the case.
        if (const char* now = getenv("WENDLOW_NOW"))
            options.environment["WENDLOW_NOW"] = now;
        for (const auto& [name, value] : fEnvironment)
            options.environment[name] = value;
        for (const auto& [name, value] : environment)
            options.environment[name] = value;
        KeepSanitizerOptions(&options);
        return options;
    }

    // Runs `new` and gives the path it printed; fails the case unless it worked.
    std::string New(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all = { "new" };
        all.insert(all.end(), arguments.begin(), arguments.end());
        TestProcess::Outcome outcome = Run(all);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::string path = outcome.out;
        if (!path.empty() && path.back() == '\n')
            path.pop_back();
        return path;
    }

    // Every attribute of a file, name to value, as the kernel has them.
    static std::map<std::string, std::string> Attributes(const std::string& path)
    {
        std::map<std::string, std::string> all;
        for (const std::string& name : ListXattrs(path))
            all[name] = GetXattr(path, name).value_or("");
        return all;
    }

    // A time in the fixture's zone, as mktime gives it.
    static time_t Local(int year, int month, int day, int hour, int minute, int second)
    {
        setenv("TZ", kZone, 1);
        tzset();
        return LocalTime(year, month, day, hour, minute, second);
    }

    // Makes an entry file by hand, as another program might have.
    void MakeTask(const std::string& path, const std::string& summary, int32_t priority, int16_t status,
        time_t deadline, const std::string& category = "", const std::string& description = "")
    {
        WriteEntryFile(path, "text/task",
            TaskAttributes({ .summary = summary,
                .description = description,
                .category = category,
                .priority = priority,
                .status = status,
                .deadline = deadline != 0 ? std::optional<int64_t>(deadline) : std::nullopt }));
    }

    void MakeAppointment(
        const std::string& path, const std::string& summary, time_t start, time_t end, const std::string& category = "")
    {
        AppointmentFields fields { .summary = summary, .description = "", .category = category };
        if (start != 0) {
            fields.start = start;
            fields.end = end;
        }
        WriteEntryFile(path, "text/appointment", AppointmentAttributes(fields));
    }

    static bool WriteFileForTest(const std::string& path, const std::string& content = "plain text\n")
    {
        FILE* file = fopen(path.c_str(), "w");
        if (file == nullptr)
            return false;
        const bool written = fwrite(content.data(), 1, content.size(), file) == content.size();
        return fclose(file) == 0 && written;
    }

    TempFolder fTemp;
};
