/*
 * Puts a push button on top of the control code: a click on the Qt button calls Invoke, and label,
 * height and preferred size go through ButtonPrivate. The default state is held by the window once
 * there is one, so MakeDefault and the destructor go through it.
 */
#include <interface/Button.h>

#include "Control_p.h"
#include "Display_p.h"
#include "PlainText_p.h"

#include <interface/Window.h>

#include <QPushButton>

#include <algorithm>

namespace {

class ButtonPrivate : public BControlPrivate {
public:
    QPushButton* Button() const { return static_cast<QPushButton*>(Widget()); }

    QWidget* CreateWidget() override
    {
        auto* button = new QPushButton;
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAutoDefault(false);
        // The connection has no context object and lasts as long as the widget, so this object
        // must outlive the widget's clicks.
        QObject::connect(button, &QPushButton::clicked, [this] { Invoke(); });
        return button;
    }

    void SetLabel(const QString& label) override
    {
        BControlPrivate::SetLabel(label);
        Button()->setText(escape_mnemonic(label));
    }

    QRect GeometryFor(const QRect& frame) override
    {
        QRect geometry = frame;
        // Only the height grows, so the label is not cut off: a frame 10 high with a minimum hint
        // of 24 becomes 24 high.
        geometry.setHeight(std::max(frame.height(), Button()->minimumSizeHint().height()));
        return geometry;
    }

    QSize PreferredSize() override { return Button()->sizeHint(); }
};

} // namespace

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags, new ButtonPrivate)
{
}

BButton::~BButton()
{
    // While this is still a button: its window forgets it as its default.
    if (BWindow* window = Window(); window != nullptr && window->DefaultButton() == this)
        window->SetDefaultButton(nullptr);
}

void BButton::MakeDefault(bool isDefault)
{
    BWindow* window = Window();
    if (window == nullptr) {
        // Without a window the wish is only noted in fDefault, which BWindow can read as a friend.
        fDefault = isDefault;
        return;
    }
    if (isDefault)
        window->SetDefaultButton(this);
    else if (window->DefaultButton() == this)
        window->SetDefaultButton(nullptr);
}

bool BButton::IsDefault() const
{
    return fDefault;
}

void BButton::SetLabel(const char* label)
{
    BControl::SetLabel(label);
}

void BButton::GetPreferredSize(float* width, float* height)
{
    BControl::GetPreferredSize(width, height);
}
