/*
 * Keeps a node's MIME type in a raw extended attribute and its icons in typed ones, working
 * through a BNode that belongs to the caller. SetTo has to accept an open node before the other
 * calls do anything. The pointer is borrowed, so the node must stay alive while this object uses
 * it, and whether a change is allowed is decided by the node.
 */
#include "NodeInfo.h"

#include "Node.h"

#include <support/TypeConstants.h>
#include <translation/Bitmap.h>

#include <cstring>
#include <vector>

namespace {

constexpr const char* kTypeAttribute = "user.mime_type";

} // namespace

BNodeInfo::BNodeInfo() = default;

BNodeInfo::BNodeInfo(BNode* node)
{
    SetTo(node);
}

status_t BNodeInfo::SetTo(BNode* node)
{
    if (node == nullptr || node->InitCheck() != B_OK) {
        fNode = nullptr;
        return fStatus = B_BAD_VALUE;
    }
    fNode = node;
    return fStatus = B_OK;
}

status_t BNodeInfo::InitCheck() const
{
    return fStatus;
}

status_t BNodeInfo::GetType(char* type) const
{
    if (type == nullptr)
        return B_BAD_VALUE;
    // Emptied ahead of the other checks, so that each later failure leaves an empty text.
    type[0] = '\0';
    if (fStatus != B_OK)
        return fStatus;
    char value[B_MIME_TYPE_LENGTH];
    ssize_t length = fNode->ReadRawXattr(kTypeAttribute, value, sizeof(value));
    if (length < 0)
        return static_cast<status_t>(length);
    // Other tools store the type with or without a NUL; the text ends at the first one.
    size_t textLength = strnlen(value, static_cast<size_t>(length));
    // Reached when the value fills the buffer without a NUL, leaving no room to add one.
    if (textLength >= B_MIME_TYPE_LENGTH)
        return B_BUFFER_OVERFLOW;
    memcpy(type, value, textLength);
    type[textLength] = '\0';
    return B_OK;
}

status_t BNodeInfo::SetType(const char* type)
{
    if (fStatus != B_OK)
        return fStatus;
    if (type == nullptr) {
        status_t status = fNode->RemoveRawXattr(kTypeAttribute);
        // Removing a type that is not there counts as done.
        return status == B_ENTRY_NOT_FOUND ? B_OK : status;
    }
    size_t length = strlen(type);
    if (length >= B_MIME_TYPE_LENGTH)
        return B_BAD_VALUE;
    // The length leaves out the NUL, so plain text is stored.
    return fNode->WriteRawXattr(kTypeAttribute, type, length);
}

status_t BNodeInfo::SetIcon(const BBitmap* icon, icon_size which)
{
    if (fStatus != B_OK)
        return fStatus;
    const char* name;
    type_code type;
    switch (which) {
    case B_LARGE_ICON:
        name = "BEOS:L:STD_ICON";
        type = B_LARGE_ICON_TYPE;
        break;
    case B_MINI_ICON:
        name = "BEOS:M:STD_ICON";
        type = B_MINI_ICON_TYPE;
        break;
    default:
        return B_BAD_VALUE;
    }
    if (icon == nullptr) {
        status_t status = fNode->RemoveAttr(name);
        return status == B_ENTRY_NOT_FOUND ? B_OK : status;
    }

    // The enum's values are the sides in pixels.
    const int32 side = which;
    BRect bounds = icon->Bounds();
    // BRect's edges are inclusive: a bitmap 32 pixels wide runs from 0 to 31 and has a Width of
    // 31.
    if (icon->InitCheck() != B_OK || icon->ColorSpace() != B_CMAP8 || bounds.Width() + 1 != side
        || bounds.Height() + 1 != side)
        return B_BAD_VALUE;
    // The bitmap's rows may be padded; the icon's are not.
    std::vector<char> pixels(static_cast<size_t>(side) * side);
    const auto* bits = static_cast<const char*>(icon->Bits());
    // Row 2 of a mini icon lands at byte 32, however long the bitmap's own rows are.
    for (int32 row = 0; row < side; row++)
        memcpy(pixels.data() + row * side, bits + row * icon->BytesPerRow(), static_cast<size_t>(side));
    ssize_t written = fNode->WriteAttr(name, type, 0, pixels.data(), pixels.size());
    return written < 0 ? static_cast<status_t>(written) : B_OK;
}
