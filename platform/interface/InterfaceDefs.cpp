#include <InterfaceDefs.h>

rgb_color ui_color(color_which which)
{
    switch (which) {
    case B_PANEL_BACKGROUND_COLOR:
        return make_color(216, 216, 216);
    case B_MENU_BACKGROUND_COLOR:
        return make_color(216, 216, 216);
    case B_WINDOW_TAB_COLOR:
        return make_color(255, 203, 0);
    case B_KEYBOARD_NAVIGATION_COLOR:
        return make_color(0, 0, 229);
    case B_DESKTOP_COLOR:
        return make_color(51, 102, 152);
    case B_MENU_SELECTED_BACKGROUND_COLOR:
        return make_color(115, 120, 184);
    case B_MENU_ITEM_TEXT_COLOR:
    case B_PANEL_TEXT_COLOR:
    case B_DOCUMENT_TEXT_COLOR:
    case B_CONTROL_TEXT_COLOR:
        return make_color(0, 0, 0);
    case B_MENU_SELECTED_ITEM_TEXT_COLOR:
        return make_color(255, 255, 255);
    case B_DOCUMENT_BACKGROUND_COLOR:
    case B_CONTROL_BACKGROUND_COLOR:
        return make_color(255, 255, 255);
    case B_CONTROL_BORDER_COLOR:
        return make_color(128, 128, 128);
    case B_CONTROL_HIGHLIGHT_COLOR:
        return make_color(115, 120, 184);
    case B_NAVIGATION_BASE_COLOR:
        return make_color(0, 0, 229);
    }
    return make_color(0, 0, 0);
}
