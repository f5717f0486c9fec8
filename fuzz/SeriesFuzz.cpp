// Reads arbitrary bytes as the series attributes of an appointment, as another program may have written
// them: the rule, the added, cancelled and changed occurrences and the zone, separated by NULs. Whatever
// they hold, the expansion ends within its step limit, and what it gives lies in the range asked, in time
// order.
#include "entries/Appointment.h"
#include "recurrence/Series.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool zoned = [] {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        return true;
    }();
    (void)zoned;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts(5);
    size_t part = 0;
    for (char c : input) {
        if (c == '\0' && part < parts.size() - 1)
            part++;
        else
            parts[part] += c;
    }
    Appointment appointment;
    const time_t start = 1803888000; // 2027-03-01 09:00 in Berlin
    appointment.SetStart(start);
    appointment.SetEnd(start + 900);
    SeriesFields fields;
    fields.rule = BString(parts[0]);
    fields.added = BString(parts[1]);
    fields.cancelled = BString(parts[2]);
    fields.changed = BString(parts[3]);
    fields.zone = BString(parts[4]);
    appointment.SetSeries(fields);

    Series series;
    std::string problem;
    if (!series.SetTo(appointment, &problem))
        return 0;
    const time_t from = start - 86400;
    const time_t to = start + 400 * 86400;
    std::vector<Occurrence> occurrences;
    if (series.Occurrences(from, to, 1000, &occurrences, &problem)) {
        if (occurrences.size() > 1000)
            abort();
        for (size_t i = 0; i < occurrences.size(); i++) {
            if (occurrences[i].start < from || occurrences[i].start >= to)
                abort();
            if (i > 0 && occurrences[i].start < occurrences[i - 1].start)
                abort();
        }
    }
    Occurrence next;
    if (series.Next(start + 200 * 86400, &next, &problem) && next.start < start + 200 * 86400) {
        fprintf(stderr, "next %lld original %lld\n", (long long)next.start, (long long)next.original);
        abort();
    }
    return 0;
}
