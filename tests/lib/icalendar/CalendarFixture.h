#pragma once

#include "entries/Appointment.h"
#include "entries/Task.h"
#include "icalendar/CalendarExport.h"
#include "icalendar/CalendarImport.h"
#include "icalendar/EntryIndex.h"
#include "tests/support/Files.h"
#include "tests/support/LocalTime.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Xattr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

// Each case works in a fresh entries folder, its working directory, with local time in Berlin.
class CalendarFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fFolder.Path().empty());
        fCwd.emplace(fFolder.Path());
    }
    void TearDown() override { fCwd.reset(); }

    // Imports text as one file into folder (the case's by default); false (with the error in fError) when
    // the file is refused.
    bool Import(const std::string& text, ImportReport* report, const std::string& name = "calendar.ics",
        const std::string& folder = std::string())
    {
        CalendarImport import(folder.empty() ? fFolder.Path() : folder);
        fError.clear();
        if (!import.Add(name, text, &fError))
            return false;
        import.Apply(report);
        return true;
    }

    // Every entry of both kinds in an entries folder.
    static std::vector<entry_ref> AllEntries(const std::string& folder)
    {
        std::vector<entry_ref> refs = CalendarExport::EntriesOf(folder.c_str(), CalendarItem::Kind::kTask);
        for (const entry_ref& ref : CalendarExport::EntriesOf(folder.c_str(), CalendarItem::Kind::kAppointment))
            refs.push_back(ref);
        return refs;
    }

    std::string ExportAll(const std::string& folder = std::string())
    {
        std::string text;
        std::vector<CalendarExport::Problem> problems;
        CalendarExport::Export(AllEntries(folder.empty() ? fFolder.Path() : folder), &text, &problems);
        for (const CalendarExport::Problem& problem : problems)
            ADD_FAILURE() << problem.ref.Path().String() << ": " << problem.message;
        return text;
    }

    // Every attribute of a file as the kernel has it, by name.
    static std::map<std::string, std::string> Attributes(const std::string& path)
    {
        std::map<std::string, std::string> values;
        for (const std::string& name : ListXattrs(path))
            values[name] = GetXattr(path, name).value_or("?");
        return values;
    }

    // Every file below the folder with its attributes: what "left as it was" compares.
    std::map<std::string, std::map<std::string, std::string>> Snapshot(const std::string& top = std::string()) const
    {
        const std::string base = top.empty() ? fFolder.Path() : top;
        std::map<std::string, std::map<std::string, std::string>> files;
        for (const char* folder : { "Tasks", "Appointments" }) {
            files[folder];
            DIR* dir = opendir((base + "/" + folder).c_str());
            if (dir == nullptr)
                continue;
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..")
                    files[std::string(folder) + "/" + name] = Attributes(base + "/" + folder + "/" + name);
            }
            closedir(dir);
        }
        return files;
    }

    static std::string Fixture(const std::string& name)
    {
        std::optional<std::string> text = ReadFile(std::string(FIXTURES_DIR) + "/" + name);
        EXPECT_TRUE(text.has_value()) << name;
        return text.value_or("");
    }

    TempFolder fFolder;
    std::optional<WorkingDirectory> fCwd;
    ScopedTimeZone fZone { "Europe/Berlin" };
    std::string fError;
};
