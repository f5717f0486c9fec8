#include "Accessibility_p.h"

#include <QAccessible>
#include <QObject>
#include <QString>

namespace {

QAccessibleInterface* kit_accessible(const QString& key, QObject* object)
{
    (void)key; // the kit's widgets are told apart by their types, not their Qt class names
    if (QAccessibleInterface* field = menu_field_accessible(object))
        return field;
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
