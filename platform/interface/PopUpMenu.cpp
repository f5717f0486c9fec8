/*
 * Builds a BMenu around a newly allocated BMenuPrivate carrying the title, layout and both mode
 * flags.
 */
#include <interface/PopUpMenu.h>

#include "Menu_p.h"
#include "PlainText_p.h"

BPopUpMenu::BPopUpMenu(const char* title, bool radioMode, bool labelFromMarked, menu_layout layout)
    : BMenu(title, layout, new BMenuPrivate(to_qstring(title), layout, radioMode, labelFromMarked))
{
}

BPopUpMenu::~BPopUpMenu() = default;
