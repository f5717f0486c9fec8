/*
 * Reorders a list of row indices by one column and translates between columns and their names.
 * Sort asks TextOf whether the column holds text. If it does not, NumberOf supplies an integer key
 * for each row; if it does, the key is a byte string, from SortKey or, for paths, the text itself.
 * Keys are computed once before sorting, so comparisons touch neither rows nor ICU, and the sorted
 * indices are then written back over the old order. The collator behind SortKey is kept per thread
 * by Collator.
 */
#include "catalog/EntrySorter.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// The collator of the LC_COLLATE locale, one per thread (a collator is not to be shared while in use),
// opened again when the locale changes.
UCollator* Collator()
{
    thread_local std::unique_ptr<UCollator, CollatorCloser> collator;
    thread_local std::string collatorLocale;
    // With a null second argument setlocale only reports the current locale. The name is copied at
    // once because a later setlocale call may overwrite the buffer it points to.
    const char* name = setlocale(LC_COLLATE, nullptr);
    std::string locale = name != nullptr ? name : "";
    if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0)
        locale = "";
    // Drops the encoding and modifier: "de_DE.UTF-8@euro" becomes "de_DE". A name with neither is
    // kept whole, since npos takes the full length.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (!collator || locale != collatorLocale) {
        UErrorCode error = U_ZERO_ERROR;
        collator.reset(ucol_open(locale.c_str(), &error));
        // Without a collator, SortKey falls back to the plain bytes. The empty pointer also makes
        // the next call try to open one again, even for the same locale.
        if (U_FAILURE(error))
            collator.reset();
        collatorLocale = locale;
    }
    return collator.get();
}

// The bytes that sort a text as the collator orders it.
std::string SortKey(UCollator* collator, const BString& text)
{
    const std::string& bytes = text.Std();
    if (collator == nullptr)
        return bytes;
    UErrorCode error = U_ZERO_ERROR;
    // UTF-16 never needs more units than the UTF-8 text has bytes, so this size is enough, with
    // one unit for the terminator.
    std::u16string wide(bytes.size() + 1, u'\0');
    int32_t length = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(wide.data()), static_cast<int32_t>(wide.size()), &length,
        bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &error);
    if (U_FAILURE(error))
        return bytes;
    const auto* source = reinterpret_cast<const UChar*>(wide.data());
    std::string key(64, '\0');
    int32_t size = ucol_getSortKey(
        collator, source, length, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    // The call returns the size the whole key needs, even when it did not fit. A key of 100 bytes
    // fails the first try with 64 and is made again in a buffer of 100.
    if (size > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(size));
        size = ucol_getSortKey(
            collator, source, length, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    }
    key.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return key;
}

// The number a row sorts by in a numeric column, or nothing.
bool NumberOf(const EntryRow& row, entry_column column, int64* value)
{
    switch (column) {
    case COLUMN_PRIORITY:
        *value = row.priority;
        return row.Has(FIELD_PRIORITY);
    case COLUMN_STATUS:
        *value = row.status;
        return row.Has(FIELD_STATUS);
    case COLUMN_DEADLINE:
        *value = row.deadline;
        // Zero means no deadline, whereas a priority or status of 0 can be a real value and is
        // judged by its field bit instead.
        return row.deadline != 0;
    case COLUMN_START:
        *value = row.start;
        return row.start != 0;
    case COLUMN_END:
        *value = row.end;
        // An end counts only beside a start; a lone end sorts as missing.
        return row.start != 0 && row.Has(FIELD_END);
    default:
        return false;
    }
}

// Null tells Sort that the column is numeric. Otherwise the pointer leads into the row and lives
// no longer than it does.
const BString* TextOf(const EntryRow& row, entry_column column)
{
    switch (column) {
    case COLUMN_SUMMARY:
        return &row.summary;
    case COLUMN_CATEGORY:
        return &row.category;
    case COLUMN_DESCRIPTION:
        return &row.description;
    case COLUMN_PATH:
        return &row.path;
    default:
        return nullptr;
    }
}

// Indexed by entry_column, so the order must match the enum's; both name lookups cast between
// index and column.
const char* const kColumnNames[]
    = { "priority", "summary", "status", "deadline", "category", "start", "end", "description", "path" };

} // namespace

void EntrySorter::Sort(
    const std::vector<EntryRow>& rows, std::vector<uint32>* order, entry_column column, bool descending)
{
    // Besides saving work, this ensures that rows[0] exists below, given that order holds valid
    // indices.
    if (order == nullptr || order->size() < 2)
        return;
    if (TextOf(rows[0], column) == nullptr) {
        // Numbers: the key beside its row, so that the sort runs over a compact array; a missing value
        // takes the key that sorts after every real one in the direction asked for.
        std::vector<std::pair<int64, uint32>> keys;
        keys.reserve(order->size());
        // Priorities 2, missing, 1 sorted descending get the keys 2, INT64_MIN, 1 and come out as
        // 2, 1, missing.
        int64 missing = descending ? INT64_MIN : INT64_MAX;
        for (uint32 index : *order) {
            int64 value;
            keys.emplace_back(NumberOf(rows[index], column, &value) ? value : missing, index);
        }
        // Descending has its own comparison because reversing an ascending result would also
        // reverse rows with equal keys.
        if (descending)
            std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        else
            std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < keys.size(); i++)
            (*order)[i] = keys[i].second;
        return;
    }

    UCollator* collator = column == COLUMN_PATH ? nullptr : Collator();
    struct TextKey {
        bool missing;
        std::string key;
        uint32 index;
    };
    std::vector<TextKey> keys;
    keys.reserve(order->size());
    for (uint32 index : *order) {
        const BString& text = *TextOf(rows[index], column);
        if (text.IsEmpty())
            keys.push_back(TextKey { true, std::string(), index });
        else
            keys.push_back(TextKey { false, column == COLUMN_PATH ? text.Std() : SortKey(collator, text), index });
    }
    std::stable_sort(keys.begin(), keys.end(), [descending](const TextKey& a, const TextKey& b) {
        // Decided before the direction is looked at, so that empty texts come last in descending
        // order too.
        if (a.missing != b.missing)
            return b.missing;
        if (a.missing)
            return false;
        return descending ? b.key < a.key : a.key < b.key;
    });
    for (size_t i = 0; i < keys.size(); i++)
        (*order)[i] = keys[i].index;
}

const char* EntrySorter::ColumnName(entry_column column)
{
    size_t index = static_cast<size_t>(column);
    return index < sizeof(kColumnNames) / sizeof(kColumnNames[0]) ? kColumnNames[index] : "";
}

status_t EntrySorter::ColumnForName(const char* name, entry_column* column)
{
    if (name == nullptr || column == nullptr)
        return B_BAD_VALUE;
    // The match is exact, case included; *column is left untouched when nothing matches.
    for (size_t i = 0; i < sizeof(kColumnNames) / sizeof(kColumnNames[0]); i++) {
        if (strcmp(name, kColumnNames[i]) == 0) {
            *column = static_cast<entry_column>(i);
            return B_OK;
        }
    }
    return B_BAD_VALUE;
}
