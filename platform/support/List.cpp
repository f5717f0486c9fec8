/*
 * Keeps the pointers in a vector and checks each index against the current count, so a bad one
 * gives false or null. Removal by pointer finds the index first and then takes the removal by
 * index. Inserting or removing shifts the items behind that place, so indexes kept from before no
 * longer fit.
 */
#include "List.h"

#include <algorithm>

BList::BList(int32 blockSize)
{
    if (blockSize > 0)
        fItems.reserve(static_cast<size_t>(blockSize));
}

bool BList::AddItem(void* item)
{
    fItems.push_back(item);
    return true;
}

bool BList::AddItem(void* item, int32 index)
{
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > CountItems())
        return false;
    fItems.insert(fItems.begin() + index, item);
    return true;
}

bool BList::RemoveItem(void* item)
{
    int32 index = IndexOf(item);
    if (index < 0)
        return false;
    RemoveItem(index);
    return true;
}

void* BList::RemoveItem(int32 index)
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    void* item = fItems[static_cast<size_t>(index)];
    fItems.erase(fItems.begin() + index);
    return item;
}

void* BList::ItemAt(int32 index) const
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    return fItems[static_cast<size_t>(index)];
}

// Compares addresses, not contents, and gives the first of several equal entries.
int32 BList::IndexOf(void* item) const
{
    auto found = std::find(fItems.begin(), fItems.end(), item);
    return found == fItems.end() ? -1 : static_cast<int32>(found - fItems.begin());
}
