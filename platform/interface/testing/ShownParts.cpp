/*
 * Reads what a view puts on the screen from the toolkit widgets under it: the text shown, the
 * rectangle that takes a click, and whether the text fits or has its ink cut. The query functions
 * sort the view into a kind with parts_of and then test the pointers it hands back, so the order
 * of those tests decides the answer. No state is kept between calls. The pointers are borrowed
 * from the widget tree and stay good only while the view's widgets live, and as the code touches
 * widgets it belongs on Qt's GUI thread.
 */
#include "ShownParts_p.h"

#include "interface/BoxWidget_p.h"
#include "interface/Control_p.h"
#include "interface/PopUpButton_p.h"
#include "interface/SliderWidget_p.h"
#include "interface/TabView_p.h"
#include "interface/View_p.h"

#include <interface/StringView.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextDocument>
#include <QTreeView>

#include <algorithm>
#include <vector>

namespace {

// The parts of a widget as the kit builds each kind of view; at most one of them is set.
struct Parts {
    // Set for a control of any kind, together with the slider, checkBox, button or field that
    // matches it; code that treats those differently must test them before this one.
    BControlPrivate* control = nullptr;
    BTabViewPrivate* tabs = nullptr;
    SliderWidget* slider = nullptr;
    QCheckBox* checkBox = nullptr;
    QPushButton* button = nullptr;
    QLineEdit* field = nullptr; // a text control's field, beside its label
    PopUpButton* popUp = nullptr; // a menu field's button, beside its label
    BoxWidget* box = nullptr;
    QPlainTextEdit* edit = nullptr;
    QLabel* label = nullptr; // a string view's
    QAbstractItemView* items = nullptr;
};

// Looks at direct children only, so a widget nested deeper, such as one inside a child view, is
// not taken for a part of this one. Null when there is none.
template <typename Type> Type* direct_child(QWidget* widget)
{
    return widget->findChild<Type*>(QString(), Qt::FindDirectChildrenOnly);
}

// Tries one kind after another and stops at the first match. A failed cast writes null into its
// member, so a kind that was tried and missed leaves nothing behind. A view without a widget gives
// all nulls.
Parts parts_of(BViewPrivate* view)
{
    Parts parts;
    QWidget* widget = view->Widget();
    if (widget == nullptr)
        return parts;
    if ((parts.tabs = dynamic_cast<BTabViewPrivate*>(view)) != nullptr)
        return parts;
    if ((parts.control = dynamic_cast<BControlPrivate*>(view)) != nullptr) {
        // The chain stops at the first cast that succeeds; a child line edit is looked for only
        // when the control's own widget is none of the three.
        if ((parts.slider = dynamic_cast<SliderWidget*>(widget)) == nullptr
            && (parts.checkBox = qobject_cast<QCheckBox*>(widget)) == nullptr
            && (parts.button = qobject_cast<QPushButton*>(widget)) == nullptr)
            parts.field = direct_child<QLineEdit>(widget);
        return parts;
    }
    if ((parts.box = dynamic_cast<BoxWidget*>(widget)) != nullptr
        || (parts.edit = qobject_cast<QPlainTextEdit*>(widget)) != nullptr
        || (parts.items = qobject_cast<QAbstractItemView*>(widget)) != nullptr)
        return parts;
    // Decided by the owner's class, not the widget's, so a QLabel used by another kind of view
    // does not count as a string view.
    if (dynamic_cast<BStringView*>(view->Owner()) != nullptr) {
        parts.label = qobject_cast<QLabel*>(widget);
        return parts;
    }
    for (QPushButton* button : widget->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Each pass overwrites popUp, so it ends null when no child button is of this type.
        if ((parts.popUp = dynamic_cast<PopUpButton*>(button)) != nullptr)
            break;
    }
    return parts;
}

// The rows selected, in the order they are shown.
std::vector<int> selected_rows(QAbstractItemView* items)
{
    std::vector<int> rows;
    // There is one index per selected cell, so a row can come up once per column. Sorting comes
    // first because unique drops only neighbours: 4, 1, 4, 1 becomes 1, 1, 4, 4 and then 1, 4.
    for (const QModelIndex& index : items->selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

bool fits_button(QWidget* widget, QStyle::SubElement contents, const QString& label)
{
    QStyleOptionButton option;
    // Gives the option the widget's present size and state, from which the style works out the
    // contents rectangle.
    option.initFrom(widget);
    const QRect rect = widget->style()->subElementRect(contents, &option, widget);
    const QFontMetricsF metrics(widget->font());
    return metrics.horizontalAdvance(label) <= rect.width() && metrics.height() <= rect.height();
}

} // namespace

// The field is tested before the control because a text control sets both, and the control's
// answer would be its label instead of the typed text.
QString shown_text(BViewPrivate* view)
{
    const Parts parts = parts_of(view);
    if (parts.tabs != nullptr)
        return parts.tabs->Label(parts.tabs->Bar()->currentIndex());
    // A hidden text as its dots.
    if (parts.field != nullptr)
        return parts.field->echoMode() == QLineEdit::Normal ? parts.field->text() : parts.field->displayText();
    if (parts.control != nullptr)
        return parts.control->Label();
    if (parts.popUp != nullptr)
        return parts.popUp->Shown();
    if (parts.box != nullptr)
        return parts.box->fLabel;
    if (parts.edit != nullptr) {
        // Blocks joined by newlines, as the user sees them.
        QString text = parts.edit->document()->toRawText();
        // The raw text keeps characters such as no-break spaces as they are, where toPlainText
        // would make them plain spaces.
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        return text;
    }
    if (parts.label != nullptr)
        return parts.label->text();
    if (parts.items != nullptr) {
        QAbstractItemModel* model = parts.items->model();
        // An empty list shows its line of text (which it gives screen readers as its description).
        if (model != nullptr && model->rowCount() == 0)
            return parts.items->accessibleDescription();
        const std::vector<int> rows = selected_rows(parts.items);
        if (rows.empty())
            return QString();
        // With rows 5 and 2 selected this is row 2, and only its first column.
        return model->data(model->index(rows.front(), 0), Qt::DisplayRole).toString();
    }
    return QString();
}

// The result is in the coordinates of the view's widget; it is empty when there is no widget.
QRect active_rect(BViewPrivate* view)
{
    QWidget* widget = view->Widget();
    if (widget == nullptr)
        return QRect();
    const Parts parts = parts_of(view);
    if (parts.slider != nullptr)
        return parts.slider->BarRect();
    if (parts.checkBox != nullptr) {
        QStyleOptionButton option;
        option.initFrom(parts.checkBox);
        return parts.checkBox->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, parts.checkBox);
    }
    // The field is a direct child of the widget, so its geometry is already in the widget's
    // coordinates; the same holds for the pop-up button.
    if (parts.field != nullptr)
        return parts.field->geometry();
    if (parts.popUp != nullptr)
        return parts.popUp->geometry();
    if (auto* tree = qobject_cast<QTreeView*>(parts.items)) {
        // The current row's first cell, else the first row's; the empty list's viewport.
        QModelIndex index = tree->currentIndex();
        if (!index.isValid())
            index = tree->model()->index(0, 0);
        if (!index.isValid())
            return tree->viewport()->geometry();
        // visualRect answers in viewport coordinates, so the viewport's offset is added: a cell at
        // (0, 0) in a viewport placed at (1, 21) ends up at (1, 21).
        const QRect cell = tree->visualRect(index.siblingAtColumn(0));
        return cell.translated(tree->viewport()->mapTo(tree, QPoint(0, 0)));
    }
    return widget->rect();
}

// Kinds without a test here, such as tabs, text views and lists, count as fitting.
bool text_fits(BViewPrivate* view)
{
    const Parts parts = parts_of(view);
    if (parts.slider != nullptr) {
        SliderWidget* slider = parts.slider;
        const QFontMetrics metrics = slider->fontMetrics();
        const auto width = [&](const char* text) { return metrics.horizontalAdvance(QString::fromUtf8(text)); };
        // The two limit labels are measured as sharing one line, and must leave at least a pixel
        // over: 40 and 60 fail in a slider 100 wide.
        const int limits = width(slider->MinLimitLabel()) + width(slider->MaxLimitLabel());
        return metrics.horizontalAdvance(parts.control->Label()) <= slider->width() && limits < slider->width()
            && slider->minimumSizeHint().height() <= slider->height();
    }
    if (parts.checkBox != nullptr)
        return fits_button(parts.checkBox, QStyle::SE_CheckBoxContents, parts.control->Label());
    if (parts.button != nullptr)
        return fits_button(parts.button, QStyle::SE_PushButtonContents, parts.control->Label());
    if (parts.field != nullptr) {
        QLineEdit* field = parts.field;
        QLabel* label = direct_child<QLabel>(view->Widget());
        const QString& labelText = parts.control->Label();
        const QFontMetricsF metrics(field->font());
        // A label with text but no QLabel to show it counts as not fitting.
        const bool labelFits
            = labelText.isEmpty() || (label != nullptr && metrics.horizontalAdvance(labelText) <= label->width());
        const QMargins margins = field->textMargins();
        // Takes off a pixel of frame at top and bottom and the text margins: a field 24 high with
        // margins of 1 and 1 leaves 20.
        const int textHeight = field->height() - 2 - margins.top() - margins.bottom();
        return labelFits && metrics.height() <= textHeight
            && metrics.horizontalAdvance(field->text()) <= field->width() - 4;
    }
    if (parts.popUp != nullptr) {
        PopUpButton* button = parts.popUp;
        QLabel* label = direct_child<QLabel>(view->Widget());
        const QFontMetrics metrics = button->fontMetrics();
        // The label has the room left of the button.
        const bool labelFits
            = label == nullptr || label->text().isEmpty() || metrics.horizontalAdvance(label->text()) <= button->x();
        // Measures the string the button draws, which is asked for separately from the one
        // shown_text reports.
        return labelFits && metrics.horizontalAdvance(button->Drawn()) <= button->TextRect().width()
            && metrics.ascent() + metrics.descent() <= button->height();
    }
    if (parts.box != nullptr) {
        const QRect label = parts.box->LabelRect();
        return label.isEmpty() || parts.box->rect().contains(label);
    }
    if (parts.label != nullptr) {
        QLabel* label = parts.label;
        // Wrapped text is judged by height alone: the height it needs at the present width against
        // the height it has.
        if (label->wordWrap())
            return label->heightForWidth(label->width()) <= label->height();
        const QFontMetricsF metrics(label->font());
        return metrics.horizontalAdvance(label->text()) <= label->contentsRect().width()
            && metrics.height() <= label->contentsRect().height();
    }
    return true;
}

namespace {

// The rows of the image, within the columns given, where some pixel is ink: nearer the text's colour
// than a quarter of the way from the background's.
int ink_rows(const QImage& image, int left, int right, const QColor& background, const QColor& text)
{
    // Sum of the three channel differences, from 0 for equal colours to 765 between black and
    // white.
    const auto distance = [](QRgb a, const QColor& b) {
        return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
    };
    const int full = std::max(1, distance(text.rgb(), background));
    int rows = 0;
    for (int y = 0; y < image.height(); y++) {
        for (int x = std::max(0, left); x < std::min(right, image.width()); x++) {
            // For black on white the full distance is 765, so grey 191 counts (192 * 4 = 768) and
            // grey 192 does not (189 * 4 = 756).
            if (distance(image.pixel(x, y), background) * 4 > full) {
                rows++;
                break;
            }
        }
    }
    return rows;
}

} // namespace

// Draws the same text on a canvas with room to spare, counts its ink rows, and compares them with
// the rows found in a picture of the field itself. False for a view without a field and for an
// empty one.
bool field_ink_whole(BViewPrivate* view)
{
    const Parts parts = parts_of(view);
    QLineEdit* field = parts.field;
    if (field == nullptr || field->text().isEmpty())
        return false;
    const QFontMetrics metrics(field->font());
    const int advance = metrics.horizontalAdvance(field->text());
    const QColor background = field->palette().color(QPalette::Base);
    const QColor text = field->palette().color(QPalette::Text);

    // The baseline lies in the middle, two font heights from the top, so stacked accents have
    // room: with a height of 20 the image is 80 high and the baseline is at 40.
    QImage drawn(advance + 8, 4 * metrics.height(), QImage::Format_RGB32);
    drawn.fill(background);
    {
        // The block ends the painter's life, and so the painting, before the image is read.
        QPainter painter(&drawn);
        painter.setFont(field->font());
        painter.setPen(text);
        painter.drawText(QPointF(4, 2 * metrics.height()), field->text());
    }
    const int whole = ink_rows(drawn, 0, drawn.width(), background, text);

    // Inside the field's one-pixel frame, over the text's columns but short of its end, where the
    // cursor may stand.
    const QImage shown = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The frame has to go first, since its side lines could count as ink in every row.
    const QImage inner = shown.copy(1, 1, shown.width() - 2, shown.height() - 2);
    const int shownRows = ink_rows(inner, 1, std::min(inner.width(), advance - 1), background, text);
    // One missing row is tolerated: of 17 rows, 16 pass and 15 fail.
    return shownRows >= whole - 1;
}
