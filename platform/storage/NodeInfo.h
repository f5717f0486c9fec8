#pragma once

#include <SupportDefs.h>

class BBitmap;
class BNode;

enum icon_size { B_LARGE_ICON = 32, B_MINI_ICON = 16 };

// The MIME type and icons of an open node. The type is the extended attribute "user.mime_type" as
// plain text; the icons are the attributes "BEOS:L:STD_ICON" and "BEOS:M:STD_ICON".
class BNodeInfo {
public:
    BNodeInfo();
    explicit BNodeInfo(BNode* node);

    status_t SetTo(BNode* node);
    status_t InitCheck() const;

    // Copies the type, NUL included, into a buffer of B_MIME_TYPE_LENGTH bytes.
    status_t GetType(char* type) const;
    status_t SetType(const char* type);
    // A bitmap stores the icon; none removes it.
    status_t SetIcon(const BBitmap* icon, icon_size which = B_LARGE_ICON);

private:
    BNode* fNode = nullptr;
};
