// Reads arbitrary bytes as a calendar file, as an import does before it writes anything: the checks, libical
// and the mapping of every component. Whatever is accepted must map without a crash; nothing is written.
#include "icalendar/CalendarImport.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An entries folder that is never made: Apply is not called.
    CalendarImport import("/nonexistent/wendlow-fuzz");
    std::string error;
    const bool accepted = import.Add("fuzz.ics", std::string(reinterpret_cast<const char*>(data), size), &error);
    if (accepted != error.empty())
        abort();
    return 0;
}
