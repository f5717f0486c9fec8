#pragma once

#include <support/SupportDefs.h>

class BBitmap;
class BNode;

enum icon_size { B_LARGE_ICON = 32, B_MINI_ICON = 16 };

// The MIME type and icons of an open node. The type is the extended attribute "user.mime_type" as
// plain text; the icons are the attributes "BEOS:L:STD_ICON" ('ICON') and "BEOS:M:STD_ICON" ('MICN'),
// holding the pixels of a B_CMAP8 bitmap of 32 by 32 or 16 by 16, row after row.
class BNodeInfo {
public:
    BNodeInfo();
    explicit BNodeInfo(BNode* node);

    // B_BAD_VALUE for a node that is null or not open.
    status_t SetTo(BNode* node);
    status_t InitCheck() const;

    // Copies the type, NUL included, into a buffer of B_MIME_TYPE_LENGTH bytes; on failure the buffer holds
    // an empty text. B_ENTRY_NOT_FOUND without a type, B_BUFFER_OVERFLOW for one that does not fit.
    status_t GetType(char* type) const;
    // Null removes the type; a type of B_MIME_TYPE_LENGTH bytes or more is B_BAD_VALUE.
    status_t SetType(const char* type);
    // A bitmap stores the icon; none removes it, and a missing icon is no failure. A bitmap that is not
    // B_CMAP8 of the icon's size is B_BAD_VALUE.
    status_t SetIcon(const BBitmap* icon, icon_size which = B_LARGE_ICON);

private:
    BNode* fNode = nullptr;
    status_t fStatus = B_NO_INIT;
};
