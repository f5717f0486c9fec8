#include "MenuListPopup_p.h"

#include "MenuItem_p.h"
#include "Menu_p.h"

#include <QAbstractListModel>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A label as a row shows it: plain text, on one line, a tab as a space.
QString row_text(const QString& label)
{
    QString text = label;
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

// Separators as a line across the row, as a QMenu draws them.
class SeparatorDelegate : public QStyledItemDelegate {
public:
    SeparatorDelegate(BMenuPrivate* menu, QObject* parent)
        : QStyledItemDelegate(parent)
        , fMenu(menu)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        BMenuItemPrivate* item = fMenu->ItemAt(index.row());
        if (item == nullptr || !item->IsSeparator()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const int y = option.rect.center().y();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(option.rect.left() + 4, y, option.rect.right() - 4, y);
    }

private:
    BMenuPrivate* fMenu;
};

} // namespace

// The menu's items as rows, read from the menu when a row is drawn.
class MenuListModel : public QAbstractListModel {
public:
    MenuListModel(BMenuPrivate* menu, QObject* parent)
        : QAbstractListModel(parent)
        , fMenu(menu)
    {
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : fMenu->Count(); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        BMenuItemPrivate* item = fMenu->ItemAt(index.row());
        if (item == nullptr || item->IsSeparator())
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return row_text(item->ShownLabel());
        case Qt::CheckStateRole:
            // Only a marked item shows a box, as in a QMenu.
            return item->IsMarked() ? QVariant(Qt::Checked) : QVariant();
        default:
            return QVariant();
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        BMenuItemPrivate* item = fMenu->ItemAt(index.row());
        if (item == nullptr || item->IsSeparator() || !item->Action()->isEnabled())
            return Qt::ItemNeverHasChildren;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }

    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

    void RowChanged(int row)
    {
        if (row >= 0 && row < rowCount(QModelIndex()))
            emit dataChanged(index(row), index(row));
    }

private:
    BMenuPrivate* fMenu;
};

MenuListPopup::MenuListPopup(BMenuPrivate* menu)
    : QFrame(nullptr, Qt::Popup)
    , fMenu(menu)
    , fView(new QListView(this))
    , fModel(new MenuListModel(menu, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(fView);
    fView->setFrameShape(QFrame::NoFrame);
    fView->setUniformItemSizes(true);
    fView->setSelectionMode(QAbstractItemView::SingleSelection);
    fView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fView->setMouseTracking(true);
    fView->setItemDelegate(new SeparatorDelegate(menu, fView));
    fView->setModel(fModel);
    fView->installEventFilter(this);
    fView->viewport()->installEventFilter(this);
    connect(fView, &QListView::clicked, this, [this](const QModelIndex& index) { ChooseRow(index.row()); });
}

void MenuListPopup::Open(QWidget* button)
{
    const QFontMetrics metrics = fView->fontMetrics();
    // Every label is measured: still time in proportion to the items, once per opening.
    int widest = 0;
    for (int row = 0; row < fMenu->Count(); row++) {
        BMenuItemPrivate* item = fMenu->ItemAt(row);
        if (!item->IsSeparator())
            widest = std::max(widest, metrics.horizontalAdvance(row_text(item->ShownLabel())));
    }
    QStyle* style = fView->style();
    const int check = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, fView)
        + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, fView);
    const int scrollBar = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, fView);
    const int rowHeight = std::max(fView->sizeHintForRow(0), metrics.height());
    const QRect screen = button->screen() != nullptr ? button->screen()->availableGeometry() : QRect(0, 0, 1024, 768);

    const int chrome = 2 * (frameWidth() + 1);
    const int width = std::min(std::max(button->width(), widest + check + scrollBar + 16 + chrome), screen.width());
    // Whole rows, half the screen at most: enough to look through, and the window stays in view.
    const int rows = std::min(fMenu->Count(), std::max(10, (screen.height() / 2 - chrome) / rowHeight));
    const int height = std::min(rows * rowHeight + chrome, screen.height());
    // Over the button when an item is marked, below it otherwise, as a QMenu opens.
    const int marked = fMenu->IndexOf(fMenu->Marked());
    QPoint at = button->mapToGlobal(QPoint(0, marked >= 0 ? 0 : button->height()));
    at.setX(std::clamp(at.x(), screen.left(), screen.right() + 1 - width));
    at.setY(std::clamp(at.y(), screen.top(), screen.bottom() + 1 - height));
    setGeometry(QRect(at, QSize(width, height)));

    show();
    fView->setFocus(Qt::PopupFocusReason);
    const QModelIndex current = fModel->index(std::max(marked, 0));
    fView->setCurrentIndex(current);
    fView->scrollTo(current, marked >= 0 ? QAbstractItemView::PositionAtCenter : QAbstractItemView::PositionAtTop);
}

void MenuListPopup::ItemsChanged()
{
    fModel->Reset();
}

void MenuListPopup::ItemChanged(int index)
{
    fModel->RowChanged(index);
}

bool MenuListPopup::eventFilter(QObject* object, QEvent* event)
{
    // The row the pointer moves onto is the current one, as in a menu; rows scrolled under a pointer at
    // rest are not (the keys move the current row then).
    if (object == fView->viewport() && event->type() == QEvent::MouseMove) {
        const QModelIndex index = fView->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid() && (index.flags() & Qt::ItemIsEnabled))
            fView->setCurrentIndex(index);
    }
    if (object == fView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ChooseRow(fView->currentIndex().row());
            return true;
        }
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QFrame::eventFilter(object, event);
}

void MenuListPopup::ChooseRow(int row)
{
    BMenuItemPrivate* item = fMenu->ItemAt(row);
    if (item == nullptr || item->IsSeparator() || !item->Action()->isEnabled())
        return;
    if (BMenuPrivate* submenu = item->Submenu()) {
        submenu->PrepareToShow();
        const QRect shown = fView->visualRect(fModel->index(row));
        submenu->Menu()->popup(fView->viewport()->mapToGlobal(shown.topRight()));
        return;
    }
    // Closed first, as a QMenu closes before its action is triggered.
    close();
    item->Choose();
}
