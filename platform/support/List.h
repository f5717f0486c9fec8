/*
 * Offers positional access to a vector of pointers, with the lookups built on ItemAt and IndexOf
 * so that they share the same answers for bad input.
 */
#pragma once

#include "SupportDefs.h"

#include <vector>

// An ordered list of untyped pointers; it owns none of them.
class BList {
public:
    explicit BList(int32 blockSize = 20);

    bool AddItem(void* item);
    bool AddItem(void* item, int32 index);
    bool RemoveItem(void* item);
    void* RemoveItem(int32 index);
    void* ItemAt(int32 index) const;
    void* FirstItem() const { return ItemAt(0); }
    // On an empty list this asks for index -1, which ItemAt answers with null.
    void* LastItem() const { return ItemAt(CountItems() - 1); }
    int32 IndexOf(void* item) const;
    bool HasItem(void* item) const { return IndexOf(item) >= 0; }
    int32 CountItems() const { return static_cast<int32>(fItems.size()); }
    bool IsEmpty() const { return fItems.empty(); }
    void MakeEmpty() { fItems.clear(); }

private:
    std::vector<void*> fItems;
};
