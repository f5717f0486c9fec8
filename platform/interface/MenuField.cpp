#include <interface/MenuField.h>

#include "Accessibility_p.h"
#include "Display_p.h"
#include "MenuItem_p.h"
#include "MenuListPopup_p.h"
#include "Menu_p.h"
#include "PlainText_p.h"
#include "PopUpButton_p.h"
#include "View_p.h"

#include <interface/Menu.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// The field's own widget, holding its label and button. Disabled, their text is greyed towards what it
// stands on, the same way in every theme (a theme may give one text colour for every state). Worked
// out again when the palette changes, so that a theme changed while the program runs is followed.
class FieldWidget : public QWidget {
public:
    FieldWidget() { GreyDisabledText(); }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange && !fGreying)
            GreyDisabledText();
        QWidget::changeEvent(event);
    }

private:
    void GreyDisabledText()
    {
        fGreying = true;
        QPalette palette = this->palette();
        const auto mixed = [](const QColor& from, const QColor& to, double part) {
            const auto channel = [&](int a, int b) { return static_cast<int>(a + (b - a) * part + 0.5); };
            return QColor(
                channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
        };
        // The label stands on the panel, the button's text on the button's face.
        const std::pair<QPalette::ColorRole, QPalette::ColorRole> roles[]
            = { { QPalette::WindowText, QPalette::Window }, { QPalette::ButtonText, QPalette::Button } };
        bool changed = false;
        for (const auto& [text, ground] : roles) {
            const QColor greyed
                = mixed(palette.color(QPalette::Active, text), palette.color(QPalette::Active, ground), 0.6);
            if (greyed != palette.color(QPalette::Disabled, text)) {
                palette.setColor(QPalette::Disabled, text, greyed);
                changed = true;
            }
        }
        if (changed)
            setPalette(palette);
        fGreying = false;
    }

    bool fGreying = false;
};

// A menu field as a screen reader reads it: named by its label, its text the choice it shows. A field
// that shows a choice is a combo box; one that shows its menu's title, a menu button.
class AccessiblePopUp : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessiblePopUp(PopUpButton* button)
        : QAccessibleWidget(button, button->ShowsChoice() ? QAccessible::ComboBox : QAccessible::ButtonMenu)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::Role role() const override
    {
        return Button()->ShowsChoice() ? QAccessible::ComboBox : QAccessible::ButtonMenu;
    }

    QString text(QAccessible::Text which) const override
    {
        switch (which) {
        case QAccessible::Name:
            return widget()->accessibleName().isEmpty() ? Button()->Shown() : widget()->accessibleName();
        case QAccessible::Value:
            return Button()->Shown();
        default:
            return QAccessibleWidget::text(which);
        }
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled())
            names.prepend(showMenuAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction())
            Button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

    // The text: the shown choice, read only.
    QString text(int startOffset, int endOffset) const override
    {
        const QString& shown = Button()->Shown();
        if (endOffset < 0 || endOffset > shown.size())
            endOffset = static_cast<int>(shown.size());
        startOffset = std::clamp(startOffset, 0, endOffset);
        return shown.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Button()->Shown().size()); }
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    PopUpButton* Button() const { return static_cast<PopUpButton*>(widget()); }
};

} // namespace

QAccessibleInterface* menu_field_accessible(QObject* object)
{
    auto* button = dynamic_cast<PopUpButton*>(object);
    return button != nullptr ? new AccessiblePopUp(button) : nullptr;
}

// The kit's side of a menu field: a label and the pop-up button, on the display thread. The menu and
// the label's bytes are set once, while the field is built, then read by the field's users only.
class BMenuFieldPrivate : public BViewPrivate {
public:
    BMenuFieldPrivate(const char* label, BMenu* menu, bool fixedSize)
        : fMenu(menu)
        , fFixedSize(fixedSize)
    {
        labelBytes = label != nullptr ? label : "";
    }

    QWidget* CreateWidget() override
    {
        auto* widget = new FieldWidget;
        fLabel = new QLabel(widget);
        fLabel->setTextFormat(Qt::PlainText);
        fLabel->setText(to_qstring(labelBytes));
        fButton = new PopUpButton(widget);
        fButton->setFocusPolicy(Qt::StrongFocus);
        fButton->setAutoDefault(false);
        QObject::connect(fButton, &QPushButton::clicked, [this] { Open(); });
        if (!labelBytes.IsEmpty())
            fDivider = fLabel->fontMetrics().horizontalAdvance(fLabel->text()) + 5;
        fMenu->Private()->SetField(this, [this] { Refresh(); });
        fButton->SetShown(fMenu->Private()->FieldText(), fMenu->Private()->LabelFromMarked());
        SetLabelForAccessibility(to_qstring(labelBytes));
        return widget;
    }

    QWidget* FocusWidget() override { return fButton; }

    QRect GeometryFor(const QRect& frame) override
    {
        // One text line high at least, keeping the top; a frame with its bottom above its top included.
        QRect geometry(frame.topLeft(), QSize(std::max(frame.width(), 1), std::max(frame.height(), LineHeight())));
        if (!fFixedSize)
            geometry.setWidth(fDivider + fButton->sizeHint().width());
        return geometry;
    }

    void Layout() override
    {
        const int line = LineHeight();
        fLabel->setGeometry(0, 0, std::max(fDivider, 0), line);
        fLabel->setVisible(fDivider > 0);
        const int buttonWidth = fFixedSize ? Widget()->width() - fDivider : fButton->sizeHint().width();
        fButton->setGeometry(fDivider, 0, std::max(buttonWidth, 1), line);
    }

    QSize PreferredSize() override { return QSize(fDivider + fButton->sizeHint().width(), LineHeight()); }

    void SetEnabled(bool enabled) override
    {
        Widget()->setEnabled(enabled);
        if (!enabled) {
            fMenu->Private()->Menu()->close();
            if (MenuListPopup* list = fMenu->Private()->List())
                list->close();
        }
    }

    void SetLabel(const QString& label)
    {
        fLabel->setText(label);
        SetLabelForAccessibility(label);
    }
    void SetDivider(int divider)
    {
        fDivider = std::max(divider, 0);
        SetFrame(Widget()->geometry());
    }
    int Divider() const { return fDivider; }
    // What the button shows: the marked item's label or the menu's title.
    const QString& Shown() const { return fButton->Shown(); }

    BMenu* Menu() const { return fMenu; }
    // Called by the field's destructor: the menu forgets the field before either goes.
    void Detach() { fMenu->Private()->SetField(nullptr, {}); }

    // The field's users' side, like the menu pointer.
    BString labelBytes;
    BMenuItem* fieldItem = nullptr;

private:
    int LineHeight() const { return fButton->sizeHint().height(); }

    void Refresh()
    {
        fButton->SetShown(fMenu->Private()->FieldText(), fMenu->Private()->LabelFromMarked());
        SetFrame(Widget()->geometry());
    }

    void Open()
    {
        if (!Widget()->isEnabled())
            return;
        BMenuPrivate* menu = fMenu->Private();
        if (menu->OpensAsList()) {
            auto* list = new MenuListPopup(menu);
            menu->SetList(list);
            list->Open(fButton);
            return;
        }
        menu->PrepareToShow();
        QMenu* popup = menu->Menu();
        // An empty menu still opens, as an empty pop-up as wide as the button.
        if (menu->Count() == 0)
            popup->setMinimumSize(fButton->width(), LineHeight());
        else
            popup->setMinimumSize(fButton->width(), 0);
        BMenuItemPrivate* marked = menu->Marked();
        // The marked item opens over the button, the others around it; without one the menu drops down.
        // A menu taller than the screen scrolls: it opens at the button and scrolls to the marked item
        // (placing the item at the button would scroll it, which Qt does wrongly on X11 when the menu
        // has been open before).
        if (marked != nullptr) {
            const QPoint at = fButton->mapToGlobal(QPoint(0, 0));
            const QScreen* screen = fButton->screen();
            if (screen != nullptr && popup->sizeHint().height() > screen->availableGeometry().height()) {
                popup->popup(at);
                popup->setActiveAction(marked->Action());
            } else {
                popup->popup(at, marked->Action());
            }
        } else
            popup->popup(fButton->mapToGlobal(QPoint(0, fButton->height())));
    }

    BMenu* fMenu;
    bool fFixedSize;
    QLabel* fLabel = nullptr;
    PopUpButton* fButton = nullptr;
    int fDivider = 0;
};

namespace {

BMenuFieldPrivate* impl(const BMenuField* field)
{
    return static_cast<BMenuFieldPrivate*>(field->Private());
}

} // namespace

BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu, uint32 resizingMode, uint32 flags)
    : BMenuField(frame, name, label, menu, false, resizingMode, flags)
{
}

BMenuField::BMenuField(
    BRect frame, const char* name, const char* label, BMenu* menu, bool fixedSize, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags,
        new BMenuFieldPrivate(label, menu != nullptr ? menu : new BPopUpMenu(""), fixedSize))
{
}

BMenuField::~BMenuField()
{
    BMenu* menu = impl(this)->Menu();
    display_run([&] { impl(this)->Detach(); });
    delete menu;
    delete impl(this)->fieldItem;
}

BMenu* BMenuField::Menu() const
{
    return impl(this)->Menu();
}

BMenuItem* BMenuField::MenuItem() const
{
    // A stand-in item with the label the button shows at this moment.
    BMenuFieldPrivate* field = impl(this);
    const BString shown = to_bstring(display_call([&] { return field->Shown(); }));
    if (field->fieldItem == nullptr)
        field->fieldItem = new BMenuItem(shown.String(), nullptr);
    else if (shown != field->fieldItem->Label())
        field->fieldItem->SetLabel(shown.String());
    return field->fieldItem;
}

void BMenuField::SetLabel(const char* label)
{
    impl(this)->labelBytes = label != nullptr ? label : "";
    const QString shown = to_qstring(impl(this)->labelBytes);
    display_run([&] { impl(this)->SetLabel(shown); });
}

const char* BMenuField::Label() const
{
    return impl(this)->labelBytes.String();
}

void BMenuField::SetDivider(float x)
{
    display_run([&] { impl(this)->SetDivider(static_cast<int>(std::lround(x))); });
}

float BMenuField::Divider() const
{
    return static_cast<float>(display_call([&] { return impl(this)->Divider(); }));
}

void BMenuField::SetEnabled(bool enabled)
{
    display_run([&] { impl(this)->SetEnabled(enabled); });
}

bool BMenuField::IsEnabled() const
{
    return display_call([&] { return impl(this)->IsEnabled(); });
}

void BMenuField::GetPreferredSize(float* width, float* height)
{
    BView::GetPreferredSize(width, height);
}
