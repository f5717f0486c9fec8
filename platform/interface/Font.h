#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

struct font_height {
    float ascent;
    float descent;
    float leading;
};

// Font faces, combined as bits.
enum : uint16 {
    B_REGULAR_FACE = 0x0040,
    B_BOLD_FACE = 0x0020,
    B_ITALIC_FACE = 0x0001,
};

// A font: a family, a size in pixels and a face. The system fonts (be_plain_font and its sisters) are
// the toolkit's own font, read when first measured; measuring goes to the display thread, so a BFont
// may be used on any thread. A BFont is a value; copies are independent.
class BFont {
public:
    BFont();
    BFont(const BFont& other) = default;
    explicit BFont(const BFont* other);
    BFont& operator=(const BFont& other) = default;

    void SetFamily(const char* family);
    // The family name; for a system font, the toolkit's.
    BString Family() const;
    void SetSize(float size);
    float Size() const;
    void SetFace(uint16 face);
    uint16 Face() const;

    // Width of the text, drawn in this font, in pixels; text is UTF-8.
    float StringWidth(const char* text) const;
    float StringWidth(const char* text, int32 length) const;
    void GetHeight(font_height* height) const;
    // Pixels that stacked accents (as in "Ǻ" or Vietnamese "Ấ") draw above the ascent: the room a
    // one-line field keeps above its text so that they show whole.
    float AccentRoom() const;
    // How much taller than the small font (13 pixels from ascent to descent) this font is, at least 1:
    // what a window laid out in pixels for the small font grows by, so that its controls keep room.
    float LayoutScale() const;

    bool operator==(const BFont& other) const;
    bool operator!=(const BFont& other) const { return !(*this == other); }

    // Which system font a BFont follows: it takes its family and size from the toolkit until set.
    enum Role : uint8 { kCustom, kPlain, kBold, kFixed };
    explicit BFont(Role role);
    Role SystemRole() const { return fRole; }

private:
    Role fRole = kPlain;
    BString fFamily; // empty: the role's family
    float fSize = 0; // 0: the role's size
    uint16 fFace = 0; // 0: the role's face
};

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;
