#pragma once

#include "WindowWidget_p.h"

#include <support/SupportDefs.h>

#include <QPointer>

// The kit's side of a window: its top-level widget, used on the display thread only.
class BWindowPrivate {
public:
    QPointer<WindowWidget> widget;
};

// The open windows: those shown at least once and not deleted yet, for the end of the application.
// quit_open_windows, on the display thread, tells each of them once to quit without asking
// QuitRequested (posted, so it never waits) and returns how many are still open.
// ask_open_windows_to_quit, on any other thread, asks each one's QuitRequested with the window locked,
// newest first (a prompt before the window that waits for it), and quits those that agree; true when
// none is left open. On the display thread, which never locks a window, it only says whether none is.
int32 quit_open_windows();
bool ask_open_windows_to_quit();
