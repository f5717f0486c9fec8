/*
 * Builds the menu item that serves as a separator, without a message.
 */
#include <interface/SeparatorItem.h>

#include "MenuItem_p.h"

BSeparatorItem::BSeparatorItem()
    : BMenuItem(new BMenuItemPrivate(true), nullptr)
{
}

BSeparatorItem::~BSeparatorItem() = default;
