#include "Accessibility_p.h"

#include "WindowWidget_p.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QObject>
#include <QString>
#include <QWidget>

#include <cstring>

namespace {

// A view's plain holder widget that hands the focus on to a part of it (a text control's field, a
// menu field's button): readers should meet the part alone. Said to be focusable too, it would take
// the focus event first, and the reader would announce an unnamed thing before the part.
class AccessibleHolder : public QAccessibleWidget {
public:
    explicit AccessibleHolder(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Client)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = false;
        state.focused = false;
        return state;
    }
};

QAccessibleInterface* holder_accessible(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Plain widgets only: Qt's own classes keep their own interfaces.
    if (widget == nullptr || strcmp(widget->metaObject()->className(), "QWidget") != 0 || widget->isWindow()
        || widget->focusProxy() == nullptr)
        return nullptr;
    return new AccessibleHolder(widget);
}

QAccessibleInterface* kit_accessible(const QString& key, QObject* object)
{
    (void)key; // the kit's widgets are told apart by their types, not their Qt class names
    if (QAccessibleInterface* field = menu_field_accessible(object))
        return field;
    if (QAccessibleInterface* window = window_accessible(object))
        return window;
    if (QAccessibleInterface* holder = holder_accessible(object))
        return holder;
    return slider_accessible(object);
}

} // namespace

void install_accessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(kit_accessible);
}
