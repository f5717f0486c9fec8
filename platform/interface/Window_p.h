#pragma once

#include "WindowWidget_p.h"

#include <QPointer>

// The kit's side of a window: its top-level widget, used on the display thread only.
class BWindowPrivate {
public:
    QPointer<WindowWidget> widget;
};
