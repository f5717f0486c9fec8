// Exporting and importing 10,000 entries, against libical serialising and parsing the same calendar alone,
// and against that with the floor of the file work (the same attributes read, or written into new files,
// in C), in the same run. Works in the current directory, which it fills with entries folders.
#include "entries/Appointment.h"
#include "entries/Task.h"
#include "icalendar/CalendarExport.h"
#include "icalendar/CalendarImport.h"

#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// A count and rounds on the command line are for profiling a smaller run.
int kEntries = 10000;
// The number of measured rounds. Round 0 comes on top of them in main, so 5 means six passes, of
// which the last five enter the medians.
int kRounds = 5;

// Runs the work once, synchronously, and returns its wall time. The steady clock keeps a change of
// the system time during a run out of the figure.
double Milliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so the caller's series keeps its round order. An even count yields the upper of
// the two middle values: of four, index 2, the third smallest. The series must not be empty, which
// the lower bound of 1 on kRounds ensures.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Half tasks, half appointments, with texts of the lengths people write.
bool MakeEntries()
{
    // mkdir fails on a folder that already exists, so a second run in the same directory stops
    // here instead of mixing its entries with older ones.
    if (mkdir("source", 0755) != 0 || chdir("source") != 0 || mkdir("Tasks", 0755) != 0
        || mkdir("Appointments", 0755) != 0)
        return false;
    const time_t base = 1767225600; // 2026-01-01
    for (int i = 0; i < kEntries; i++) {
        const std::string number = std::to_string(i);
        // Even numbers become tasks and odd ones appointments, so an odd kEntries gives one task
        // more than appointments.
        if (i % 2 == 0) {
            Task task;
            task.SetSummary(("Call supplier about order " + number).c_str());
            task.SetDescription(
                ("Ask for the delivery date, the invoice and the contact person, item " + number).c_str());
            task.SetCategory(i % 3 == 0 ? "Work" : "Home");
            task.SetPriority(static_cast<uint32>(1 + i % 3));
            task.SetStatus(static_cast<uint16>(i % 101));
            // Entries lie one hour apart by number. Number 3, for instance, is an appointment from
            // 03:00 to 03:30 UTC on the first day.
            task.SetDeadline(base + i * 3600);
            if (!task.Save())
                return false;
        } else {
            Appointment appointment;
            appointment.SetSummary(("Meeting " + number).c_str());
            appointment.SetDescription("Room 4, second floor");
            appointment.SetCategory("Work");
            appointment.SetStart(base + i * 3600);
            appointment.SetEnd(base + i * 3600 + 1800);
            if (!appointment.Save())
                return false;
        }
    }
    // The folder names main uses afterwards are relative to the directory the program started in,
    // so the way back is part of succeeding.
    return chdir("..") == 0;
}

// The floor of reading: open, every attribute read into a buffer, close, in C.
double ReadAttributesInC(const std::vector<entry_ref>& refs)
{
    // The paths are built before the clock starts, so that only the file system calls and the walk
    // over the names are timed.
    std::vector<std::string> paths;
    for (const entry_ref& ref : refs)
        paths.push_back(ref.Path().Std());
    char names[4096];
    char value[65536];
    size_t bytes = 0;
    const double ms = Milliseconds([&] {
        for (const std::string& path : paths) {
            int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            ssize_t length = flistxattr(fd, names, sizeof(names));
            // The list holds NUL-terminated names back to back, so each step is the name's length
            // plus one: "user.a" and "user.b" make 14 bytes, read at 0 and 7. A failed listing
            // returns -1 and the loop does not run.
            for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
                ssize_t got = fgetxattr(fd, names + at, value, sizeof(value));
                if (got > 0)
                    bytes += static_cast<size_t>(got);
            }
            // Nothing reads info; the call is here for the time it takes, which counts towards the
            // floor.
            struct stat info;
            fstat(fd, &info);
            close(fd);
        }
    });
    // Zero stands for a run in which no attribute value was read at all.
    return bytes > 0 ? ms : 0;
}

// The floor of writing: each file of a folder made again in another, with the same attributes, in C.
double WriteAttributesInC(const std::vector<entry_ref>& refs, const std::string& folder)
{
    struct File {
        std::string path;
        std::vector<std::pair<std::string, std::string>> values;
    };
    // Everything to be written is first collected in memory, so that reading the source stays out
    // of the time for writing.
    std::vector<File> files;
    char names[4096];
    char value[65536];
    for (const entry_ref& ref : refs) {
        File file { folder + "/" + ref.name.Std(), {} };
        const std::string path = ref.Path().Std();
        ssize_t length = llistxattr(path.c_str(), names, sizeof(names));
        for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
            ssize_t got = lgetxattr(path.c_str(), names + at, value, sizeof(value));
            // An attribute with an empty value is kept too, since the copy should carry the same
            // set; only a failed read (-1) is dropped.
            if (got >= 0)
                file.values.emplace_back(names + at, std::string(value, static_cast<size_t>(got)));
        }
        files.push_back(std::move(file));
    }
    // Making the folder is not timed. It must be new, so each round passes a name of its own, and
    // 0 is returned if it cannot be made.
    if (mkdir(folder.c_str(), 0755) != 0)
        return 0;
    return Milliseconds([&] {
        for (const File& file : files) {
            int fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            for (const auto& [name, data] : file.values)
                fsetxattr(fd, name.c_str(), data.data(), data.size(), 0);
            close(fd);
        }
    });
}

// Tasks come first, then appointments. main compares exported texts byte by byte, so this order
// has to stay the same from call to call.
std::vector<entry_ref> AllOf(const char* folder)
{
    std::vector<entry_ref> refs = CalendarExport::EntriesOf(folder, CalendarItem::Kind::kTask);
    for (const entry_ref& ref : CalendarExport::EntriesOf(folder, CalendarItem::Kind::kAppointment))
        refs.push_back(ref);
    return refs;
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for a word that is no number, which becomes 1 here. At least one round is
    // needed for the medians to have a value.
    if (argc > 1)
        kEntries = std::max(1, atoi(argv[1]));
    if (argc > 2)
        kRounds = std::max(1, atoi(argv[2]));
    if (!MakeEntries()) {
        perror("calendar_bench: making the entries");
        return 1;
    }

    // The first export gives every entry its UID; the rounds export the entries as they then are.
    std::string text;
    std::vector<CalendarExport::Problem> problems;
    // This text is the reference for the whole run: later exports must equal it, libical parses
    // it, and the imports read it.
    CalendarExport::Export(AllOf("source"), &text, &problems);
    if (!problems.empty()) {
        fprintf(stderr, "calendar_bench: %s: %s\n", problems[0].ref.Path().String(), problems[0].message.c_str());
        return 1;
    }

    std::vector<double> exports, serialise, imports, parse, reimports, reads, writes;
    for (int round = 0; round <= kRounds; round++) {
        std::string again;
        const double exported = Milliseconds([&] {
            // The folder listing in AllOf runs inside the timed work, so it is part of the
            // export's figure.
            std::vector<CalendarExport::Problem> none;
            CalendarExport::Export(AllOf("source"), &again, &none);
        });
        if (again != text) {
            fprintf(stderr, "calendar_bench: a second export differs from the first\n");
            return 1;
        }

        icalcomponent* calendar = nullptr;
        const double parsed = Milliseconds([&] { calendar = icalparser_parse_string(text.c_str()); });
        size_t length = 0;
        // The buffer from the _r variant belongs to the caller and goes back through libical's own
        // function. Measuring its length and freeing it are within the time; freeing the component
        // is not.
        const double serialised = Milliseconds([&] {
            char* written = icalcomponent_as_ical_string_r(calendar);
            length = strlen(written);
            icalmemory_free_buffer(written);
        });
        icalcomponent_free(calendar);

        // The import and the floor's writes take turns going first: a file system busy with the
        // 10,000 files just made is slower for whichever comes next.
        const std::string floorFolder = "floor-" + std::to_string(round);
        double written = 0;
        if (round % 2 == 1)
            written = WriteAttributesInC(AllOf("source"), floorFolder);

        // A new folder each round, so that the import has to make every entry; one left from an
        // earlier round would not count as made.
        const std::string folder = "import-" + std::to_string(round);
        ImportReport report;
        std::string error;
        const double imported = Milliseconds([&] {
            CalendarImport import(folder);
            // If Add fails, Apply is skipped and the report stays empty, so the count check below
            // ends the run and prints the error.
            if (!import.Add("bench.ics", text, &error))
                return;
            import.Apply(&report);
        });
        if (report.Count(ImportReport::Outcome::kMade) != kEntries) {
            fprintf(stderr, "calendar_bench: the import made %d entries of %d (%s)\n",
                report.Count(ImportReport::Outcome::kMade), kEntries, error.c_str());
            return 1;
        }
        // The same text goes into the folder just filled, through a new CalendarImport, so that
        // what it finds there comes from the files and not from the first import's object.
        ImportReport same;
        const double reimported = Milliseconds([&] {
            CalendarImport import(folder);
            if (import.Add("bench.ics", text, &error))
                import.Apply(&same);
        });
        if (same.Count(ImportReport::Outcome::kUnchanged) != kEntries) {
            fprintf(stderr, "calendar_bench: importing again left %d of %d entries unchanged\n",
                same.Count(ImportReport::Outcome::kUnchanged), kEntries);
            return 1;
        }

        // AllOf is evaluated before the function starts its clock, so listing the folder is not in
        // this floor, unlike in the export's time.
        const double read = ReadAttributesInC(AllOf("source"));
        if (round % 2 == 0)
            written = WriteAttributesInC(AllOf("source"), floorFolder);

        printf("  round %d: export %.1f ms, libical serialising %.1f ms (%zu bytes), reading the attributes in C %.1f "
               "ms; import %.1f ms, again %.1f ms, libical parsing %.1f ms, writing the files in C %.1f ms\n",
            round, exported, serialised, length, read, imported, reimported, parsed, written);
        if (round == 0)
            continue; // warm-up
        exports.push_back(exported);
        serialise.push_back(serialised);
        imports.push_back(imported);
        reimports.push_back(reimported);
        parse.push_back(parsed);
        reads.push_back(read);
        writes.push_back(written);
    }

    // Each series gets its own median, so the ratios below are ratios of medians, and two figures
    // on one line may come from different rounds.
    const double exportMs = Median(exports);
    const double serialiseMs = Median(serialise);
    const double importMs = Median(imports);
    const double parseMs = Median(parse);
    const double reimportMs = Median(reimports);
    const double readMs = Median(reads);
    const double writeMs = Median(writes);
    // The second ratio adds the file work to libical's share: an export of 300 ms against 100 ms
    // serialising and 50 ms reading gives 3.00 and then 2.00.
    printf("calendar export of %d entries: %.1f ms; libical serialising the same calendar alone %.1f ms, ratio %.2f; "
           "with the floor of reading the files' attributes in C (%.1f ms) %.1f ms, ratio %.2f\n",
        kEntries, exportMs, serialiseMs, exportMs / serialiseMs, readMs, serialiseMs + readMs,
        exportMs / (serialiseMs + readMs));
    printf("calendar import of %d entries into an empty folder: %.1f ms; libical parsing the same calendar alone %.1f "
           "ms, ratio %.2f; with the floor of making the files with their attributes in C (%.1f ms) %.1f ms, ratio "
           "%.2f\n",
        kEntries, importMs, parseMs, importMs / parseMs, writeMs, parseMs + writeMs, importMs / (parseMs + writeMs));
    // The floor here is reading rather than writing, since every round has checked that the second
    // import left all entries unchanged.
    printf("calendar import again, every entry unchanged: %.1f ms; libical parsing with the floor of reading the "
           "attributes in C %.1f ms, ratio %.2f\n",
        reimportMs, parseMs + readMs, reimportMs / (parseMs + readMs));
    return 0;
}
