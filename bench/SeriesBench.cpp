// Expanding series against the floor of the same work: libical's iterator called directly over the
// same rule and range, without the wall-time conversions, the cancelled and changed occurrences and the
// step count that Series adds.

#include "entries/Appointment.h"
#include "recurrence/Series.h"

#include <libical/ical.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const time_t kFirst = 1803888000; // 2027-03-01 09:00 in Berlin
const time_t kYear = 365 * 86400;

Series Weekly(const char* rule)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    Appointment appointment;
    appointment.SetStart(kFirst);
    appointment.SetEnd(kFirst + 900);
    SeriesFields fields;
    fields.rule = rule;
    fields.cancelled = "20270324T080000Z";
    appointment.SetSeries(fields);
    Series series;
    std::string problem;
    if (!series.SetTo(appointment, &problem))
        abort();
    return series;
}

void BM_SeriesYearOfAWeeklyMeeting(benchmark::State& state)
{
    const Series series = Weekly("FREQ=WEEKLY;BYDAY=MO,WE");
    std::vector<Occurrence> occurrences;
    std::string problem;
    for (auto _ : state) {
        series.Occurrences(kFirst, kFirst + kYear, 100000, &occurrences, &problem);
        benchmark::DoNotOptimize(occurrences.data());
    }
}
BENCHMARK(BM_SeriesYearOfAWeeklyMeeting);

void BM_FloorYearOfAWeeklyMeeting(benchmark::State& state)
{
    icalrecurrencetype rule = icalrecurrencetype_from_string("FREQ=WEEKLY;BYDAY=MO,WE");
    const icaltimetype start = icaltime_from_string("20270301T090000");
    const icaltimetype end = icaltime_from_string("20280301T090000");
    for (auto _ : state) {
        icalrecur_iterator* iterator = icalrecur_iterator_new(rule, start);
        int count = 0;
        for (icaltimetype next = icalrecur_iterator_next(iterator);
             !icaltime_is_null_time(next) && icaltime_compare(next, end) < 0; next = icalrecur_iterator_next(iterator))
            count++;
        icalrecur_iterator_free(iterator);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_FloorYearOfAWeeklyMeeting);

// The next occurrence ten years on, of a series without COUNT (the iterator starts near the moment).
void BM_SeriesNextTenYearsOn(benchmark::State& state)
{
    const Series series = Weekly("FREQ=DAILY");
    Occurrence next;
    std::string problem;
    for (auto _ : state) {
        series.Next(kFirst + 10 * kYear, &next, &problem);
        benchmark::DoNotOptimize(next.start);
    }
}
BENCHMARK(BM_SeriesNextTenYearsOn);

} // namespace

BENCHMARK_MAIN();
