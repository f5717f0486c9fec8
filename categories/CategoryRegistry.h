#pragma once

#include <Locker.h>
#include <String.h>
#include <SupportDefs.h>

#include <atomic>
#include <vector>

class BMessage;

// The application's ordered list of category names. Any thread may use it: every operation runs
// under the registry's own lock, and GetCategories hands out a copy that the caller may walk while
// other threads change the registry. Names added through AddCategory are never empty and never
// repeat one already held (byte for byte); names read from settings are kept exactly as they are.
//
// Current() is the application's registry while the application object lives, null otherwise, so
// that records and windows below the application reach it without knowing the application class.
class CategoryRegistry {
public:
    CategoryRegistry() = default;
    ~CategoryRegistry();
    CategoryRegistry(const CategoryRegistry&) = delete;
    CategoryRegistry& operator=(const CategoryRegistry&) = delete;

    std::vector<BString> GetCategories() const;
    void AddCategory(const BString& name);
    // Removes the first name equal to this one; later duplicates stay.
    void DeleteCategory(const BString& name);
    void MakeEmpty();

    // Appends every string of the field "categories", in order, without any test.
    void ReadFrom(const BMessage& settings);
    // Replaces every value of "categories" by the names in order; no field at all when there are none.
    status_t WriteTo(BMessage* settings) const;

    static CategoryRegistry* Current();
    static void SetCurrent(CategoryRegistry* registry);
    // Clears Current() only while it is still this registry.
    void ResignCurrent();

private:
    mutable BLocker fLock;
    std::vector<BString> fNames; // guarded by fLock

    static std::atomic<CategoryRegistry*> sCurrent;
};
