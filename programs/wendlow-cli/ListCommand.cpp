/*
 * Lists the entries of a folder, filtered and sorted, as a table, tab-separated lines or JSON. The
 * options are turned into one filter per kind, a sort column and a set of fields to skip before
 * the folder is scanned into rows. Repeating appointments are then moved to their next occurrence,
 * and only after that do the filters and sorts run, so both see the moved times. From there on the
 * rows stay in place: filtering and sorting work on a separate list of row indexes, which the
 * printer follows.
 */
#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/Commands.h"
#include "wendlow-cli/DateText.h"
#include "wendlow-cli/RowPrinter.h"
#include "wendlow-cli/SeriesFile.h"

#include "catalog/EntryFilter.h"
#include "catalog/EntryScanner.h"
#include "catalog/EntrySorter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <kernel/OS.h>
#include <sys/stat.h>

namespace {

const char* const kUsage = "list [tasks|appointments] [--category NAME] [--open|--done|--overdue] [--before DATE] "
                           "[--after DATE] [--search TEXT] [--sort [-]FIELD] [--json]";

// Returns true both for a date that was read and for an option that was not given; in the second
// case *when keeps the caller's value. On false the message has been given and *exit holds the
// status to return.
bool ParseDate(CliContext& context, const Arguments& arguments, const char* option, time_t now, time_t* when, int* exit)
{
    if (!arguments.Has(option))
        return true;
    const std::string value = arguments.Value(option);
    DateText::Result result = DateText::Parse(value.c_str(), DateText::START_OF_DAY, now, when);
    if (result == DateText::PARSED)
        return true;
    *exit = context.UserError(std::string("--") + option + ": " + value
        + (result == DateText::OUT_OF_RANGE ? " is out of the range entries can hold" : " is no date"));
    return false;
}

} // namespace

int RunList(CliContext& context, const std::vector<std::string>& argumentList)
{
    Arguments arguments;
    if (!arguments.Parse(argumentList,
            { CliContext::kFolderOption, { "category", true }, { "open", false }, { "done", false },
                { "overdue", false }, { "before", true }, { "after", true }, { "search", true }, { "sort", true },
                { "json", false } }))
        return context.UsageError(arguments.Problem(), kUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;

    // Both kinds are listed unless a word names one, which switches the other off.
    bool tasks = true;
    bool appointments = true;
    const auto& positional = arguments.Positional();
    if (positional.size() > 1)
        return context.UsageError(positional[1] + ": one kind at most", kUsage);
    if (positional.size() == 1) {
        if (positional[0] == "tasks" || positional[0] == "task")
            appointments = false;
        else if (positional[0] == "appointments" || positional[0] == "appointment")
            tasks = false;
        else
            return context.UsageError(positional[0] + ": not tasks or appointments", kUsage);
    }

    // Each Has counts as 0 or 1, so --open with --done gives 2 and is refused.
    const int taskStates = arguments.Has("open") + arguments.Has("done") + arguments.Has("overdue");
    if (taskStates > 1)
        return context.UserError("--open, --done and --overdue: one at a time");
    if (taskStates > 0) {
        if (!tasks)
            return context.UserError("--open, --done and --overdue are for tasks");
        // A task state narrows the listing to tasks by itself: "list --done" shows no
        // appointments, while "list appointments --done" was refused just above.
        appointments = false;
    }

    // The clock is read once, so the filters, the dates given and the next occurrences all work
    // from the same moment.
    const time_t now = real_time_clock();
    EntryFilter taskFilter;
    taskFilter.SetNow(now);
    taskFilter.SetKind(ENTRY_TASK);
    taskFilter.SetTaskFilter(arguments.Has("open") ? TASKS_OPEN
            : arguments.Has("done")                ? TASKS_DONE
            : arguments.Has("overdue")             ? TASKS_OVERDUE
                                                   : TASKS_ALL);
    EntryFilter appointmentFilter;
    appointmentFilter.SetNow(now);
    appointmentFilter.SetKind(ENTRY_APPOINTMENT);
    appointmentFilter.SetAppointmentFilter(APPOINTMENTS_ALL);
    // Category and search apply to both kinds, so both filters get them. The dates follow in a
    // second loop, once they have been parsed.
    for (EntryFilter* filter : { &taskFilter, &appointmentFilter }) {
        if (arguments.Has("category"))
            filter->SetCategory(BString(arguments.Value("category")));
        if (arguments.Has("search"))
            filter->SetSearch(BString(arguments.Value("search")));
    }
    int exit = CliContext::EXIT_DONE;
    time_t before = 0;
    time_t after = 0;
    // The second date is not looked at when the first is bad, so one message at most is given. An
    // option not given leaves its 0 in place.
    if (!ParseDate(context, arguments, "before", now, &before, &exit)
        || !ParseDate(context, arguments, "after", now, &after, &exit))
        return exit;
    for (EntryFilter* filter : { &taskFilter, &appointmentFilter }) {
        filter->SetBefore(before);
        filter->SetAfter(after);
    }

    bool sortGiven = arguments.Has("sort");
    bool descending = false;
    entry_column column = COLUMN_DEADLINE;
    if (sortGiven) {
        std::string name = arguments.Value("sort");
        // A leading minus reverses the order and is not part of the name: "-deadline" sorts by
        // deadline, descending.
        if (!name.empty() && name[0] == '-') {
            descending = true;
            name = name.substr(1);
        }
        if (EntrySorter::ColumnForName(name.c_str(), &column) != B_OK)
            return context.UserError("--sort: " + name
                + " is no field (priority, summary, status, deadline, category, start, end, description, path)");
    }

    if (context.Folder().empty())
        return context.UserError("no entries folder: give --folder DIR or set WENDLOW_HOME");
    // A folder that is not there is said, as export says it: an empty table would hide a mistyped
    // --folder. Anything else that keeps it from being read is an error too.
    std::vector<EntryRow> rows;
    ScanSummary summary;
    struct stat info;
    if (stat(context.Folder().c_str(), &info) != 0)
        return context.UserError(context.Folder() + ": " + strerror(errno));
    // Descriptions are neither shown nor searched in most listings: one read a file less.
    ScanOptions options;
    // Sorting by description needs the text even though a table does not show it, so that case
    // keeps the field.
    if (!arguments.Has("search") && !arguments.Has("json") && !(sortGiven && column == COLUMN_DESCRIPTION))
        options.skipFields = FIELD_DESCRIPTION;
    // The alarms show only in JSON; the rule marks a series in every form.
    if (!arguments.Has("json"))
        options.skipFields |= FIELD_ALARMS;
    options.readFields = FIELD_REPEAT;
    EntryScanner::Scan(context.Folder().c_str(), &rows, &summary, options);
    if (summary.status != B_OK)
        return context.UserError(context.Folder() + ": " + strerror_status(summary.status));

    // A series is one row, at its next occurrence (a task's is its deadline, the occurrence due).
    std::vector<std::string> repeats(rows.size());
    // repeats runs parallel to rows: entry i belongs to row i, and is empty for an entry that does
    // not repeat. Reordering rows after this would break the match.
    for (uint32_t i = 0; i < rows.size(); i++) {
        EntryRow& row = rows[i];
        repeats[i] = row.Has(FIELD_REPEAT) ? row.repeat.Std() : std::string();
        // Only repeating appointments need their file loaded; a task's row is used as the scan
        // gave it.
        if (repeats[i].empty() || row.kind != ENTRY_APPOINTMENT)
            continue;
        SeriesFile series;
        std::string problem;
        Occurrence next;
        if (series.Load(row.path.Std(), row.kind, &problem) && series.GetSeries().Next(now, &next, &problem)) {
            // The filters below must see these times, not the stored ones: a weekly appointment
            // that began last year is matched against --after by its coming occurrence.
            row.start = next.start;
            row.end = next.end;
        } else if (!problem.empty()) {
            // A series that cannot be worked out stays in the list with its stored times. When
            // Next gives no occurrence and no problem either, nothing is said.
            fprintf(stderr, "wendlow-cli: %s: %s\n", row.path.String(), problem.c_str());
        }
    }

    std::vector<uint32_t> order;
    order.reserve(rows.size());
    for (uint32_t i = 0; i < rows.size(); i++) {
        const EntryRow& row = rows[i];
        // The row's kind picks the filter, and that kind must also be switched on. Whatever is not
        // a task goes through the appointment filter.
        const bool wanted = row.kind == ENTRY_TASK ? tasks && taskFilter.Matches(row)
                                                   : appointments && appointmentFilter.Matches(row);
        if (wanted)
            order.push_back(i);
    }
    // The scan's order is the threads'; the path first makes the listing the same every time.
    EntrySorter::Sort(rows, &order, COLUMN_PATH);
    if (sortGiven) {
        // Rows equal in the chosen column are meant to keep the path order from the sort before,
        // so this relies on Sort leaving ties as they were.
        EntrySorter::Sort(rows, &order, column, descending);
    } else {
        // Tasks by deadline, then appointments by start.
        EntrySorter::Sort(rows, &order, COLUMN_START);
        // The least important key is sorted first: tasks with the same deadline fall back to their
        // start, and with the same start to their path.
        EntrySorter::Sort(rows, &order, COLUMN_DEADLINE);
        // A plain partition could shuffle the rows within each kind and undo the sorts above; the
        // stable one keeps their order.
        std::stable_partition(
            order.begin(), order.end(), [&](uint32_t index) { return rows[index].kind == ENTRY_TASK; });
    }

    // --json wins wherever the output goes. Without it, a terminal gets the table, and a pipe or
    // file gets tab-separated lines.
    RowPrinter printer(context.Out(),
        arguments.Has("json")         ? RowPrinter::JSON
            : context.OutIsTerminal() ? RowPrinter::TABLE
                                      : RowPrinter::TSV);
    printer.PrintList(rows, order, tasks, appointments, &repeats);
    // What the listing left out is said, in one line, without failing it.
    if (summary.unreadable > 0 || summary.unreadableFolders > 0)
        fprintf(stderr, "wendlow-cli: %u files and %u folders under %s could not be read\n", summary.unreadable,
            summary.unreadableFolders, context.Folder().c_str());
    return CliContext::EXIT_DONE;
}
