#pragma once

#include "catalog/EntryRow.h"

#include <support/String.h>

#include <cstdio>
#include <ctime>
#include <vector>

// One line of the agenda: an occurrence of an appointment, or an open task's deadline.
struct AgendaItem {
    BString path;
    entry_kind kind = ENTRY_APPOINTMENT;
    BString summary;
    BString category;
    time_t start = 0; // a task's deadline
    time_t end = 0;
    bool allDay = false;
    bool recurring = false;
    time_t original = 0; // for a series: the original start that names this occurrence
};

// Writes the agenda as `list` writes rows: a table for a terminal, tab-separated lines for a pipe, or a
// JSON array of objects with path, kind, summary, category, start and end (appointments) or deadline
// (tasks), all_day, recurring and occurrence; times in local ISO 8601 with their offset, an all-day
// appointment's as dates alone.
class AgendaPrinter {
public:
    enum Format {
        TABLE,
        TSV,
        JSON,
    };

    AgendaPrinter(FILE* out, Format format);
    void Print(const std::vector<AgendaItem>& items);

private:
    FILE* fOut;
    Format fFormat;
};
