/*
 * Keeps a row's cells in a vector indexed by column number. The setters share one lookup that
 * grows the vector on demand, while the readers check the range and fall back to empty, false or
 * zero.
 */
#include <interface/ColumnRow.h>

#include <algorithm>

BColumnRow::BColumnRow(uint64 key)
    : fKey(key)
{
}

// A negative count is raised to 0 before the cast, since -1 as size_t would ask for an enormous
// vector.
BColumnRow::BColumnRow(uint64 key, int32 fields)
    : fKey(key)
    , fFields(static_cast<size_t>(std::max(fields, 0)))
{
}

// Setting column 4 of a row with two fields resizes it to five; columns 2 and 3 then read as empty
// text, not as missing. The pointer holds only until the vector next grows.
BColumnRow::Field* BColumnRow::FieldFor(int32 column)
{
    if (column < 0)
        return nullptr;
    if (static_cast<size_t>(column) >= fFields.size())
        fFields.resize(static_cast<size_t>(column) + 1);
    return &fFields[static_cast<size_t>(column)];
}

void BColumnRow::SetField(int32 column, const char* text)
{
    // Replacing the whole field also drops an earlier number or missing mark.
    if (Field* field = FieldFor(column))
        *field = Field { BString(text != nullptr ? text : ""), 0, false };
}

void BColumnRow::SetField(int32 column, const char* text, int64 sortValue)
{
    if (Field* field = FieldFor(column))
        *field = Field { BString(text != nullptr ? text : ""), sortValue, true };
}

void BColumnRow::SetMissingField(int32 column, const char* text)
{
    if (Field* field = FieldFor(column))
        *field = Field { BString(text != nullptr ? text : ""), 0, false, true };
}

bool BColumnRow::IsMissing(int32 column) const
{
    return column >= 0 && column < CountFields() && fFields[static_cast<size_t>(column)].missing;
}

const char* BColumnRow::FieldText(int32 column) const
{
    if (column < 0 || column >= CountFields())
        return "";
    return fFields[static_cast<size_t>(column)].text.String();
}

bool BColumnRow::SortsByNumber(int32 column) const
{
    return column >= 0 && column < CountFields() && fFields[static_cast<size_t>(column)].byNumber;
}

int64 BColumnRow::SortValue(int32 column) const
{
    return SortsByNumber(column) ? fFields[static_cast<size_t>(column)].value : 0;
}
