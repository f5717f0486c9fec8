/*
 * Lists what falls due or takes place in a span of local time. RunAgenda turns the options into a
 * half-open range, from included and to excluded, scans the entries folder into rows, and lets the
 * filter for a row's kind decide whether it stays. A single entry is tested against the range by
 * its own time, while a recurring one has its file loaded and expanded into occurrences. Both
 * become AgendaItems, which are sorted and handed to AgendaPrinter. A bad argument ends the
 * command before the scan; a series that fails is reported and the others are still printed.
 */
#include "wendlow-cli/AgendaPrinter.h"
#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/Commands.h"
#include "wendlow-cli/DateText.h"
#include "wendlow-cli/SeriesFile.h"

#include "catalog/EntryFilter.h"
#include "catalog/EntryScanner.h"
#include "schema/EntryFormat.h"

#include <kernel/OS.h>
#include <storage/Node.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace {

// The agenda row in CommandTable.cpp carries the same text, so a new option goes into both and
// into the Parse call below.
const char* const kUsage = "agenda [--from DATE] [--to DATE | --days N] [--category NAME] [--search TEXT] [--json]";

// The most occurrences one entry gives an agenda: a rule that gives more in the range is cut there.
const size_t kMostOccurrences = 100000;

// The start of the local day that is days after the one of when.
time_t DayStart(time_t when, int days)
{
    // The day moves in calendar fields, not by adding 86400 seconds, because a day with a clock
    // change is longer or shorter. mktime carries an overflowing day into the next month: 30
    // January plus 8 is day 38, which becomes 7 February. With tm_isdst at -1 it works out
    // daylight saving for the new date instead of keeping that of when.
    struct tm local = {};
    localtime_r(&when, &local);
    local.tm_mday += days;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return mktime(&local);
}

} // namespace

int RunAgenda(CliContext& context, const std::vector<std::string>& argumentList)
{
    Arguments arguments;
    if (!arguments.Parse(argumentList,
            { CliContext::kFolderOption, { "from", true }, { "to", true }, { "days", true }, { "category", true },
                { "search", true }, { "json", false } }))
        return context.UsageError(arguments.Problem(), kUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;
    if (!arguments.Positional().empty())
        return context.UsageError(arguments.Positional().front() + ": agenda takes no FILE", kUsage);
    if (arguments.Has("to") && arguments.Has("days"))
        return context.UserError("--to and --days: one of them");

    // The clock is read once, so both dates and both filters are judged against the same moment.
    const time_t now = real_time_clock();
    time_t from = DayStart(now, 0);
    if (arguments.Has("from")) {
        const std::string value = arguments.Value("from");
        if (DateText::Parse(value.c_str(), DateText::START_OF_DAY, now, &from) != DateText::PARSED)
            return context.UserError("--from: " + value + " is no date");
    }
    // Today and the next 7 days, unless told otherwise.
    time_t to = DayStart(from, 8);
    if (arguments.Has("days")) {
        const std::string value = arguments.Value("days");
        // Length and digits are checked before atoi, which reports no errors itself. Five digits
        // at most keep the number within an int; "0" is refused and "007" counts as 7.
        if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos
            || atoi(value.c_str()) < 1)
            return context.UserError("--days: " + value + " is not a number of days from 1 to 99999");
        to = DayStart(from, atoi(value.c_str()));
    }
    if (arguments.Has("to")) {
        // A day alone takes in all of it; a moment ends the range there.
        const std::string value = arguments.Value("to");
        time_t start = 0;
        time_t end = 0;
        // The text is parsed once for each end of a day, and equal results mean that it named a
        // moment. Otherwise end is the last second that belongs to the range, and one more makes
        // it exclusive: 23:59:59 becomes the next midnight.
        if (DateText::Parse(value.c_str(), DateText::START_OF_DAY, now, &start) != DateText::PARSED
            || DateText::Parse(value.c_str(), DateText::END_OF_DAY, now, &end) != DateText::PARSED)
            return context.UserError("--to: " + value + " is no date");
        to = start == end ? start : end + 1;
    }
    if (to <= from)
        return context.UserError("--to: the range ends before it begins");

    if (context.Folder().empty())
        return context.UserError("no entries folder: give --folder DIR or set WENDLOW_HOME");
    struct stat info;
    if (stat(context.Folder().c_str(), &info) != 0)
        return context.UserError(context.Folder() + ": " + strerror(errno));
    std::vector<EntryRow> rows;
    ScanSummary summary;
    ScanOptions options;
    // Fields the agenda doesn't print are left out of the scan; descriptions come in only when
    // there is a search to match them.
    options.skipFields = FIELD_ALARMS;
    if (!arguments.Has("search"))
        options.skipFields |= FIELD_DESCRIPTION;
    options.readFields = FIELD_REPEAT | FIELD_ALL_DAY;
    EntryScanner::Scan(context.Folder().c_str(), &rows, &summary, options);
    if (summary.status != B_OK)
        return context.UserError(context.Folder() + ": " + strerror_status(summary.status));

    // A filter is set to one kind, so there are two, and each row goes to the one for its kind.
    // Both let every state through; done tasks are dropped in the loop.
    EntryFilter taskFilter;
    taskFilter.SetNow(now);
    taskFilter.SetKind(ENTRY_TASK);
    taskFilter.SetTaskFilter(TASKS_ALL);
    EntryFilter appointmentFilter;
    appointmentFilter.SetNow(now);
    appointmentFilter.SetKind(ENTRY_APPOINTMENT);
    appointmentFilter.SetAppointmentFilter(APPOINTMENTS_ALL);
    for (EntryFilter* filter : { &taskFilter, &appointmentFilter }) {
        if (arguments.Has("category"))
            filter->SetCategory(BString(arguments.Value("category")));
        if (arguments.Has("search"))
            filter->SetSearch(BString(arguments.Value("search")));
    }

    int exit = CliContext::EXIT_DONE;
    std::vector<AgendaItem> items;
    for (const EntryRow& row : rows) {
        const bool task = row.kind == ENTRY_TASK;
        if (!(task ? taskFilter : appointmentFilter).Matches(row))
            continue;
        AgendaItem item;
        item.path = row.path;
        item.kind = row.kind;
        item.summary = row.summary;
        item.category = row.category;
        item.allDay = !task && row.Has(FIELD_ALL_DAY);
        const std::string rule = row.Has(FIELD_REPEAT) ? row.repeat.Std() : std::string();
        if (rule.empty()) {
            const time_t when = task ? row.deadline : row.start;
            // A time of 0 means that none is set, as for a task without a deadline. An entry at
            // exactly to is left out, so two ranges that meet there never both list it.
            if (when == 0 || when < from || when >= to || (task && row.IsDone()))
                continue;
            item.start = when;
            item.end = task ? when : row.end;
            items.push_back(item);
            continue;
        }
        // A series whose last occurrence is done is done as a whole.
        if (task && row.IsDone())
            continue;
        SeriesFile series;
        std::string problem;
        std::vector<Occurrence> occurrences;
        // UserError only prints and gives the status, so the loop goes on. The agenda still comes
        // out, but the command ends with EXIT_USER_ERROR.
        if (!series.Load(row.path.Std(), row.kind, &problem)
            || !series.GetSeries().Occurrences(from, to, kMostOccurrences, &occurrences, &problem)) {
            exit = context.UserError(row.path.Std() + ": " + problem);
            continue;
        }
        item.recurring = true;
        // Path, kind and allDay stay as the row gave them; the fields set here may differ between
        // occurrences, and push_back copies the item each time.
        for (const Occurrence& occurrence : occurrences) {
            item.summary = occurrence.summary;
            item.category = occurrence.category;
            item.start = occurrence.start;
            item.end = occurrence.end;
            item.original = occurrence.original;
            items.push_back(item);
        }
    }
    // Path and original break ties, since std::sort may leave equal items in any order. Two
    // entries at 09:00 thus come out by path on each run.
    std::sort(items.begin(), items.end(), [](const AgendaItem& a, const AgendaItem& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.path != b.path)
            return a.path < b.path;
        return a.original < b.original;
    });

    AgendaPrinter printer(context.Out(),
        arguments.Has("json")         ? AgendaPrinter::JSON
            : context.OutIsTerminal() ? AgendaPrinter::TABLE
                                      : AgendaPrinter::TSV);
    printer.Print(items);
    if (summary.unreadable > 0 || summary.unreadableFolders > 0)
        fprintf(stderr, "wendlow-cli: %u files and %u folders under %s could not be read\n", summary.unreadable,
            summary.unreadableFolders, context.Folder().c_str());
    return exit;
}
