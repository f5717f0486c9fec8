/*
 * Turns a BFont, which stores only what was set on it, into Qt fonts and measurements. Unset
 * family, size and face are resolved from the font's role at each call, so no measurement is
 * cached. Methods that need Qt go through display_call: they block until the display thread has
 * answered, and get an empty or zero result when the display does not run. Measuring passes
 * through to_qfont, which calls Family and Size again; being on the display thread already, these
 * run at once instead of waiting.
 */
#include <interface/Font.h>

#include "Display_p.h"
#include "Font_p.h"
#include "PlainText_p.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Built from a role, because the default constructor would copy sPlainFont itself.
const BFont sPlainFont(BFont::kPlain);
const BFont sBoldFont(BFont::kBold);
const BFont sFixedFont(BFont::kFixed);

// Display thread only: the toolkit's font for a role.
QFont role_font(BFont::Role role)
{
    QFont font = QApplication::font();
    switch (role) {
    case BFont::kBold:
        font.setBold(true);
        break;
    case BFont::kFixed:
        font.setFamily(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
        break;
    case BFont::kPlain:
    case BFont::kCustom:
        break;
    }
    return font;
}

} // namespace

float pixel_size(const QFont& font)
{
    if (font.pixelSize() > 0)
        return static_cast<float>(font.pixelSize());
    // Points are 1/72 inch; logical pixels, so a scaled screen keeps the layout and draws it larger.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A font sized in points lands here: 9 points at 96 dpi make 9 * 96 / 72 = 12 pixels. Without
    // a screen, 96 is assumed.
    const qreal dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    return static_cast<float>(font.pointSizeF() * dpi / 72.0);
}

int accent_room(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.tightBoundingRect(QString::fromUtf8("\u01FA\u1E4E\u1EA4"));
    // The ink's top is negative above the baseline: a top of -15.2 with an ascent of 12 leaves
    // 3.2, rounded up to 4, and the result is 5.
    const int above = static_cast<int>(std::ceil(-ink.top() - metrics.ascent()));
    // One more, so that the topmost accent does not touch the field's frame.
    return above > 0 ? above + 1 : 0;
}

const BFont* be_plain_font = &sPlainFont;
const BFont* be_bold_font = &sBoldFont;
const BFont* be_fixed_font = &sFixedFont;

// Qt takes whole pixels only, so a set size is rounded: 14.6 becomes 15, and 0.3 is raised to 1.
// An unset size equals the role's and skips that step.
QFont to_qfont(const BFont& font)
{
    QFont result = role_font(font.SystemRole());
    result.setFamily(to_qstring(font.Family()));
    // A system font keeps the desktop's size as given (points may come to a fraction of a pixel).
    if (std::abs(pixel_size(result) - font.Size()) > 0.01f)
        result.setPixelSize(std::max(1, static_cast<int>(std::lround(font.Size()))));
    // Bold and italic are set either way, so that a regular face also removes the bold that
    // role_font gave.
    const uint16 face = font.Face();
    result.setBold((face & B_BOLD_FACE) != 0);
    result.setItalic((face & B_ITALIC_FACE) != 0);
    return result;
}

BFont from_qfont(const QFont& font)
{
    BFont result(BFont::kCustom);
    result.SetFamily(to_bstring(font.family()).String());
    result.SetSize(pixel_size(font));
    uint16 face = 0;
    if (font.bold())
        face |= B_BOLD_FACE;
    if (font.italic())
        face |= B_ITALIC_FACE;
    // A face of 0 would mean the role's face, so a font with neither style gets the regular bit.
    result.SetFace(face != 0 ? face : static_cast<uint16>(B_REGULAR_FACE));
    return result;
}

BFont::BFont()
    : BFont(*be_plain_font)
{
}

BFont::BFont(const BFont* other)
    : BFont(other != nullptr ? *other : *be_plain_font)
{
}

BFont::BFont(Role role)
    : fRole(role)
{
}

void BFont::SetFamily(const char* family)
{
    fFamily = family != nullptr ? family : "";
}

BString BFont::Family() const
{
    if (!fFamily.IsEmpty())
        return fFamily;
    // The family really drawn: the toolkit's font as the font system found it.
    return display_call([&] { return to_bstring(QFontInfo(role_font(fRole)).family()); });
}

void BFont::SetSize(float size)
{
    // Zero or a negative size returns the font to its role's size.
    fSize = size > 0 ? size : 0;
}

float BFont::Size() const
{
    if (fSize > 0)
        return fSize;
    return display_call([&] { return pixel_size(role_font(fRole)); });
}

void BFont::SetFace(uint16 face)
{
    fFace = face;
}

uint16 BFont::Face() const
{
    if (fFace != 0)
        return fFace;
    return static_cast<uint16>(fRole == kBold ? B_BOLD_FACE : B_REGULAR_FACE);
}

float BFont::StringWidth(const char* text) const
{
    return StringWidth(text, text != nullptr ? static_cast<int32>(strlen(text)) : 0);
}

float BFont::StringWidth(const char* text, int32 length) const
{
    if (text == nullptr || length <= 0)
        return 0;
    // The length counts bytes, and strnlen stops at an earlier terminator: "abc" with length 10
    // measures three bytes.
    const QString string = QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, static_cast<size_t>(length))));
    return display_call([&] { return static_cast<float>(QFontMetricsF(to_qfont(*this)).horizontalAdvance(string)); });
}

void BFont::GetHeight(font_height* height) const
{
    if (height == nullptr)
        return;
    *height = display_call([&] {
        const QFontMetricsF metrics(to_qfont(*this));
        return font_height { static_cast<float>(metrics.ascent()), static_cast<float>(metrics.descent()),
            static_cast<float>(metrics.leading()) };
    });
}

float BFont::AccentRoom() const
{
    return display_call([&] { return static_cast<float>(accent_room(to_qfont(*this))); });
}

float BFont::LayoutScale() const
{
    constexpr float kSmallFontHeight = 13;
    font_height height;
    GetHeight(&height);
    // A height of 19.5 pixels gives 19.5 / 13 = 1.5; the zero heights of a missing display give 1.
    return std::max(1.0f, (height.ascent + height.descent) / kSmallFontHeight);
}

bool BFont::operator==(const BFont& other) const
{
    // Resolved values are compared, so fonts of different roles can be equal; Family and Size may
    // each wait for the display thread.
    return Family() == other.Family() && Size() == other.Size() && Face() == other.Face();
}
