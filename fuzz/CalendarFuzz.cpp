// Reads arbitrary bytes as a calendar file, as an import does: the checks, libical and the mapping of every
// component. What is accepted is written into a scratch entries folder, exported, and the export imported
// again: it must be accepted and find every entry by its UID.
#include "icalendar/CalendarExport.h"
#include "icalendar/CalendarImport.h"

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

// An entries folder of this process, emptied before each input.
const std::string& Scratch()
{
    static const std::string folder = [] {
        const char* tmp = getenv("TMPDIR");
        std::string name = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/wendlow-fuzz-XXXXXX";
        if (mkdtemp(name.data()) == nullptr)
            abort();
        return name;
    }();
    return folder;
}

void Empty(const std::string& folder)
{
    for (const char* kind : { "/Tasks", "/Appointments" }) {
        const std::string path = folder + kind;
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    unlink((path + "/" + name).c_str());
            }
            closedir(dir);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CalendarImport import(Scratch());
    std::string error;
    const bool accepted = import.Add("fuzz.ics", std::string(reinterpret_cast<const char*>(data), size), &error);
    if (accepted != error.empty())
        abort();
    if (!accepted)
        return 0;

    Empty(Scratch());
    ImportReport report;
    import.Apply(&report);
    std::vector<entry_ref> refs = CalendarExport::EntriesOf(Scratch().c_str(), CalendarItem::Kind::kTask);
    for (const entry_ref& ref : CalendarExport::EntriesOf(Scratch().c_str(), CalendarItem::Kind::kAppointment))
        refs.push_back(ref);
    if (refs.size() != static_cast<size_t>(report.Count(ImportReport::Outcome::kMade)))
        abort();
    std::string text;
    std::vector<CalendarExport::Problem> problems;
    CalendarExport::Export(refs, &text, &problems);

    CalendarImport again(Scratch());
    if (!again.Add("export.ics", text, &error))
        abort();
    ImportReport second;
    again.Apply(&second);
    if (second.Count(ImportReport::Outcome::kMade) != 0)
        abort();
    return 0;
}
