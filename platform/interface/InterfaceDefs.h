#pragma once

#include <support/SupportDefs.h>

// Kinds of window.
enum window_type {
    B_UNTYPED_WINDOW = 0,
    B_TITLED_WINDOW = 1,
    B_MODAL_WINDOW = 3,
    B_DOCUMENT_WINDOW = 11,
    B_BORDERED_WINDOW = 20,
    B_FLOATING_WINDOW = 21,
};

// Window flags.
enum : uint32 {
    B_NOT_MOVABLE = 0x00000001,
    B_NOT_RESIZABLE = 0x00000002,
    B_NOT_CLOSABLE = 0x00000020,
    B_NOT_ZOOMABLE = 0x00000040,
    B_AVOID_FOCUS = 0x00002000,
    B_NOT_MINIMIZABLE = 0x00004000,
};

// Workspaces: only the current one exists here.
enum : uint32 {
    B_CURRENT_WORKSPACE = 0,
    B_ALL_WORKSPACES = 0xffffffff,
};

// Resizing modes: how a view follows its parent when the parent is resized. Each nibble names the
// parent edge that one of the view's edges (top, left, bottom, right, from high to low) stays at.
enum : uint32 {
    B_FOLLOW_NONE = 0,
    B_FOLLOW_LEFT = 0x0202,
    B_FOLLOW_RIGHT = 0x0404,
    B_FOLLOW_LEFT_RIGHT = 0x0204,
    B_FOLLOW_H_CENTER = 0x0505,
    B_FOLLOW_TOP = 0x1010,
    B_FOLLOW_BOTTOM = 0x3030,
    B_FOLLOW_TOP_BOTTOM = 0x1030,
    B_FOLLOW_V_CENTER = 0x6060,
    B_FOLLOW_ALL_SIDES = 0x1234,
    B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES,
};

// View flags.
enum : uint32 {
    B_NAVIGABLE = 0x02000000,
    B_FRAME_EVENTS = 0x04000000,
    B_NAVIGABLE_JUMP = 0x08000000,
    B_PULSE_NEEDED = 0x10000000,
    B_WILL_DRAW = 0x20000000,
    B_FULL_UPDATE_ON_RESIZE = 0x80000000,
};

enum border_style {
    B_PLAIN_BORDER = 0,
    B_FANCY_BORDER = 1,
    B_NO_BORDER = 2,
};

enum orientation {
    B_HORIZONTAL = 0,
    B_VERTICAL = 1,
};

// Widths of alert buttons and tabs.
enum button_width {
    B_WIDTH_AS_USUAL = 0,
    B_WIDTH_FIXED = 1,
    B_WIDTH_FROM_WIDEST = 2,
    B_WIDTH_FROM_LABEL = 3,
};

enum alert_type {
    B_EMPTY_ALERT = 0,
    B_INFO_ALERT = 1,
    B_IDEA_ALERT = 2,
    B_WARNING_ALERT = 3,
    B_STOP_ALERT = 4,
};

enum thumb_style {
    B_BLOCK_THUMB = 0,
    B_TRIANGLE_THUMB = 1,
};

enum hash_mark_location {
    B_HASH_MARKS_NONE = 0,
    B_HASH_MARKS_TOP = 1,
    B_HASH_MARKS_BOTTOM = 2,
    B_HASH_MARKS_BOTH = 3,
};

// How text lies in its space.
enum alignment {
    B_ALIGN_LEFT = 0,
    B_ALIGN_RIGHT = 1,
    B_ALIGN_CENTER = 2,
};

enum list_view_type {
    B_SINGLE_SELECTION_LIST = 0,
    B_MULTIPLE_SELECTION_LIST = 1,
};

enum menu_layout {
    B_ITEMS_IN_ROW = 0,
    B_ITEMS_IN_COLUMN = 1,
    B_ITEMS_IN_MATRIX = 2,
};

// Values of two-state controls.
enum : int32 {
    B_CONTROL_OFF = 0,
    B_CONTROL_ON = 1,
};

// Modifier keys, for menu shortcuts and the test driver. The command key is Ctrl here.
enum : uint32 {
    B_SHIFT_KEY = 0x00000001,
    B_COMMAND_KEY = 0x00000002,
    B_CONTROL_KEY = 0x00000004,
    B_OPTION_KEY = 0x00000040,
};

// Keys beyond those of AppDefs.h (B_ENTER, B_ESCAPE, B_TAB).
enum : uint32 {
    B_BACKSPACE = 0x08,
    B_RETURN = 0x0a,
    B_SPACE = 0x20,
    B_DELETE = 0x7f,
    B_HOME = 0x01,
    B_END = 0x04,
    B_PAGE_UP = 0x0b,
    B_PAGE_DOWN = 0x0c,
    B_LEFT_ARROW = 0x1c,
    B_RIGHT_ARROW = 0x1d,
    B_UP_ARROW = 0x1e,
    B_DOWN_ARROW = 0x1f,
};

// Widths of scroll bars, which BScrollView adds beside its target.
constexpr float B_V_SCROLL_BAR_WIDTH = 14.0f;
constexpr float B_H_SCROLL_BAR_HEIGHT = 14.0f;

struct rgb_color {
    uint8 red;
    uint8 green;
    uint8 blue;
    uint8 alpha;

    constexpr bool operator==(const rgb_color& other) const
    {
        return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
    }
    constexpr bool operator!=(const rgb_color& other) const { return !(*this == other); }
};

constexpr rgb_color make_color(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255)
{
    return rgb_color { red, green, blue, alpha };
}

// System colours.
enum color_which {
    B_PANEL_BACKGROUND_COLOR = 1,
    B_MENU_BACKGROUND_COLOR = 2,
    B_WINDOW_TAB_COLOR = 3,
    B_KEYBOARD_NAVIGATION_COLOR = 4,
    B_DESKTOP_COLOR = 5,
    B_MENU_SELECTED_BACKGROUND_COLOR = 6,
    B_MENU_ITEM_TEXT_COLOR = 7,
    B_MENU_SELECTED_ITEM_TEXT_COLOR = 8,
    B_PANEL_TEXT_COLOR = 10,
    B_DOCUMENT_BACKGROUND_COLOR = 11,
    B_DOCUMENT_TEXT_COLOR = 12,
    B_CONTROL_BACKGROUND_COLOR = 13,
    B_CONTROL_TEXT_COLOR = 14,
    B_CONTROL_BORDER_COLOR = 15,
    B_CONTROL_HIGHLIGHT_COLOR = 16,
    B_NAVIGATION_BASE_COLOR = 17,
};

// The colour the system uses for that role, the same on every thread: the desktop's (its palette as the
// display found it when it started, or as the desktop changed it since); before the display starts, a
// fixed light one.
rgb_color ui_color(color_which which);

class DisplayLoop;

// This kit's display loop: Qt's event loop on the main thread. A program that shows windows installs
// it before BApplication::Run, with set_display_loop (DisplayLoop.h); without it Run serves no display.
DisplayLoop* interface_display_loop();
