#include <interface/ColumnListView.h>

#include "Display_p.h"
#include "Invoker_p.h"
#include "PlainText_p.h"
#include "View_p.h"

#include <app/Looper.h>
#include <app/Message.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <kernel/Parallel.h>

#include <QAbstractTableModel>
#include <QCollator>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// A cell of a row: where its text lies in the row's text, and what it sorts by.
struct Cell {
    int64 number = 0;
    uint32 start = 0;
    uint32 length = 0;
    bool byNumber = false;
    bool missing = false;

    bool operator==(const Cell& other) const = default;
};

// A row as the display thread keeps it: converted once, on the caller's thread, into the block it keeps. The cells'
// texts are one string, so that a row costs a few blocks of memory however many columns it has.
struct ModelRow {
    uint64 key = 0;
    QString text;
    std::vector<Cell> cells;
    bool emphasized = false;
    bool finished = false;
    QString description;
    // Collation keys by column, made when the rows are first sorted by that column.
    std::vector<std::optional<QCollatorSortKey>> collated;

    size_t CountCells() const { return cells.size(); }
    QStringView Text(size_t column) const
    {
        return column < cells.size() ? QStringView(text).mid(cells[column].start, cells[column].length) : QStringView();
    }
    bool ByNumber(size_t column) const { return column < cells.size() && cells[column].byNumber; }
    int64 Number(size_t column) const { return column < cells.size() ? cells[column].number : 0; }
};

bool same_shown(const ModelRow& a, const ModelRow& b)
{
    return a.key == b.key && a.text == b.text && a.cells == b.cells && a.emphasized == b.emphasized
        && a.finished == b.finished && a.description == b.description;
}

ModelRow to_model_row(const BColumnRow& row)
{
    ModelRow converted;
    converted.key = row.Key();
    const int32 count = row.CountFields();
    // UTF-16 takes no more units than UTF-8 takes bytes.
    size_t bytes = 0;
    for (int32 column = 0; column < count; column++)
        bytes += strlen(row.FieldText(column));
    converted.text.reserve(static_cast<qsizetype>(bytes));
    converted.cells.reserve(static_cast<size_t>(count));
    for (int32 column = 0; column < count; column++) {
        Cell cell;
        cell.start = static_cast<uint32>(converted.text.size());
        converted.text += to_qstring(row.FieldText(column));
        cell.length = static_cast<uint32>(converted.text.size()) - cell.start;
        cell.number = row.SortValue(column);
        cell.byNumber = row.SortsByNumber(column);
        cell.missing = row.IsMissing(column);
        converted.cells.push_back(cell);
    }
    converted.emphasized = row.IsEmphasized();
    converted.finished = row.IsFinished();
    converted.description = to_qstring(row.Description());
    return converted;
}

struct Column {
    QString title;
    Qt::Alignment alignment;
};

// Many runs of removed rows are cheaper as one reset than as one removal each.
constexpr size_t kMostRemovalRuns = 64;
// Up to this many changed rows are each drawn again where they changed (the tree draws only the cells
// in what it is told changed); more are told as one span, drawn whole.
constexpr size_t kMostSeparateChanges = 16;

// The columns whose shown text changed from a to b: first and last, or -1 and -1 for none. A change of
// emphasis or description shows in every cell.
std::pair<int, int> changed_columns(const ModelRow& a, const ModelRow& b, int columns)
{
    if (a.emphasized != b.emphasized || a.finished != b.finished || a.description != b.description
        || a.CountCells() != b.CountCells())
        return { 0, columns - 1 };
    int first = -1;
    int last = -1;
    for (size_t column = 0; column < a.CountCells(); column++) {
        if (a.Text(column) != b.Text(column)) {
            first = first < 0 ? static_cast<int>(column) : first;
            last = static_cast<int>(column);
        }
    }
    return { first, std::min(last, columns - 1) };
}

// The user's collation; Qt's collator for the C locale compares code points and ignores numbers, so
// that one takes the root order (as English has it) instead.
QLocale collation_locale()
{
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

// The rows in shown order, with an index by key rebuilt after each change of order.
class RowModel : public QAbstractTableModel {
public:
    explicit RowModel(QObject* parent)
        : QAbstractTableModel(parent)
        , fCollator(collation_locale())
    {
        fCollator.setCaseSensitivity(Qt::CaseInsensitive);
        fCollator.setNumericMode(true);
    }

    void SetView(QWidget* view) { fView = view; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(fRows.size());
    }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(fColumns.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
            return QVariant();
        const ModelRow& row = *fRows[static_cast<size_t>(index.row())];
        const size_t column = static_cast<size_t>(index.column());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return row.Text(column).toString();
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(fColumns[column].alignment | Qt::AlignVCenter);
        case Qt::FontRole:
            if ((row.emphasized || row.finished) && fView) {
                QFont font = fView->font();
                font.setBold(row.emphasized);
                font.setStrikeOut(row.finished);
                return font;
            }
            return QVariant();
        case Qt::ForegroundRole:
            if (row.emphasized)
                return WarningColor();
            if (row.finished)
                return FinishedColor();
            return QVariant();
        case Qt::AccessibleDescriptionRole:
            // Once a row, with its first cell: a reader that says every cell's description would say
            // it again in each.
            return row.description.isEmpty() || column != 0 ? QVariant() : QVariant(row.description);
        default:
            return QVariant();
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return fColumns[static_cast<size_t>(section)].title;
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(fColumns[static_cast<size_t>(section)].alignment | Qt::AlignVCenter);
        case Qt::InitialSortOrderRole:
            return static_cast<int>(Qt::AscendingOrder);
        default:
            return QVariant();
        }
    }

    // Called by the view when the header's sort indicator moves (a click, or SetSortColumn).
    void sort(int column, Qt::SortOrder order) override
    {
        fSortColumn = column >= 0 && column < columnCount() ? column : -1;
        fAscending = order == Qt::AscendingOrder;
        Resort();
    }

    int SortColumn() const { return fSortColumn; }
    bool IsAscending() const { return fAscending; }

    int AddColumn(const QString& title, Qt::Alignment alignment)
    {
        const int column = columnCount();
        beginInsertColumns(QModelIndex(), column, column);
        fColumns.push_back(Column { title, alignment });
        endInsertColumns();
        return column;
    }

    QString ColumnTitle(int column) const
    {
        return column >= 0 && column < columnCount() ? fColumns[static_cast<size_t>(column)].title : QString();
    }

    // Adds the rows, and changes those listed already; with onlyListed, rows not listed are passed over.
    void Add(std::vector<std::unique_ptr<ModelRow>> rows, bool onlyListed = false)
    {
        RebuildIndex();
        // A new key's entry in the index holds -1 - its place in `added` until the rows go in, so that
        // one search a row tells a change, a key given twice and a new row apart.
        std::vector<std::unique_ptr<ModelRow>> added;
        std::vector<int*> addedPlaces;
        struct Changed {
            int row;
            int first;
            int last;
        };
        std::vector<Changed> changed;
        bool moved = false;
        // Made once for a first fill; grown as it grows otherwise (a reserve a batch would rehash each time).
        if (!onlyListed && fIndex.empty())
            fIndex.reserve(rows.size());
        for (std::unique_ptr<ModelRow>& given : rows) {
            ModelRow& row = *given;
            int* place = nullptr;
            if (onlyListed) {
                auto listed = fIndex.find(row.key);
                if (listed == fIndex.end())
                    continue;
                place = &listed->second;
            } else {
                auto [listed, fresh] = fIndex.try_emplace(row.key, -1 - static_cast<int>(added.size()));
                place = &listed->second;
                if (fresh) {
                    added.push_back(std::move(given));
                    addedPlaces.push_back(place);
                    continue;
                }
            }
            if (*place < 0) {
                added[static_cast<size_t>(-1 - *place)] = std::move(given);
                continue;
            }
            ModelRow& old = *fRows[static_cast<size_t>(*place)];
            // A row given again as it is shown costs no drawing.
            if (same_shown(old, row))
                continue;
            moved = moved || SortsDifferently(old, row);
            const auto [first, last] = changed_columns(old, row, columnCount());
            old = std::move(row);
            if (first >= 0)
                changed.push_back(Changed { *place, first, last });
        }
        if (changed.size() <= kMostSeparateChanges) {
            for (const Changed& row : changed)
                emit dataChanged(index(row.row, row.first), index(row.row, row.last));
        } else {
            auto [lowest, highest] = std::minmax_element(
                changed.begin(), changed.end(), [](const Changed& a, const Changed& b) { return a.row < b.row; });
            emit dataChanged(index(lowest->row, 0), index(highest->row, columnCount() - 1));
        }
        if (!added.empty()) {
            const int first = rowCount();
            beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
            if (fRows.empty())
                fRows.reserve(added.size());
            for (size_t i = 0; i < added.size(); i++) {
                *addedPlaces[i] = rowCount();
                fRows.push_back(std::move(added[i]));
            }
            endInsertRows();
        }
        if (fSortColumn >= 0 && (moved || !added.empty()))
            Resort();
    }

    // Removes the rows with these keys. Returns false, removing nothing, when there are so many runs
    // of them that the caller should rather reset.
    bool Remove(const std::vector<uint64>& keys, bool force)
    {
        RebuildIndex();
        std::vector<int> doomed;
        for (uint64 key : keys) {
            if (auto listed = fIndex.find(key); listed != fIndex.end())
                doomed.push_back(listed->second);
        }
        std::sort(doomed.begin(), doomed.end());
        doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
        std::vector<std::pair<int, int>> runs; // first and last, from the bottom up
        for (auto row = doomed.rbegin(); row != doomed.rend(); ++row) {
            if (!runs.empty() && runs.back().first == *row + 1)
                runs.back().first = *row;
            else
                runs.emplace_back(*row, *row);
        }
        if (!force && runs.size() > kMostRemovalRuns)
            return false;
        for (const auto& [first, last] : runs) {
            beginRemoveRows(QModelIndex(), first, last);
            fRows.erase(fRows.begin() + first, fRows.begin() + last + 1);
            fIndexStale = true;
            endRemoveRows();
        }
        return true;
    }

    // Removes every row with a key among these, in one reset: for the caller that keeps the selection.
    void RemoveByReset(const std::vector<uint64>& keys)
    {
        const std::unordered_set<uint64> doomed(keys.begin(), keys.end());
        beginResetModel();
        std::erase_if(fRows, [&](const std::unique_ptr<ModelRow>& row) { return doomed.count(row->key) != 0; });
        fIndexStale = true;
        endResetModel();
    }

    void Clear()
    {
        beginResetModel();
        fRows.clear();
        fIndex.clear();
        fIndexStale = false;
        endResetModel();
    }

    int IndexOf(uint64 key)
    {
        RebuildIndex();
        auto listed = fIndex.find(key);
        return listed != fIndex.end() ? listed->second : -1;
    }

    const ModelRow* RowAt(int row) const
    {
        return row >= 0 && row < rowCount() ? fRows[static_cast<size_t>(row)].get() : nullptr;
    }

    std::vector<uint64> Keys() const
    {
        std::vector<uint64> keys;
        keys.reserve(fRows.size());
        for (const std::unique_ptr<ModelRow>& row : fRows)
            keys.push_back(row->key);
        return keys;
    }

private:
    QColor WarningColor() const
    {
        // Readable on the list's own background, light or dark.
        const bool dark = fView && fView->palette().color(QPalette::Base).lightness() < 128;
        return dark ? QColor(255, 120, 110) : QColor(180, 20, 20);
    }

    // Between the text's colour and the background's, still well readable (above 4.5:1 on either theme).
    QColor FinishedColor() const
    {
        if (!fView)
            return QColor(110, 110, 110);
        const QColor text = fView->palette().color(QPalette::Text);
        const QColor base = fView->palette().color(QPalette::Base);
        auto mix = [](int a, int b) { return (a * 3 + b * 2) / 5; };
        return QColor(mix(text.red(), base.red()), mix(text.green(), base.green()), mix(text.blue(), base.blue()));
    }

    bool SortsDifferently(const ModelRow& a, const ModelRow& b) const
    {
        if (fSortColumn < 0)
            return false;
        const size_t column = static_cast<size_t>(fSortColumn);
        auto number = [column](const ModelRow& row) { return row.ByNumber(column); };
        auto text = [column](const ModelRow& row) { return row.Text(column); };
        auto value = [column](const ModelRow& row) { return row.Number(column); };
        if (Missing(a, column) != Missing(b, column))
            return true;
        if (number(a) != number(b))
            return true;
        return number(a) ? value(a) != value(b) : text(a) != text(b);
    }

    void Collate(ModelRow& row, size_t column)
    {
        if (row.collated.size() <= column)
            row.collated.resize(column + 1);
        if (!row.collated[column])
            row.collated[column] = fCollator.sortKey(row.Text(column).toString());
    }

    static bool Missing(const ModelRow& row, size_t column)
    {
        return column >= row.cells.size() || row.cells[column].missing;
    }

    void Resort()
    {
        if (fSortColumn < 0 || fRows.size() < 2)
            return;
        const size_t column = static_cast<size_t>(fSortColumn);
        for (std::unique_ptr<ModelRow>& row : fRows) {
            if (!Missing(*row, column) && !row->ByNumber(column))
                Collate(*row, column);
        }
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        std::vector<uint64> beforeKeys;
        beforeKeys.reserve(static_cast<size_t>(before.size()));
        for (const QModelIndex& index : before)
            beforeKeys.push_back(fRows[static_cast<size_t>(index.row())]->key);

        // The keys side by side, so that the sort compares without following each row. Rows without a
        // value go last whichever way the rest is sorted.
        struct Key {
            bool missing;
            bool byNumber;
            int64 number;
            const QCollatorSortKey* text;
            ModelRow* row;
        };
        std::vector<Key> keys;
        keys.reserve(fRows.size());
        for (std::unique_ptr<ModelRow>& row : fRows) {
            const bool missing = Missing(*row, column);
            const bool byNumber = !missing && row->ByNumber(column);
            keys.push_back(Key { missing, byNumber, byNumber ? row->Number(column) : 0,
                !missing && !byNumber ? &*row->collated[column] : nullptr, row.release() });
        }
        // Rows sorted by number come before those sorted by text; each kind in its own order.
        auto earlier = [](const Key& a, const Key& b) {
            if (a.byNumber != b.byNumber)
                return a.byNumber;
            if (a.byNumber)
                return a.number < b.number;
            return a.text->compare(*b.text) < 0;
        };
        auto valued = std::stable_partition(keys.begin(), keys.end(), [](const Key& key) { return !key.missing; });
        if (fAscending)
            std::stable_sort(keys.begin(), valued, earlier);
        else
            std::stable_sort(keys.begin(), valued, [&](const Key& a, const Key& b) { return earlier(b, a); });
        for (size_t i = 0; i < keys.size(); i++)
            fRows[i].reset(keys[i].row);
        // The same keys as before, at new places: no entry of the index is made or freed.
        if (fIndexStale || fIndex.size() != fRows.size()) {
            fIndexStale = true;
            RebuildIndex();
        } else {
            for (size_t row = 0; row < fRows.size(); row++)
                fIndex.find(fRows[row]->key)->second = static_cast<int>(row);
        }

        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); i++)
            after.append(index(fIndex.at(beforeKeys[static_cast<size_t>(i)]), before[i].column()));
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    void RebuildIndex()
    {
        if (!fIndexStale)
            return;
        fIndex.clear();
        fIndex.reserve(fRows.size());
        for (size_t row = 0; row < fRows.size(); row++)
            fIndex.emplace(fRows[row]->key, static_cast<int>(row));
        fIndexStale = false;
    }

    std::vector<Column> fColumns;
    std::vector<std::unique_ptr<ModelRow>> fRows;
    std::unordered_map<uint64, int> fIndex;
    bool fIndexStale = false;
    int fSortColumn = -1;
    bool fAscending = true;
    QCollator fCollator;
    QPointer<QWidget> fView;
};

// Cells as the style draws them; a cell whose text is cut shows the whole of it as its tool tip.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        if (event == nullptr || event->type() != QEvent::ToolTip || view == nullptr || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        if (IsCut(item, view)) {
            QToolTip::showText(event->globalPos(), plain_tool_tip(item.text), view->viewport(), option.rect);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }

    // As the style lays the text out: in the text's part of the cell, less a margin each side.
    static bool IsCut(const QStyleOptionViewItem& item, const QWidget* view)
    {
        QStyle* style = view->style();
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, view);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        return item.fontMetrics.horizontalAdvance(item.text) > text.width() - 2 * margin;
    }
};

// The tree view without branches, with a line of text while it is empty. Its columns share out what the
// viewport gains or loses in width, each in proportion to its own width, never below its least.
class ColumnTree : public QTreeView {
public:
    using QTreeView::QTreeView;

    void SetEmptyText(const QString& text)
    {
        fEmptyText = text;
        viewport()->update();
        TellEmptiness();
    }

    // A screen reader hears what an empty list shows in its middle, as its description.
    void TellEmptiness()
    {
        const QString description = model() != nullptr && model()->rowCount() == 0 ? fEmptyText : QString();
        if (accessibleDescription() != description)
            setAccessibleDescription(description);
    }

    void SetLeastWidth(int column, int width)
    {
        if (column < 0)
            return;
        if (static_cast<size_t>(column) >= fLeast.size())
            fLeast.resize(static_cast<size_t>(column) + 1, 0);
        fLeast[static_cast<size_t>(column)] = width;
    }

    void SetFollowsWidth(bool follow)
    {
        fFollows = follow;
        header()->setStretchLastSection(!follow);
        FitColumns();
    }

    // Makes the columns fill the viewport's width, keeping their proportions. Numbers (the columns
    // aligned right) keep their widths while there are columns of text to take the change.
    void FitColumns()
    {
        if (!fFollows || !isVisible() || model() == nullptr)
            return;
        QHeaderView* columns = header();
        const int count = columns->count();
        const int room = viewport()->width();
        if (count == 0 || room <= 0)
            return;
        std::vector<bool> flexible(static_cast<size_t>(count));
        bool anyFlexible = false;
        for (int column = 0; column < count; column++) {
            const auto alignment
                = model()->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
            flexible[static_cast<size_t>(column)] = (alignment & Qt::AlignRight) == 0;
            anyFlexible = anyFlexible || flexible[static_cast<size_t>(column)];
        }
        int fixed = 0;
        int total = 0;
        for (int column = 0; column < count; column++) {
            if (anyFlexible && !flexible[static_cast<size_t>(column)])
                fixed += columns->sectionSize(column);
            else
                total += columns->sectionSize(column);
        }
        if (total <= 0 || total + fixed == room)
            return;
        const int share = std::max(0, room - fixed);
        std::vector<int> widths(static_cast<size_t>(count));
        int given = fixed;
        for (int column = 0; column < count; column++) {
            int& width = widths[static_cast<size_t>(column)];
            width = columns->sectionSize(column);
            if (anyFlexible && !flexible[static_cast<size_t>(column)])
                continue;
            const int least = static_cast<size_t>(column) < fLeast.size() ? fLeast[static_cast<size_t>(column)] : 0;
            width = std::max({ static_cast<int>(static_cast<qint64>(width) * share / total), least, 1 });
            given += width;
        }
        // What rounding left over goes to the widest column.
        auto widest = std::max_element(widths.begin(), widths.end());
        if (given < room)
            *widest += room - given;
        for (int column = 0; column < count; column++)
            columns->resizeSection(column, widths[static_cast<size_t>(column)]);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QTreeView::showEvent(event);
        FitColumns();
    }

    bool viewportEvent(QEvent* event) override
    {
        const bool handled = QTreeView::viewportEvent(event);
        if (event->type() == QEvent::Resize)
            FitColumns();
        return handled;
    }

    // Every row is one line of the same font, so a changed row cannot change the rows' height, which
    // the tree would otherwise measure again, all its cells, whenever the first row changes.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override
    {
        if (uniformRowHeights())
            QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        else
            QTreeView::dataChanged(topLeft, bottomRight, roles);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QTreeView::paintEvent(event);
        if (fEmptyText.isEmpty() || model() == nullptr || model()->rowCount() != 0)
            return;
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, fEmptyText);
    }

private:
    QString fEmptyText;
    std::vector<int> fLeast; // by column
    bool fFollows = false;
};

} // namespace

// The kit's side of a column list: the rows live in the model, which only the display thread touches.
class BColumnListViewPrivate : public BViewPrivate {
public:
    explicit BColumnListViewPrivate(list_view_type type)
        : fType(type)
    {
    }

    ColumnTree* Tree() const { return static_cast<ColumnTree*>(Widget()); }
    RowModel* Model() const { return fModel; }
    BColumnListView* Owner() const { return static_cast<BColumnListView*>(BViewPrivate::Owner()); }

    QWidget* CreateWidget() override
    {
        auto* tree = new ColumnTree;
        fModel = new RowModel(tree);
        fModel->SetView(tree);
        tree->setModel(fModel);
        tree->setItemDelegate(new CellDelegate(tree));
        for (auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
            QObject::connect(fModel, signal, tree, [tree] { tree->TellEmptiness(); });
        QObject::connect(fModel, &QAbstractItemModel::modelReset, tree, [tree] { tree->TellEmptiness(); });
        tree->setRootIsDecorated(false);
        tree->setItemsExpandable(false);
        tree->setUniformRowHeights(true);
        tree->setAllColumnsShowFocus(true);
        tree->setAlternatingRowColors(true);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tree->setSelectionBehavior(QAbstractItemView::SelectRows);
        tree->setSelectionMode(type_mode(fType));
        tree->setTextElideMode(Qt::ElideRight);
        tree->setFocusPolicy(Qt::StrongFocus);
        tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        tree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

        QHeaderView* header = tree->header();
        header->setSectionsClickable(true);
        header->setSectionsMovable(false);
        header->setSortIndicatorShown(true);
        header->setSortIndicator(-1, Qt::AscendingOrder);
        header->setStretchLastSection(true);
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The view sorts the model when the indicator moves; a click moves it first, then tells.
        tree->setSortingEnabled(true);
        QObject::connect(header, &QHeaderView::sectionClicked, [this] {
            if (fSortMessage == nullptr)
                return;
            BMessage message(*fSortMessage);
            message.AddInt32("column", fModel->SortColumn());
            message.AddBool("ascending", fModel->IsAscending());
            Post(&message);
        });
        QObject::connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, [this] {
            if (fQuiet == 0 && fSelectionMessage != nullptr) {
                BMessage message(*fSelectionMessage);
                AddKeys(&message);
                Post(&message);
            }
        });
        QObject::connect(tree, &QAbstractItemView::activated, [this] {
            BMessage message;
            if (Owner() == nullptr || !Owner()->Snapshot(&message, nullptr, nullptr))
                return;
            AddKeys(&message);
            if (message.HasName("key"))
                Post(&message);
        });
        return tree;
    }

    QAbstractScrollArea* ScrollArea() override { return Tree(); }

    QSize PreferredSize() override
    {
        return QSize(Tree()->header()->length() + 2 * Tree()->frameWidth(), Tree()->sizeHint().height());
    }

    // The current row, else the first: what a click in the middle of the view hits.

    static QAbstractItemView::SelectionMode type_mode(list_view_type type)
    {
        return type == B_MULTIPLE_SELECTION_LIST ? QAbstractItemView::ExtendedSelection
                                                 : QAbstractItemView::SingleSelection;
    }

    std::vector<int> SelectedRows() const
    {
        std::vector<int> rows;
        for (const QModelIndex& index : Tree()->selectionModel()->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::vector<uint64> SelectedKeys() const
    {
        std::vector<uint64> keys;
        for (int row : SelectedRows())
            keys.push_back(fModel->RowAt(row)->key);
        return keys;
    }

    // Runs a change of the kit's own (not the user's): no selection message comes of it.
    template <typename Function> void Quietly(Function&& function)
    {
        fQuiet++;
        function();
        fQuiet--;
    }

    void Select(uint64 key, bool extend)
    {
        const int row = fModel->IndexOf(key);
        if (row < 0)
            return;
        QItemSelectionModel* selection = Tree()->selectionModel();
        const bool keep = extend && Tree()->selectionMode() != QAbstractItemView::SingleSelection;
        const QModelIndex index = fModel->index(row, 0);
        Quietly([&] {
            selection->select(index,
                (keep ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows);
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        });
        Tree()->scrollTo(index);
    }

    // Removes the rows with these keys; when that takes a reset, the selection, the current row and
    // the scrolling are put back by key.
    void Remove(const std::vector<uint64>& keys)
    {
        Quietly([&] {
            if (fModel->Remove(keys, false))
                return;
            const std::vector<uint64> selected = SelectedKeys();
            const QModelIndex current = Tree()->currentIndex();
            const bool hadCurrent = current.isValid();
            const uint64 currentKey = hadCurrent ? fModel->RowAt(current.row())->key : 0;
            const int scrolled = Tree()->verticalScrollBar()->value();
            fModel->RemoveByReset(keys);
            QItemSelection kept;
            for (uint64 key : selected) {
                const int row = fModel->IndexOf(key);
                if (row >= 0)
                    kept.select(fModel->index(row, 0), fModel->index(row, fModel->columnCount() - 1));
            }
            Tree()->selectionModel()->select(kept, QItemSelectionModel::ClearAndSelect);
            if (hadCurrent) {
                const int row = fModel->IndexOf(currentKey);
                if (row >= 0)
                    Tree()->selectionModel()->setCurrentIndex(fModel->index(row, 0), QItemSelectionModel::NoUpdate);
            }
            Tree()->verticalScrollBar()->setValue(scrolled);
        });
    }

    void SetSelectionMessage(BMessage* message) { fSelectionMessage.reset(message); }
    void SetSortMessage(BMessage* message) { fSortMessage.reset(message); }

private:
    void AddKeys(BMessage* message) const
    {
        for (uint64 key : SelectedKeys())
            message->AddInt64("key", static_cast<int64>(key));
    }

    // Posts the message as the user's doing, with "when" and "source", to the invoker's target.
    void Post(BMessage* message)
    {
        BColumnListView* owner = Owner();
        BWindow* window = Window();
        if (owner == nullptr || window == nullptr)
            return;
        message->AddInt64("when", system_time());
        message->AddPointer("source", owner);
        // The invoker locks only itself and calls nothing, so the display thread may read its target.
        BLooper* looper = nullptr;
        BHandler* handler = nullptr;
        owner->Snapshot(nullptr, &handler, &looper);
        post_invocation(message, handler, looper, window);
    }

    list_view_type fType;
    RowModel* fModel = nullptr;
    int fQuiet = 0;
    std::unique_ptr<BMessage> fSelectionMessage;
    std::unique_ptr<BMessage> fSortMessage;
};

namespace {

BColumnListViewPrivate* impl(const BColumnListView* view)
{
    return static_cast<BColumnListViewPrivate*>(view->Private());
}

using ModelRows = std::vector<std::unique_ptr<ModelRow>>;

ModelRows to_model_rows(const std::vector<BColumnRow>& rows)
{
    ModelRows converted;
    converted.reserve(rows.size());
    for (const BColumnRow& row : rows)
        converted.push_back(std::make_unique<ModelRow>(to_model_row(row)));
    return converted;
}

// The same, each row let go once converted, so that the two forms of many rows are not held at once;
// many rows are converted on a few threads.
ModelRows to_model_rows(std::vector<BColumnRow>&& rows)
{
    ModelRows converted(rows.size());
    run_in_parallel(rows.size(), 4096, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; i++) {
            converted[i] = std::make_unique<ModelRow>(to_model_row(rows[i]));
            rows[i] = BColumnRow();
        }
    });
    std::vector<BColumnRow>().swap(rows);
    return converted;
}

// Makes the view's rows exactly these (SetRows), on the display thread.
void SetConverted(BColumnListView* view, ModelRows&& converted)
{
    display_run([&] {
        RowModel* model = impl(view)->Model();
        if (model->rowCount() != 0) {
            std::vector<uint64> kept;
            kept.reserve(converted.size());
            for (const std::unique_ptr<ModelRow>& row : converted)
                kept.push_back(row->key);
            std::sort(kept.begin(), kept.end());
            std::vector<uint64> gone;
            for (uint64 key : model->Keys()) {
                if (!std::binary_search(kept.begin(), kept.end(), key))
                    gone.push_back(key);
            }
            impl(view)->Remove(gone);
        }
        impl(view)->Quietly([&] { model->Add(std::move(converted)); });
    });
}

Qt::Alignment qt_alignment(alignment align)
{
    switch (align) {
    case B_ALIGN_RIGHT:
        return Qt::AlignRight;
    case B_ALIGN_CENTER:
        return Qt::AlignHCenter;
    case B_ALIGN_LEFT:
    default:
        return Qt::AlignLeft;
    }
}

} // namespace

BColumnListView::BColumnListView(BRect frame, const char* name, list_view_type type, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags, new BColumnListViewPrivate(type))
{
}

BColumnListView::~BColumnListView() = default;

int32 BColumnListView::AddColumn(const char* title, float width, alignment align, float minWidth)
{
    const QString text = to_qstring(title);
    return display_call([&] {
        const int column = impl(this)->Model()->AddColumn(text, qt_alignment(align));
        impl(this)->Tree()->SetLeastWidth(column, static_cast<int>(std::ceil(minWidth)));
        impl(this)->Tree()->header()->resizeSection(
            column, std::max({ 1, static_cast<int>(width), static_cast<int>(std::ceil(minWidth)) }));
        return static_cast<int32>(column);
    });
}

int32 BColumnListView::CountColumns() const
{
    return display_call([&] { return static_cast<int32>(impl(this)->Model()->columnCount()); });
}

BString BColumnListView::ColumnTitle(int32 column) const
{
    return to_bstring(display_call([&] { return impl(this)->Model()->ColumnTitle(column); }));
}

float BColumnListView::ColumnWidth(int32 column) const
{
    return display_call([&] {
        if (column < 0 || column >= impl(this)->Model()->columnCount())
            return 0.0f;
        return static_cast<float>(impl(this)->Tree()->header()->sectionSize(column));
    });
}

void BColumnListView::SetColumnWidth(int32 column, float width)
{
    display_run([&] {
        if (column >= 0 && column < impl(this)->Model()->columnCount() && width >= 1)
            impl(this)->Tree()->header()->resizeSection(column, static_cast<int>(width));
    });
}

void BColumnListView::SetColumnsFollowWidth(bool follow)
{
    display_run([&] { impl(this)->Tree()->SetFollowsWidth(follow); });
}

void BColumnListView::SetSortColumn(int32 column, bool ascending)
{
    display_run([&] {
        RowModel* model = impl(this)->Model();
        const int sorted = column >= 0 && column < model->columnCount() ? column : -1;
        const Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
        // The header tells the view, which sorts the model; no column sorts nothing.
        impl(this)->Tree()->header()->setSortIndicator(sorted, order);
        if (sorted < 0)
            model->sort(-1, order);
    });
}

int32 BColumnListView::SortColumn() const
{
    return display_call([&] { return static_cast<int32>(impl(this)->Model()->SortColumn()); });
}

bool BColumnListView::IsSortAscending() const
{
    return display_call([&] { return impl(this)->Model()->IsAscending(); });
}

void BColumnListView::SetSortMessage(BMessage* message)
{
    display_run([&] { impl(this)->SetSortMessage(message); });
}

void BColumnListView::AddRows(const std::vector<BColumnRow>& rows)
{
    if (rows.empty())
        return;
    ModelRows converted = to_model_rows(rows);
    display_run([&] { impl(this)->Quietly([&] { impl(this)->Model()->Add(std::move(converted)); }); });
}

void BColumnListView::AddRows(std::vector<BColumnRow>&& rows)
{
    if (rows.empty())
        return;
    ModelRows converted = to_model_rows(std::move(rows));
    display_run([&] { impl(this)->Quietly([&] { impl(this)->Model()->Add(std::move(converted)); }); });
}

void BColumnListView::ChangeRowsLater(const std::vector<BColumnRow>& rows)
{
    if (rows.empty())
        return;
    auto converted = std::make_shared<ModelRows>(to_model_rows(rows));
    // The private side goes on the display thread, after what was queued before the view's destructor.
    BColumnListViewPrivate* self = impl(this);
    display_post([self, converted] { self->Quietly([&] { self->Model()->Add(std::move(*converted), true); }); });
}

void BColumnListView::AddRow(const BColumnRow& row)
{
    AddRows({ row });
}

void BColumnListView::RemoveRows(const std::vector<uint64>& keys)
{
    if (keys.empty())
        return;
    display_run([&] { impl(this)->Remove(keys); });
}

void BColumnListView::SetRows(const std::vector<BColumnRow>& rows)
{
    SetConverted(this, to_model_rows(rows));
}

void BColumnListView::SetRows(std::vector<BColumnRow>&& rows)
{
    SetConverted(this, to_model_rows(std::move(rows)));
}

void BColumnListView::MakeEmpty()
{
    display_run([&] { impl(this)->Quietly([&] { impl(this)->Model()->Clear(); }); });
}

int32 BColumnListView::CountRows() const
{
    return display_call([&] { return static_cast<int32>(impl(this)->Model()->rowCount()); });
}

bool BColumnListView::RowAt(int32 index, BColumnRow* row) const
{
    if (row == nullptr)
        return false;
    std::optional<ModelRow> copy = display_call([&]() -> std::optional<ModelRow> {
        const ModelRow* shown = impl(this)->Model()->RowAt(index);
        if (shown == nullptr)
            return std::nullopt;
        ModelRow plain = *shown;
        plain.collated.clear();
        return plain;
    });
    if (!copy)
        return false;
    BColumnRow result(copy->key);
    for (size_t column = 0; column < copy->CountCells(); column++) {
        const BString text = to_bstring(copy->Text(column).toString());
        const Cell& cell = copy->cells[column];
        if (cell.missing)
            result.SetMissingField(static_cast<int32>(column), text.String());
        else if (cell.byNumber)
            result.SetField(static_cast<int32>(column), text.String(), cell.number);
        else
            result.SetField(static_cast<int32>(column), text.String());
    }
    result.SetEmphasized(copy->emphasized);
    result.SetFinished(copy->finished);
    result.SetDescription(to_bstring(copy->description).String());
    *row = result;
    return true;
}

int32 BColumnListView::IndexOf(uint64 key) const
{
    return display_call([&] { return static_cast<int32>(impl(this)->Model()->IndexOf(key)); });
}

std::vector<uint64> BColumnListView::SelectedKeys() const
{
    return display_call([&] { return impl(this)->SelectedKeys(); });
}

void BColumnListView::Select(uint64 key, bool extend)
{
    display_run([&] { impl(this)->Select(key, extend); });
}

void BColumnListView::DeselectAll()
{
    display_run([&] { impl(this)->Quietly([&] { impl(this)->Tree()->selectionModel()->clearSelection(); }); });
}

void BColumnListView::SetSelectionMessage(BMessage* message)
{
    display_run([&] { impl(this)->SetSelectionMessage(message); });
}

void BColumnListView::SetEmptyText(const char* text)
{
    const QString shown = to_qstring(text);
    display_run([&] { impl(this)->Tree()->SetEmptyText(shown); });
}

BRect BColumnListView::RowFrame(int32 index) const
{
    return to_brect(display_call([&] {
        ColumnTree* tree = impl(this)->Tree();
        RowModel* model = impl(this)->Model();
        if (index < 0 || index >= model->rowCount() || model->columnCount() == 0)
            return QRect();
        QRect row = tree->visualRect(model->index(index, 0));
        for (int column = 1; column < model->columnCount(); column++)
            row = row.united(tree->visualRect(model->index(index, column)));
        row = row.intersected(tree->viewport()->rect());
        if (row.isEmpty())
            return QRect();
        return row.translated(tree->viewport()->mapTo(tree, QPoint(0, 0)));
    }));
}

BRect BColumnListView::HeaderFrame(int32 column) const
{
    return to_brect(display_call([&] {
        ColumnTree* tree = impl(this)->Tree();
        QHeaderView* header = tree->header();
        if (column < 0 || column >= impl(this)->Model()->columnCount())
            return QRect();
        QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
        section = section.intersected(header->viewport()->rect());
        if (section.isEmpty())
            return QRect();
        return section.translated(header->viewport()->mapTo(tree, QPoint(0, 0)));
    }));
}
