/*
 * Presents a selectable list on top of a QListWidget whose rows carry their item's pointer and
 * indent level as data. Public calls hand their work to the display thread with display_call or
 * display_run; an item's fList is set once its row exists and cleared once the row is gone.
 * Changes made by the program run inside Quietly, so that the selection signals that reach Post
 * come from the user. Post copies a message, adds the selection to it and sends it to the
 * invoker's target, or else to the window.
 */
#include <interface/ListView.h>

#include "Display_p.h"
#include "Invoker_p.h"
#include "PlainText_p.h"
#include "View_p.h"

#include <app/Looper.h>
#include <app/Message.h>
#include <interface/ListItem.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The item's pointer, stored as a quintptr; item_of reads it back with the same type.
constexpr int kItemRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;
// In pixels: an item at level 2 starts 20 pixels further right.
constexpr int kIndentPerLevel = 10;

// Rows one text line high whatever they hold, so an empty text still gives a row; indented by level.
class ItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height comes from the font alone: with an ascent of 11 and a descent of 3, a row is 17
    // pixels high. The indent is added to the width, because paint takes it away again on the
    // left.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QFontMetrics metrics(option.font);
        const int level = index.data(kLevelRole).toInt();
        return QSize(size.width() + level * kIndentPerLevel, metrics.ascent() + metrics.descent() + 3);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The option is const, so a copy is shifted. Only the left edge moves; the right edge
        // stays in line with the other rows.
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(option.rect.left() + index.data(kLevelRole).toInt() * kIndentPerLevel);
        QStyledItemDelegate::paint(painter, indented, index);
    }
};

// Turns the stored number back into a pointer without touching the item, so it may run on the
// display thread. A null row gives null.
BListItem* item_of(const QListWidgetItem* row)
{
    return row != nullptr ? reinterpret_cast<BListItem*>(row->data(kItemRole).value<quintptr>()) : nullptr;
}

} // namespace

// The kit's side of a list: the rows live in the QListWidget, each holding its item's pointer, which
// the display thread only compares, never follows.
class BListViewPrivate : public BViewPrivate {
public:
    explicit BListViewPrivate(list_view_type type)
        : fType(type)
    {
    }

    QListWidget* List() const { return static_cast<QListWidget*>(Widget()); }

    QWidget* CreateWidget() override
    {
        auto* list = new QListWidget;
        // QListWidget does not take ownership of its delegate; the parent given here deletes it
        // with the list.
        list->setItemDelegate(new ItemDelegate(list));
        list->setFrameShape(QFrame::NoFrame);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setDragEnabled(false);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setFocusPolicy(Qt::StrongFocus);
        list->setSelectionMode(SelectionMode(fType));
        // Qt sends this signal for the program's changes too; fQuiet is above zero during those,
        // and nothing is posted.
        QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, [this] {
            if (fQuiet == 0)
                Post(fSelectionMessage.get());
        });
        // Snapshot is asked for the message alone, as Post reads the target itself. Without an
        // invocation message it returns false and nothing is sent.
        QObject::connect(list, &QListWidget::itemActivated, [this] {
            BMessage message;
            if (Owner() != nullptr && Owner()->Snapshot(&message, nullptr, nullptr))
                Post(&message);
        });
        return list;
    }

    QAbstractScrollArea* ScrollArea() override { return List(); }
    QSize PreferredSize() override { return List()->sizeHint(); }

    BListView* Owner() const { return static_cast<BListView*>(BViewPrivate::Owner()); }

    static QAbstractItemView::SelectionMode SelectionMode(list_view_type type)
    {
        return type == B_MULTIPLE_SELECTION_LIST ? QAbstractItemView::ExtendedSelection
                                                 : QAbstractItemView::SingleSelection;
    }

    // Qt gives the selected indexes in no particular order. Sorted, the front is the first
    // selected row: 5 and then 2 come back as 2, 5.
    std::vector<int> SelectedRows() const
    {
        std::vector<int> rows;
        for (const QModelIndex& index : List()->selectionModel()->selectedIndexes())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Compares pointers row by row, so the cost grows with the list. Gives -1 when no row holds
    // the item.
    int Find(const BListItem* item) const
    {
        QListWidget* list = List();
        for (int row = 0; row < list->count(); row++) {
            if (item_of(list->item(row)) == item)
                return row;
        }
        return -1;
    }

    // Runs a change of the kit's own (not the user's): no selection message comes of it.
    template <typename Function> auto Quietly(Function&& function)
    {
        // A counter rather than a flag, so a nested call does not end the quiet of the outer one.
        // The destructor lowers it after the result is made, also when the function throws.
        struct Guard {
            int& depth;
            ~Guard() { depth--; }
        } guard { ++fQuiet };
        return function();
    }

    // Takes the row out. The other rows keep their selection: Qt would select a neighbour in place of a
    // selected row that goes.
    BListItem* Take(int row)
    {
        QListWidget* list = List();
        // Row numbers as they will be after the removal: with 1, 3 and 5 selected, taking row 3
        // leaves 1 and 4.
        std::vector<int> kept;
        for (int selected : SelectedRows()) {
            if (selected != row)
                kept.push_back(selected < row ? selected : selected - 1);
        }
        return Quietly([&] {
            // takeItem gives the row to the caller, so it is deleted at the end of this block,
            // after item_of has read the pointer. The BListItem itself is left alone.
            std::unique_ptr<QListWidgetItem> taken(list->takeItem(row));
            QItemSelection selection;
            for (int selected : kept)
                selection.select(list->model()->index(selected, 0), list->model()->index(selected, 0));
            // ClearAndSelect also drops the neighbour Qt may have selected during takeItem.
            list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
            return item_of(taken.get());
        });
    }

    void SetSelectionMessage(BMessage* message) { fSelectionMessage.reset(message); }
    BMessage* SelectionMessage() const { return fSelectionMessage.get(); }

private:
    // Posts a copy of the message, as the user's doing, with "source" and "index".
    void Post(const BMessage* model)
    {
        BListView* owner = Owner();
        BWindow* window = Window();
        // Without a window there is nowhere to fall back to, and the message is dropped.
        if (model == nullptr || owner == nullptr || window == nullptr)
            return;
        // The model stays with its holder and can be sent again; the extra fields go into the
        // copy.
        BMessage message(*model);
        const std::vector<int> rows = SelectedRows();
        message.AddInt64("when", system_time());
        message.AddPointer("source", owner);
        // -1 tells the receiver that the user cleared the selection.
        message.AddInt32("index", rows.empty() ? -1 : rows.front());
        // The invoker locks only itself and calls nothing, so the display thread may read its target.
        BLooper* looper = nullptr;
        BHandler* handler = nullptr;
        owner->Snapshot(nullptr, &handler, &looper);
        post_invocation(&message, handler, looper, window);
    }

    // Used when the widget is created. After that the widget's selection mode counts, and
    // SetListType does not update this field.
    list_view_type fType;
    int fQuiet = 0;
    std::unique_ptr<BMessage> fSelectionMessage;
};

namespace {

BListViewPrivate* impl(const BListView* view)
{
    return static_cast<BListViewPrivate*>(view->Private());
}

QListWidget* list_of(const BListView* view)
{
    return impl(view)->List();
}

} // namespace

BListView::BListView(BRect frame, const char* name, list_view_type type, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags, new BListViewPrivate(type))
{
}

BListView::~BListView()
{
    // The items are their owners'; they only stop belonging to this list.
    const std::vector<BListItem*> items = display_call([&] {
        std::vector<BListItem*> listed;
        QListWidget* list = list_of(this);
        for (int row = 0; row < list->count(); row++)
            listed.push_back(item_of(list->item(row)));
        impl(this)->Quietly([&] { list->clear(); });
        return listed;
    });
    // Done after the rows are gone. An item deleted later would otherwise call RemoveItem on a
    // list that no longer exists.
    for (BListItem* item : items) {
        if (item != nullptr)
            item->fList = nullptr;
    }
}

void BListView::MessageReceived(BMessage* message)
{
    BView::MessageReceived(message);
}

bool BListView::AddItem(BListItem* item)
{
    // Named with its class, so an override of the indexed AddItem in a derived list is not called.
    return BListView::AddItem(item, CountItems());
}

bool BListView::AddItem(BListItem* item, int32 index)
{
    // A non-null fList means that some list holds the item, this one included, so an item cannot
    // get two rows.
    if (item == nullptr || item->fList != nullptr)
        return false;
    // Read here, on the caller's thread: the display thread calls nothing of the item.
    const QString text = to_qstring(item->DisplayText());
    const int level = static_cast<int>(item->OutlineLevel());
    const bool added = display_call([&] {
        QListWidget* list = list_of(this);
        const int row = index;
        // A row equal to the count is allowed and appends: with 3 rows, 0 to 3 are valid.
        if (row < 0 || row > list->count())
            return false;
        auto* entry = new QListWidgetItem(text);
        entry->setData(kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
        entry->setData(kLevelRole, level);
        // Taken from the item as it is when added; InvalidateItem renews just the text. A disabled
        // row can be neither selected nor activated.
        if (!item->IsEnabled())
            entry->setFlags(entry->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        // Inserting can move the selection or the current row, which is not the user's doing.
        impl(this)->Quietly([&] { list->insertItem(row, entry); });
        return true;
    });
    if (added)
        item->fList = this;
    return added;
}

BListItem* BListView::RemoveItem(int32 index)
{
    BListItem* item = display_call([&]() -> BListItem* {
        QListWidget* list = list_of(this);
        if (index < 0 || index >= list->count())
            return nullptr;
        return impl(this)->Take(index);
    });
    // From here on the item can be added to a list again, and its destructor no longer calls back
    // into this one.
    if (item != nullptr)
        item->fList = nullptr;
    return item;
}

bool BListView::RemoveItem(BListItem* item)
{
    // fList settles at once whether the item is here, without a search. The item's destructor
    // comes through this method while fList is still set.
    if (item == nullptr || item->fList != this)
        return false;
    return BListView::RemoveItem(IndexOf(item)) != nullptr;
}

bool BListView::RemoveItems(int32 index, int32 count)
{
    if (index < 0 || count < 0 || index + count > CountItems())
        return false;
    // The same index each time, since the rows below move up: RemoveItems(2, 3) takes row 2 three
    // times, which are the former rows 2, 3 and 4.
    for (int32 i = 0; i < count; i++)
        BListView::RemoveItem(index);
    return true;
}

void BListView::MakeEmpty()
{
    // The items are not deleted; their owners still have to do that.
    BListView::RemoveItems(0, CountItems());
}

BListItem* BListView::ItemAt(int32 index) const
{
    return display_call([&]() -> BListItem* {
        QListWidget* list = list_of(this);
        return index >= 0 && index < list->count() ? item_of(list->item(index)) : nullptr;
    });
}

BListItem* BListView::FirstItem() const
{
    return ItemAt(0);
}

BListItem* BListView::LastItem() const
{
    // On an empty list this asks for index -1, which ItemAt answers with null.
    return ItemAt(CountItems() - 1);
}

int32 BListView::IndexOf(const BListItem* item) const
{
    if (item == nullptr)
        return -1;
    return display_call([&] { return impl(this)->Find(item); });
}

bool BListView::HasItem(const BListItem* item) const
{
    return IndexOf(item) >= 0;
}

int32 BListView::CountItems() const
{
    return display_call([&] { return list_of(this)->count(); });
}

bool BListView::IsEmpty() const
{
    return CountItems() == 0;
}

void BListView::InvalidateItem(int32 index)
{
    // Three steps: the item is looked up on the display thread, its text is read on the calling
    // thread, as DisplayText is virtual, and the row is then changed on the display thread.
    BListItem* item = ItemAt(index);
    if (item == nullptr)
        return;
    const QString text = to_qstring(item->DisplayText());
    display_run([&] {
        QListWidget* list = list_of(this);
        // Found again: another thread holding the window may not have moved it, but be sure.
        const int row = impl(this)->Find(item);
        if (row >= 0)
            list->item(row)->setText(text);
    });
}

int32 BListView::CurrentSelection(int32 index) const
{
    return display_call([&] {
        const std::vector<int> rows = impl(this)->SelectedRows();
        // With rows 2 and 5 selected, index 0 gives 2, index 1 gives 5 and index 2 gives -1, so a
        // caller can count up until -1 to visit the selection.
        return index >= 0 && static_cast<size_t>(index) < rows.size() ? rows[static_cast<size_t>(index)] : -1;
    });
}

void BListView::Select(int32 index, bool extend)
{
    Select(index, index, extend);
}

void BListView::Select(int32 from, int32 to, bool extend)
{
    display_run([&] {
        QListWidget* list = list_of(this);
        // A range that does not lie wholly in the list changes nothing, not even the old
        // selection.
        if (from < 0 || to < from || to >= list->count())
            return;
        int32 first = from;
        int32 last = to;
        bool keep = extend;
        // A single-selection list takes the end of the range: Select(1, 4, true) leaves row 4
        // alone selected.
        if (list->selectionMode() == QAbstractItemView::SingleSelection) {
            first = last = to;
            keep = false;
        }
        QItemSelectionModel* model = list->selectionModel();
        const QItemSelection range(list->model()->index(first, 0), list->model()->index(last, 0));
        impl(this)->Quietly([&] {
            model->select(range, keep ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
            // Makes the last row current, so that the arrow keys go on from there. NoUpdate keeps
            // this from changing the selection just made.
            model->setCurrentIndex(list->model()->index(last, 0), QItemSelectionModel::NoUpdate);
        });
    });
}

void BListView::Deselect(int32 index)
{
    display_run([&] {
        QListWidget* list = list_of(this);
        if (index < 0 || index >= list->count())
            return;
        impl(this)->Quietly(
            [&] { list->selectionModel()->select(list->model()->index(index, 0), QItemSelectionModel::Deselect); });
    });
}

void BListView::DeselectAll()
{
    display_run([&] { impl(this)->Quietly([&] { list_of(this)->selectionModel()->clearSelection(); }); });
}

bool BListView::IsItemSelected(int32 index) const
{
    return display_call([&] {
        QListWidget* list = list_of(this);
        return index >= 0 && index < list->count() && list->item(index)->isSelected();
    });
}

void BListView::ScrollToSelection()
{
    display_run([&] {
        const std::vector<int> rows = impl(this)->SelectedRows();
        // With several rows selected, the first one is brought into view; with none, the list does
        // not move.
        if (!rows.empty())
            list_of(this)->scrollToItem(list_of(this)->item(rows.front()));
    });
}

BRect BListView::ItemFrame(int32 index) const
{
    return to_brect(display_call([&] {
        QListWidget* list = list_of(this);
        if (index < 0 || index >= list->count())
            return QRect();
        // The viewport lies at the list's top left: the list has no frame of its own.
        return list->visualItemRect(list->item(index)).translated(list->viewport()->pos());
    }));
}

list_view_type BListView::ListType() const
{
    return display_call([&] {
        // Read from the widget, which SetListType changes, and not from the type given at
        // construction.
        return list_of(this)->selectionMode() == QAbstractItemView::SingleSelection ? B_SINGLE_SELECTION_LIST
                                                                                    : B_MULTIPLE_SELECTION_LIST;
    });
}

void BListView::SetListType(list_view_type type)
{
    display_run([&] {
        QListWidget* list = list_of(this);
        // Read before the mode changes, so the choice of the row to keep rests on the old
        // selection: of 2, 5 and 7, row 2 stays.
        const std::vector<int> rows = impl(this)->SelectedRows();
        impl(this)->Quietly([&] {
            list->setSelectionMode(BListViewPrivate::SelectionMode(type));
            // A single-selection list keeps the first of several selected items.
            if (type == B_SINGLE_SELECTION_LIST && rows.size() > 1) {
                list->selectionModel()->select(
                    list->model()->index(rows.front(), 0), QItemSelectionModel::ClearAndSelect);
            }
        });
    });
}

void BListView::SetSelectionMessage(BMessage* message)
{
    // Replaced on the display thread, where Post reads it, so a message is not deleted while it is
    // being copied.
    display_run([&] { impl(this)->SetSelectionMessage(message); });
}

BMessage* BListView::SelectionMessage() const
{
    // The list still owns the message; the pointer is good until another one is set or the list
    // goes.
    return display_call([&] { return impl(this)->SelectionMessage(); });
}
