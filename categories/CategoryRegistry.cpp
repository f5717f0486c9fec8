/*
 * Keeps an ordered list of names behind a lock, moves it to and from a settings message, and
 * publishes one registry for the whole process. The published pointer is atomic and separate from
 * the lock, which guards only the names.
 */
#include "categories/CategoryRegistry.h"

#include <Autolock.h>
#include <Message.h>

#include <algorithm>

namespace {

const char* const kCategoriesField = "categories";

} // namespace

std::atomic<CategoryRegistry*> CategoryRegistry::sCurrent { nullptr };

// Keeps Current from handing out a destroyed registry.
CategoryRegistry::~CategoryRegistry()
{
    ResignCurrent();
}

std::vector<BString> CategoryRegistry::GetCategories() const
{
    BAutolock lock(fLock);
    // The copy is made before the lock is released.
    return fNames;
}

void CategoryRegistry::AddCategory(const BString& name)
{
    if (name.IsEmpty())
        return;
    // The search and the append share one lock, so two threads adding the same name cannot both
    // find it absent.
    BAutolock lock(fLock);
    if (std::find(fNames.begin(), fNames.end(), name) != fNames.end())
        return;
    fNames.push_back(name);
}

void CategoryRegistry::DeleteCategory(const BString& name)
{
    BAutolock lock(fLock);
    auto found = std::find(fNames.begin(), fNames.end(), name);
    if (found != fNames.end())
        fNames.erase(found);
}

void CategoryRegistry::MakeEmpty()
{
    BAutolock lock(fLock);
    while (!fNames.empty())
        fNames.pop_back();
}

void CategoryRegistry::ReadFrom(const BMessage& settings)
{
    BAutolock lock(fLock);
    BString name;
    // Appends to what is held, so reading twice repeats the names unless MakeEmpty comes between.
    for (int32 index = 0; settings.FindString(kCategoriesField, index, &name) == B_OK; index++)
        fNames.push_back(name);
}

status_t CategoryRegistry::WriteTo(BMessage* settings) const
{
    if (settings == nullptr)
        return B_BAD_VALUE;
    BAutolock lock(fLock);
    // Without this, writing into the same message again would add the names a second time.
    settings->RemoveName(kCategoriesField);
    for (const BString& name : fNames) {
        status_t status = settings->AddString(kCategoriesField, name);
        if (status != B_OK)
            return status;
    }
    return B_OK;
}

CategoryRegistry* CategoryRegistry::Current()
{
    return sCurrent.load();
}

void CategoryRegistry::SetCurrent(CategoryRegistry* registry)
{
    sCurrent.store(registry);
}

void CategoryRegistry::ResignCurrent()
{
    // A failed exchange overwrites its first argument with the current pointer, hence the local
    // copy.
    CategoryRegistry* self = this;
    sCurrent.compare_exchange_strong(self, nullptr);
}
