/*
 * Answers which colour a system role has, from one shared table behind a mutex. Until
 * take_desktop_colors has filled the table, ui_color falls back to the constants of fixed_color;
 * afterwards it reads the table, which each further palette replaces as a whole. The lock is held
 * only for a copy or a lookup, so callers on other threads do not wait for the display thread to
 * do Qt work.
 */
#include <interface/InterfaceDefs.h>

#include "DesktopColors_p.h"

#include <QPalette>

#include <array>
#include <mutex>

namespace {

// Sized by the highest role, 17, which gives 18 slots indexed directly by role. A role added above
// it must raise this bound, or ui_color keeps giving its fixed colour.
constexpr size_t kRoles = B_NAVIGATION_BASE_COLOR + 1;

// Before the display starts, and for roles the desktop has no colour for.
rgb_color fixed_color(color_which which)
{
    switch (which) {
    case B_PANEL_BACKGROUND_COLOR:
    case B_MENU_BACKGROUND_COLOR:
        return make_color(216, 216, 216);
    case B_WINDOW_TAB_COLOR:
        return make_color(255, 203, 0);
    case B_KEYBOARD_NAVIGATION_COLOR:
    case B_NAVIGATION_BASE_COLOR:
        return make_color(0, 0, 229);
    case B_DESKTOP_COLOR:
        return make_color(51, 102, 152);
    case B_MENU_SELECTED_BACKGROUND_COLOR:
    case B_CONTROL_HIGHLIGHT_COLOR:
        return make_color(115, 120, 184);
    case B_MENU_ITEM_TEXT_COLOR:
    case B_PANEL_TEXT_COLOR:
    case B_DOCUMENT_TEXT_COLOR:
    case B_CONTROL_TEXT_COLOR:
        return make_color(0, 0, 0);
    case B_MENU_SELECTED_ITEM_TEXT_COLOR:
    case B_DOCUMENT_BACKGROUND_COLOR:
    case B_CONTROL_BACKGROUND_COLOR:
        return make_color(255, 255, 255);
    case B_CONTROL_BORDER_COLOR:
        return make_color(128, 128, 128);
    }
    // Reached by numbers without a role, such as 0 and 9, which the loop over the table also asks
    // for.
    return make_color(0, 0, 0);
}

// Read from any thread, written by the display thread.
struct DesktopColors {
    std::mutex lock;
    bool taken = false; // guarded by lock
    std::array<rgb_color, kRoles> colors {}; // guarded by lock, indexed by color_which
};

// Allocated once and never destroyed, so a thread still asking for a colour while the process
// exits finds the mutex alive.
DesktopColors& desktop_colors()
{
    static DesktopColors* colors = new DesktopColors;
    return *colors;
}

rgb_color from_qcolor(const QColor& color)
{
    return make_color(static_cast<uint8>(color.red()), static_cast<uint8>(color.green()),
        static_cast<uint8>(color.blue()), static_cast<uint8>(color.alpha()));
}

} // namespace

void take_desktop_colors(const QPalette& palette)
{
    auto role = [&](QPalette::ColorRole role) { return from_qcolor(palette.color(QPalette::Active, role)); };
    // Filled completely before the lock is taken, so that readers never see a mix of two palettes.
    // Starting from the fixed colours leaves the window tab and desktop roles, which get no
    // palette colour below, with theirs.
    std::array<rgb_color, kRoles> colors {};
    for (size_t which = 0; which < kRoles; which++)
        colors[which] = fixed_color(static_cast<color_which>(which));
    colors[B_PANEL_BACKGROUND_COLOR] = role(QPalette::Window);
    colors[B_PANEL_TEXT_COLOR] = role(QPalette::WindowText);
    colors[B_MENU_BACKGROUND_COLOR] = role(QPalette::Window);
    colors[B_MENU_ITEM_TEXT_COLOR] = role(QPalette::WindowText);
    colors[B_MENU_SELECTED_BACKGROUND_COLOR] = role(QPalette::Highlight);
    colors[B_MENU_SELECTED_ITEM_TEXT_COLOR] = role(QPalette::HighlightedText);
    colors[B_DOCUMENT_BACKGROUND_COLOR] = role(QPalette::Base);
    colors[B_DOCUMENT_TEXT_COLOR] = role(QPalette::Text);
    colors[B_CONTROL_BACKGROUND_COLOR] = role(QPalette::Base);
    colors[B_CONTROL_TEXT_COLOR] = role(QPalette::ButtonText);
    colors[B_CONTROL_BORDER_COLOR] = role(QPalette::Mid);
    colors[B_CONTROL_HIGHLIGHT_COLOR] = role(QPalette::Highlight);
    colors[B_KEYBOARD_NAVIGATION_COLOR] = role(QPalette::Highlight);
    colors[B_NAVIGATION_BASE_COLOR] = role(QPalette::Highlight);

    DesktopColors& desktop = desktop_colors();
    std::lock_guard guard(desktop.lock);
    desktop.colors = colors;
    desktop.taken = true;
}

rgb_color ui_color(color_which which)
{
    DesktopColors& desktop = desktop_colors();
    std::lock_guard guard(desktop.lock);
    // A negative value turns into a huge index here, so the single upper bound check covers both
    // ends of the table.
    const auto index = static_cast<size_t>(which);
    if (desktop.taken && index < kRoles)
        return desktop.colors[index];
    return fixed_color(which);
}
