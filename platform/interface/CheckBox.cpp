/*
 * Backs a check box control with a QCheckBox: the public class forwards to BControl, while a
 * private subclass handed to its constructor makes the widget and translates value, label and
 * size.
 */
#include <interface/CheckBox.h>

#include "Control_p.h"
#include "PlainText_p.h"

#include <QCheckBox>

#include <algorithm>

namespace {

class CheckBoxPrivate : public BControlPrivate {
public:
    // The cast holds because CreateWidget makes nothing but a QCheckBox.
    QCheckBox* Box() const { return static_cast<QCheckBox*>(Widget()); }

    QWidget* CreateWidget() override
    {
        auto* box = new QCheckBox;
        box->setFocusPolicy(Qt::StrongFocus);
        // clicked comes from the user (mouse, Space), never from SetValue.
        QObject::connect(box, &QCheckBox::clicked, [this] { Invoke(); });
        return box;
    }

    int32 Value() override { return Box()->isChecked() ? B_CONTROL_ON : B_CONTROL_OFF; }
    // Anything but B_CONTROL_OFF checks the box, so a 2 reads back as B_CONTROL_ON.
    void SetValue(int32 value) override { Box()->setChecked(value != B_CONTROL_OFF); }

    void SetLabel(const QString& label) override
    {
        BControlPrivate::SetLabel(label);
        // Qt takes a lone ampersand in button text as a shortcut mark.
        Box()->setText(escape_mnemonic(label));
    }

    QRect GeometryFor(const QRect& frame) override
    {
        QRect geometry = frame;
        // Only the height grows: with a hint of 20, a frame 12 high becomes 20, one 30 high stays.
        geometry.setHeight(std::max(frame.height(), Box()->sizeHint().height()));
        return geometry;
    }

    QSize PreferredSize() override { return Box()->sizeHint(); }
};

} // namespace

BCheckBox::BCheckBox(
    BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags, new CheckBoxPrivate)
{
}

BCheckBox::~BCheckBox() = default;

void BCheckBox::SetLabel(const char* label)
{
    BControl::SetLabel(label);
}

void BCheckBox::GetPreferredSize(float* width, float* height)
{
    BControl::GetPreferredSize(width, height);
}
