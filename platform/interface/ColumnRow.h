#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <vector>

// One row of a column list view as its owner hands it over: a key that names the row in its list, and
// for each column the plain text shown and what the column sorts by (the text itself, or a number such
// as a time). A row is a value: the list keeps a copy, and any thread may build one.
class BColumnRow {
public:
    explicit BColumnRow(uint64 key = 0);
    // With room for that many fields from the start (they show empty until set).
    BColumnRow(uint64 key, int32 fields);

    uint64 Key() const { return fKey; }
    void SetKey(uint64 key) { fKey = key; }

    // The cell's text, sorted by that text in the user's language's order, case and accents aside and
    // numbers in it by value.
    void SetField(int32 column, const char* text);
    // The cell's text, sorted by the number.
    void SetField(int32 column, const char* text, int64 sortValue);
    // A cell without a value (no deadline, say): it shows the text and sorts after every row that has one,
    // in both directions.
    void SetMissingField(int32 column, const char* text = "");
    int32 CountFields() const { return static_cast<int32>(fFields.size()); }
    // Empty for a column without a field.
    const char* FieldText(int32 column) const;
    bool SortsByNumber(int32 column) const;
    int64 SortValue(int32 column) const;
    bool IsMissing(int32 column) const;

    // An emphasised row stands out: bold, in a warning colour. Its description is what a screen reader
    // says of the row besides its cells ("Overdue"); say it in the cells too, colour is not enough.
    void SetEmphasized(bool emphasized) { fEmphasized = emphasized; }
    bool IsEmphasized() const { return fEmphasized; }
    void SetDescription(const char* description) { fDescription = description; }
    const char* Description() const { return fDescription.String(); }
    // A finished row (a task done) recedes: struck through and greyed, its cells still readable.
    void SetFinished(bool finished) { fFinished = finished; }
    bool IsFinished() const { return fFinished; }

private:
    struct Field {
        BString text;
        int64 value = 0;
        bool byNumber = false;
        bool missing = false;
    };
    Field* FieldFor(int32 column);

    uint64 fKey;
    std::vector<Field> fFields;
    bool fEmphasized = false;
    bool fFinished = false;
    BString fDescription;
};
