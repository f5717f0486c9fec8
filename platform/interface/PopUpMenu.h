#pragma once

#include <interface/Menu.h>

// A menu that pops up from its menu field. The title is shown by the field while no item is marked
// (or always, when the label is not taken from the marked item).
class BPopUpMenu : public BMenu {
public:
    explicit BPopUpMenu(
        const char* title, bool radioMode = true, bool labelFromMarked = true, menu_layout layout = B_ITEMS_IN_COLUMN);
    ~BPopUpMenu() override;
};
