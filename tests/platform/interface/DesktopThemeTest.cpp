// The desktop's colours reach the kit as a user's theme brings them: through qt6ct, the Qt 6
// configuration tool that Debian packages for desktops without a Qt theme of their own. Each case
// needs a process of its own, whose display starts under its theme (CTest runs every case alone).

#include "tests/support/TempFolder.h"

#include <interface/Box.h>
#include <interface/CheckBox.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/TextControl.h>
#include <interface/View.h>
#include <interface/Window.h>
#include <interface/testing/InterfaceTester.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

const char* const kQt6ctPlugin = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platformthemes/libqt6ct.so";

// A dark scheme in qt6ct's format: the active, disabled and inactive colours of the palette roles,
// in QPalette::ColorRole order.
const char* const kDarkScheme = "#ffe0e0e0, #ff35383c, #ff55595e, #ff45494e, #ff1c1e21, #ff2c2f33, #ffe8e8e8, "
                                "#ffffffff, #ffdddddd, #ff14161a, #ff202429, #ff000000, #ff2a6fb0, #fffafafa, "
                                "#ff5aa0f0, #ffa070f0, #ff26292d, #ff000000, #ff303030, #ffe0e0e0, #80e0e0e0";
const rgb_color kDarkPanel = make_color(0x20, 0x24, 0x29);
const rgb_color kDarkPanelText = make_color(0xe0, 0xe0, 0xe0);
const rgb_color kDarkDocument = make_color(0x14, 0x16, 0x1a);
const rgb_color kDarkDocumentText = make_color(0xe8, 0xe8, 0xe8);

// WCAG's relative luminance and contrast ratio (1 to 21).
double Luminance(const QColor& color)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.red()) + 0.7152 * linear(color.green()) + 0.0722 * linear(color.blue());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast of any pixel inside `frame` against the pixel at its left inner edge: what
// its text stands out by from the face it is drawn on.
double TextContrast(const QImage& shot, const BRect& frame)
{
    const int middle = static_cast<int>((frame.top + frame.bottom) / 2);
    const QColor face = shot.pixelColor(static_cast<int>(frame.left) + 2, middle);
    double strongest = 1;
    for (int y = static_cast<int>(frame.top) + 3; y <= static_cast<int>(frame.bottom) - 3; y++) {
        for (int x = static_cast<int>(frame.left) + 3; x <= static_cast<int>(frame.right) - 12; x++)
            strongest = std::max(strongest, Contrast(shot.pixelColor(x, y), face));
    }
    return strongest;
}

bool SameColor(const QColor& color, rgb_color expected)
{
    return color.red() == expected.red && color.green() == expected.green && color.blue() == expected.blue;
}

std::string Hex(rgb_color color)
{
    char text[8];
    snprintf(text, sizeof(text), "#%02x%02x%02x", color.red, color.green, color.blue);
    return text;
}

class DesktopThemeTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (QApplication::instance() != nullptr)
            GTEST_SKIP() << "the display has started already: run each case in a process of its own";
    }

    // qt6ct set up as a user does: the platform theme named in the environment, a colour scheme chosen.
    void UseQt6ctScheme()
    {
        const std::filesystem::path config = std::filesystem::path(fFolder.Path()) / "config";
        std::filesystem::create_directories(config / "qt6ct" / "colors");
        const std::filesystem::path scheme = config / "qt6ct" / "colors" / "dark.conf";
        std::ofstream(scheme) << "[ColorScheme]\nactive_colors=" << kDarkScheme << "\ndisabled_colors=" << kDarkScheme
                              << "\ninactive_colors=" << kDarkScheme << "\n";
        std::ofstream(config / "qt6ct" / "qt6ct.conf")
            << "[Appearance]\ncolor_scheme_path=" << scheme.string() << "\ncustom_palette=true\n";
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("QT_QPA_PLATFORMTHEME", "qt6ct", 1);
    }

    // A shown window with a panel-coloured background and a text control, as the entry windows have,
    // and two menu fields showing "2026", the second disabled, as the date chooser of a task without a
    // deadline.
    BWindow* ShowWindow()
    {
        fTester.emplace();
        BWindow* window
            = new BWindow(BRect(100, 100, 300, 160), "Theme", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
        BView* background = new BView(window->Bounds(), "background", B_FOLLOW_ALL_SIDES, 0);
        background->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
        background->AddChild(new BTextControl(BRect(5, 5, 195, 25), "summary", "Summary", "", nullptr));
        for (const char* name : { "enabled", "disabled" }) {
            auto* menu = new BPopUpMenu("", true, true);
            menu->AddItem(new BMenuItem("2026", nullptr));
            menu->ItemAt(0)->SetMarked(true);
            const float left = name[0] == 'e' ? 5 : 100;
            auto* field = new BMenuField(BRect(left, 32, left + 60, 52), name, nullptr, menu);
            field->SetEnabled(name[0] == 'e');
            background->AddChild(field);
        }
        window->AddChild(background);
        window->Show();
        EXPECT_EQ(fTester->WaitForWindow("Theme"), window);
        // qt6ct applies its settings once the event loop runs.
        fTester->Pump();
        fTester->Pump();
        return window;
    }

    QImage Shot(BWindow* window)
    {
        const std::string path = fFolder.Path() + "/shot.png";
        EXPECT_TRUE(fTester->SaveScreenshot(window, path.c_str()));
        return QImage(QString::fromStdString(path));
    }

    void Close(BWindow* window)
    {
        fTester->RunOnThread([&] {
            if (window->Lock())
                window->Quit();
        });
    }

    TempFolder fFolder;
    std::optional<BInterfaceTester> fTester;
};

TEST_F(DesktopThemeTest, DarkSchemeOfQt6ctColoursThePanelAndTheControls)
{
    if (!std::filesystem::exists(kQt6ctPlugin))
        GTEST_SKIP() << "qt6ct is not installed (scripts/install-deps installs it)";
    UseQt6ctScheme();
    BWindow* window = ShowWindow();

    EXPECT_EQ(Hex(ui_color(B_PANEL_BACKGROUND_COLOR)), Hex(kDarkPanel));
    EXPECT_EQ(Hex(ui_color(B_PANEL_TEXT_COLOR)), Hex(kDarkPanelText));
    EXPECT_EQ(Hex(ui_color(B_DOCUMENT_BACKGROUND_COLOR)), Hex(kDarkDocument));
    EXPECT_EQ(Hex(ui_color(B_DOCUMENT_TEXT_COLOR)), Hex(kDarkDocumentText));

    const QImage shot = Shot(window);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(SameColor(shot.pixelColor(2, 40), kDarkPanel)) << shot.pixelColor(2, 40).name().toStdString();
    const BRect field = fTester->ShownFrame(window->FindView("summary"));
    const QPoint inField(static_cast<int>(field.right) - 4, static_cast<int>((field.top + field.bottom) / 2));
    EXPECT_TRUE(SameColor(shot.pixelColor(inField), kDarkDocument)) << shot.pixelColor(inField).name().toStdString();

    // A disabled field is greyed, and still reads on the dark face it is drawn on.
    const double enabled = TextContrast(shot, fTester->ShownFrame(window->FindView("enabled")));
    const double disabled = TextContrast(shot, fTester->ShownFrame(window->FindView("disabled")));
    EXPECT_LT(disabled, enabled * 0.7) << "enabled " << enabled << ", disabled " << disabled;
    EXPECT_GT(disabled, 2.0) << "enabled " << enabled << ", disabled " << disabled;

    // With no font set, qt6ct's own (12 points) is the desktop's, and the kit's plain font follows it.
    EXPECT_EQ(QApplication::font().pointSizeF(), 12.0);
    EXPECT_NEAR(be_plain_font->Size(), 12.0 * QApplication::primaryScreen()->logicalDotsPerInchY() / 72, 0.01);
    Close(window);
}

// A font the user picks in qt6ct is the kit's plain font, and the bold one is its bold face; a desktop
// without a theme that names a font keeps the kit's small one.
TEST_F(DesktopThemeTest, TheFontSetInQt6ctIsThePlainAndBoldFont)
{
    if (!std::filesystem::exists(kQt6ctPlugin))
        GTEST_SKIP() << "qt6ct is not installed (scripts/install-deps installs it)";
    UseQt6ctScheme();
    const std::filesystem::path config = std::filesystem::path(fFolder.Path()) / "config" / "qt6ct" / "qt6ct.conf";
    std::ofstream(config, std::ios::app) << "\n[Fonts]\ngeneral=\"DejaVu Serif,16,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n";
    BWindow* window = ShowWindow();

    const float pixels = 16.0f * static_cast<float>(QApplication::primaryScreen()->logicalDotsPerInchY()) / 72;
    EXPECT_EQ(be_plain_font->Family(), BString("DejaVu Serif"));
    EXPECT_NEAR(be_plain_font->Size(), pixels, 0.01);
    EXPECT_EQ(be_bold_font->Family(), BString("DejaVu Serif"));
    EXPECT_NEAR(be_bold_font->Size(), pixels, 0.01);
    EXPECT_EQ(be_bold_font->Face(), B_BOLD_FACE);
    font_height height;
    be_plain_font->GetHeight(&height);
    EXPECT_GT(height.ascent + height.descent, pixels);
    EXPECT_TRUE(fTester->ShowsTextWhole(window->FindView("summary")));
    Close(window);
}

TEST_F(DesktopThemeTest, WithoutAThemeTheKitsSmallFontIsUsed)
{
    unsetenv("QT_QPA_PLATFORMTHEME");
    BWindow* window = ShowWindow();
    EXPECT_EQ(be_plain_font->Family(), BString("DejaVu Sans"));
    EXPECT_EQ(be_plain_font->Size(), 11);
    Close(window);
}

TEST_F(DesktopThemeTest, WithoutADesktopThemeQtsOwnLightPaletteIsUsed)
{
    unsetenv("QT_QPA_PLATFORMTHEME");
    BWindow* window = ShowWindow();
    const QColor window_ = QApplication::palette().color(QPalette::Window);
    EXPECT_TRUE(SameColor(window_, ui_color(B_PANEL_BACKGROUND_COLOR))) << window_.name().toStdString();
    EXPECT_GT(window_.lightness(), 200);
    EXPECT_TRUE(SameColor(Shot(window).pixelColor(2, 40), ui_color(B_PANEL_BACKGROUND_COLOR)));
    Close(window);
}

// As when the user picks another scheme while the application runs.
TEST_F(DesktopThemeTest, ThemeChangedWhileRunningRecoloursThePanels)
{
    unsetenv("QT_QPA_PLATFORMTHEME");
    BWindow* window = ShowWindow();
    QPalette dark = QApplication::palette();
    dark.setColor(QPalette::Window, QColor(kDarkPanel.red, kDarkPanel.green, kDarkPanel.blue));
    dark.setColor(QPalette::WindowText, QColor(kDarkPanelText.red, kDarkPanelText.green, kDarkPanelText.blue));
    QApplication::setPalette(dark);
    fTester->Pump();

    EXPECT_EQ(Hex(ui_color(B_PANEL_BACKGROUND_COLOR)), Hex(kDarkPanel));
    EXPECT_TRUE(SameColor(Shot(window).pixelColor(2, 40), kDarkPanel)) << "the background keeps the old colour";
    Close(window);
}

} // namespace

// An unchecked check box stands out from a dark panel by its edge (3:1, as a control's edge must), and
// so does it on the light one.
TEST_F(DesktopThemeTest, AnUncheckedCheckBoxShowsOnADarkPanel)
{
    const bool dark = std::filesystem::exists(kQt6ctPlugin);
    if (dark)
        UseQt6ctScheme();
    else
        unsetenv("QT_QPA_PLATFORMTHEME");
    fTester.emplace();
    BWindow* window = new BWindow(BRect(100, 100, 300, 140), "Box", B_TITLED_WINDOW, B_NOT_RESIZABLE);
    BView* background = new BView(window->Bounds(), "background", B_FOLLOW_ALL_SIDES, 0);
    background->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    background->AddChild(new BCheckBox(BRect(10, 10, 190, 28), "done", "Done", nullptr));
    window->AddChild(background);
    window->Show();
    ASSERT_EQ(fTester->WaitForWindow("Box"), window);
    fTester->Pump();
    fTester->Pump();
    const QImage shot = Shot(window);
    ASSERT_FALSE(shot.isNull());
    const BRect box = fTester->ShownFrame(window->FindView("done"));
    const QColor panel = shot.pixelColor(2, 2);
    if (dark) {
        EXPECT_TRUE(SameColor(panel, kDarkPanel)) << panel.name().toStdString();
    }
    // The box lies at the control's left, before its label.
    double strongest = 1;
    for (int y = static_cast<int>(box.top); y <= static_cast<int>(box.bottom); y++) {
        for (int x = static_cast<int>(box.left); x <= static_cast<int>(box.left) + 12; x++)
            strongest = std::max(strongest, Contrast(shot.pixelColor(x, y), panel));
    }
    EXPECT_GE(strongest, 3.0) << (dark ? "dark" : "light") << " panel " << panel.name().toStdString();
    Close(window);
}

// At twice the scale a box's border is whole: a view inside it up to the border's inner side leaves
// the border as it is, the right edge one line of the same width all the way down.
TEST_F(DesktopThemeTest, ABoxsBorderIsWholeAtTwiceTheScale)
{
    unsetenv("QT_QPA_PLATFORMTHEME");
    setenv("QT_SCALE_FACTOR", "2", 1);
    fTester.emplace();
    BWindow* window = new BWindow(BRect(100, 100, 300, 200), "Scaled", B_TITLED_WINDOW, B_NOT_RESIZABLE);
    BView* background = new BView(window->Bounds(), "background", B_FOLLOW_ALL_SIDES, 0);
    background->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    window->AddChild(background);
    for (border_style border : { B_FANCY_BORDER, B_PLAIN_BORDER }) {
        const float left = border == B_FANCY_BORDER ? 5 : 105;
        auto* box = new BBox(BRect(left, 5, left + 89, 94), border == B_FANCY_BORDER ? "fancy" : "plain",
            B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW, border);
        box->SetLabel("Deadline");
        // Inside the border: the fancy one is two lines wide, the plain one one.
        const float inner = border == B_FANCY_BORDER ? 87 : 88;
        BView* inside = new BView(BRect(2, 30, inner, 80), "inside", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
        inside->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
        box->AddChild(inside);
        background->AddChild(box);
    }
    window->Show();
    ASSERT_EQ(fTester->WaitForWindow("Scaled"), window);
    fTester->Pump();
    const std::string path = fFolder.Path() + "/scaled.png";
    ASSERT_TRUE(fTester->SaveScreenshot(window, path.c_str()));
    const QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.width(), 2 * 201) << "drawn at twice the scale";
    const QColor panel = shot.pixelColor(2, 2);
    for (const char* name : { "fancy", "plain" }) {
        const BRect frame = fTester->ShownFrame(window->FindView(name));
        const int right = 2 * static_cast<int>(frame.right) + 1;
        // How much of the last few columns differs from the panel, row by row down the side.
        std::optional<int> width;
        for (int y = 2 * static_cast<int>(frame.top) + 30; y < 2 * static_cast<int>(frame.bottom) - 6; y++) {
            int edge = 0;
            for (int x = right - 7; x <= right; x++)
                edge += shot.pixelColor(x, y) != panel ? 1 : 0;
            if (!width)
                width = edge;
            EXPECT_EQ(edge, *width) << name << " at " << y;
            if (edge != *width)
                break;
        }
        EXPECT_GT(width.value_or(0), 0) << name;
    }
    Close(window);
}
