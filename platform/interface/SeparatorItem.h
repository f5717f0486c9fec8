#pragma once

#include <interface/MenuItem.h>

// A line between items of a menu; it cannot be chosen.
class BSeparatorItem : public BMenuItem {
public:
    BSeparatorItem();
    ~BSeparatorItem() override;
};
