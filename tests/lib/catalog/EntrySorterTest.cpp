/*
 * Checks the order in which EntrySorter puts a list of row indices for one column. Row builds the
 * input in memory, so no entry files are involved. Sorted runs the sort and turns the resulting
 * indices into summaries, which the tests compare as plain name lists. The cases cover ties, rows
 * without a value in the sorted column, text order, and the way from a column to its name and
 * back.
 */
#include "catalog/EntrySorter.h"
#include "catalog/EntryFilter.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>

namespace {

EntryRow Row(const char* summary, uint32 priority, time_t deadline, const char* category = "")
{
    EntryRow row;
    row.path = BString("/e/") + summary;
    row.summary = summary;
    row.priority = priority;
    row.deadline = deadline;
    row.category = category;
    // A deadline of 0 means there is none, so its bit is left out. The other bits are set even for
    // an empty category, which therefore counts as read but empty.
    row.fieldsRead = FIELD_PRIORITY | FIELD_SUMMARY | FIELD_CATEGORY | (deadline != 0 ? uint32(FIELD_DEADLINE) : 0u);
    return row;
}

// Without an order the sort starts from 0, 1, 2 and so on; a given order shows what a second sort
// does to the result of a first. The rows are passed as const and stay where they are: the indices
// alone are rearranged.
std::vector<std::string> Sorted(
    const std::vector<EntryRow>& rows, entry_column column, bool descending, std::vector<uint32> order = {})
{
    if (order.empty()) {
        order.resize(rows.size());
        std::iota(order.begin(), order.end(), 0);
    }
    EntrySorter::Sort(rows, &order, column, descending);
    std::vector<std::string> names;
    for (uint32 index : order)
        names.push_back(rows[index].summary.Std());
    return names;
}

using Names = std::vector<std::string>;

} // namespace

TEST(EntrySorterTest, EqualKeysKeepTheirOrderInBothDirections)
{
    // Priority 1 holds b and e, 2 holds a, c and f, 3 holds d. Descending turns the groups around
    // but not the rows inside them, so the result is not the ascending list read backwards.
    std::vector<EntryRow> rows
        = { Row("a", 2, 0), Row("b", 1, 0), Row("c", 2, 0), Row("d", 3, 0), Row("e", 1, 0), Row("f", 2, 0) };
    EXPECT_EQ(Sorted(rows, COLUMN_PRIORITY, false), (Names { "b", "e", "a", "c", "f", "d" }));
    EXPECT_EQ(Sorted(rows, COLUMN_PRIORITY, true), (Names { "d", "a", "c", "f", "b", "e" }));
    // Sorting an order that another sort made keeps that order within equal keys.
    EXPECT_EQ(Sorted(rows, COLUMN_PRIORITY, false, { 5, 4, 3, 2, 1, 0 }), (Names { "e", "b", "f", "c", "a", "d" }));

    // Enough rows that ties are not kept by luck: short ranges are sorted by insertion, stable or not.
    // Three priorities, two categories and rows without one, each kind in the order the rows came.
    std::vector<EntryRow> many;
    for (int i = 0; i < 40; i++) {
        // Multiples of 5 get no category, which leaves 16 rows in Work, 16 in Home and 8 without.
        // Row 10 is even but has none, since that test comes first.
        const char* category = i % 5 == 0 ? "" : (i % 2 == 0 ? "Work" : "Home");
        many.push_back(Row(("r" + std::to_string(i)).c_str(), uint32(i % 3), 0, category));
    }
    // Builds the expected names one group after the other, walking i upwards within each, so ties
    // stand in input order: priority(0) gives r0, r3, r6 and so on.
    auto inTurn = [&](const std::vector<std::function<bool(int)>>& groups) {
        Names names;
        for (const auto& belongs : groups) {
            for (int i = 0; i < 40; i++) {
                if (belongs(i))
                    names.push_back("r" + std::to_string(i));
            }
        }
        return names;
    };
    auto priority = [](int p) { return [p](int i) { return i % 3 == p; }; };
    auto none = [](int i) { return i % 5 == 0; };
    auto home = [&](int i) { return !none(i) && i % 2 == 1; };
    auto work = [&](int i) { return !none(i) && i % 2 == 0; };
    EXPECT_EQ(Sorted(many, COLUMN_PRIORITY, false), inTurn({ priority(0), priority(1), priority(2) }));
    EXPECT_EQ(Sorted(many, COLUMN_PRIORITY, true), inTurn({ priority(2), priority(1), priority(0) }));
    EXPECT_EQ(Sorted(many, COLUMN_CATEGORY, false), inTurn({ home, work, none }));
    // Descending swaps home and work, while the rows without a category stay at the end.
    EXPECT_EQ(Sorted(many, COLUMN_CATEGORY, true), inTurn({ work, home, none }));
}

TEST(EntrySorterTest, RowsWithoutTheValueComeLastEitherWay)
{
    std::vector<EntryRow> rows
        = { Row("none", 1, 0), Row("late", 1, 2000), Row("early", 1, 1000), Row("also none", 1, 0) };
    EXPECT_EQ(Sorted(rows, COLUMN_DEADLINE, false), (Names { "early", "late", "none", "also none" }));
    EXPECT_EQ(Sorted(rows, COLUMN_DEADLINE, true), (Names { "late", "early", "none", "also none" }));
    // "late" and "also none" keep an empty category, so they follow the two named ones in both
    // directions, in input order.
    rows[0].category = "Work";
    rows[2].category = "Home";
    EXPECT_EQ(Sorted(rows, COLUMN_CATEGORY, false), (Names { "early", "none", "late", "also none" }));
    EXPECT_EQ(Sorted(rows, COLUMN_CATEGORY, true), (Names { "none", "early", "late", "also none" }));
    // A priority that could not be read is no value either.
    rows[1].fieldsRead &= ~FIELD_PRIORITY;
    // The four rows share priority 1, so the cleared bit is the one thing that can move "late"
    // behind "also none".
    EXPECT_EQ(Sorted(rows, COLUMN_PRIORITY, true), (Names { "none", "early", "also none", "late" }));
}

TEST(EntrySorterTest, TextsSortAsPeopleReadThemNotByBytes)
{
    std::vector<EntryRow> rows
        = { Row("zebra", 1, 0), Row("Äpfel", 1, 0), Row("apple", 1, 0), Row("Banana", 1, 0), Row("éclair", 1, 0) };
    EXPECT_EQ(Sorted(rows, COLUMN_SUMMARY, false), (Names { "Äpfel", "apple", "Banana", "éclair", "zebra" }));
    EXPECT_EQ(Sorted(rows, COLUMN_SUMMARY, true), (Names { "zebra", "éclair", "Banana", "apple", "Äpfel" }));
    // The paths differ only after "/e/". By bytes, capital B comes before small a and z, and the
    // two-byte letters, which begin with 0xc3, come after them.
    EXPECT_EQ(Sorted(rows, COLUMN_PATH, false), (Names { "Banana", "apple", "zebra", "Äpfel", "éclair" }))
        << "paths byte for byte";
}

TEST(EntrySorterTest, ColumnsHaveNames)
{
    // Counts through the enum values, so it relies on the columns from COLUMN_PRIORITY to
    // COLUMN_PATH having consecutive numbers.
    for (int i = COLUMN_PRIORITY; i <= COLUMN_PATH; i++) {
        entry_column column;
        ASSERT_EQ(EntrySorter::ColumnForName(EntrySorter::ColumnName(entry_column(i)), &column), B_OK) << i;
        EXPECT_EQ(column, entry_column(i));
    }
    entry_column column;
    // Names are matched with their case: the capital D makes this an unknown name.
    EXPECT_EQ(EntrySorter::ColumnForName("Deadline", &column), B_BAD_VALUE);
    EXPECT_EQ(EntrySorter::ColumnForName("deadline", &column), B_OK);
    EXPECT_EQ(column, COLUMN_DEADLINE);
}
