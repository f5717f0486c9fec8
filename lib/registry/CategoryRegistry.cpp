/*
 * Keeps an ordered list of names in memory and carries its adds and deletes over to an attached
 * settings file. An edit holds fWriteLock throughout: it changes fNames and queues the change
 * under fLock, then WritePending replays the queue on the names the file holds by then and takes
 * the outcome back into fNames. Where both locks are needed, fWriteLock comes first. A queue whose
 * write fails stays for the next edit or Flush.
 */
#include "registry/CategoryRegistry.h"

#include "registry/SettingsFile.h"

#include <app/Message.h>
#include <support/Autolock.h>

#include <algorithm>

namespace {

const char* const kCategoriesField = "categories";

std::vector<BString> NamesOf(const BMessage& settings)
{
    std::vector<BString> names;
    BString name;
    for (int32 index = 0; settings.FindString(kCategoriesField, index, &name) == B_OK; index++)
        names.push_back(name);
    return names;
}

status_t WriteNames(const std::vector<BString>& names, BMessage* settings)
{
    // AddString appends to a field, so the old values go first; otherwise A, B rewritten as A, B,
    // C would become A, B, A, B, C.
    settings->RemoveName(kCategoriesField);
    for (const BString& name : names) {
        status_t status = settings->AddString(kCategoriesField, name);
        if (status != B_OK)
            return status;
    }
    return B_OK;
}

} // namespace

std::atomic<CategoryRegistry*> CategoryRegistry::sCurrent { nullptr };

CategoryRegistry::~CategoryRegistry()
{
    ResignCurrent();
}

std::vector<BString> CategoryRegistry::GetCategories() const
{
    BAutolock lock(fLock);
    return fNames;
}

void CategoryRegistry::AddCategory(const BString& name)
{
    if (name.IsEmpty())
        return;
    std::lock_guard<std::mutex> writing(fWriteLock);
    {
        // This lock ends with the block, before WritePending, so that readers do not wait for the
        // file.
        BAutolock lock(fLock);
        if (std::find(fNames.begin(), fNames.end(), name) != fNames.end())
            return;
        fNames.push_back(name);
        if (fFile != nullptr)
            fPending.push_back({ true, name });
    }
    // The status is dropped here; after a failure HasPendingChanges stays true and Flush can
    // report why.
    WritePending();
}

void CategoryRegistry::DeleteCategory(const BString& name)
{
    std::lock_guard<std::mutex> writing(fWriteLock);
    {
        BAutolock lock(fLock);
        auto found = std::find(fNames.begin(), fNames.end(), name);
        if (found == fNames.end())
            return;
        fNames.erase(found);
        if (fFile != nullptr)
            fPending.push_back({ false, name });
    }
    WritePending();
}

void CategoryRegistry::MakeEmpty()
{
    // Waits for a running WritePending, which would otherwise fill fNames again from the file
    // after it was emptied.
    std::lock_guard<std::mutex> writing(fWriteLock);
    BAutolock lock(fLock);
    while (!fNames.empty())
        fNames.pop_back();
    fPending.clear();
}

void CategoryRegistry::ReadFrom(const BMessage& settings)
{
    BAutolock lock(fLock);
    std::vector<BString> names = NamesOf(settings);
    fNames.insert(fNames.end(), names.begin(), names.end());
}

status_t CategoryRegistry::WriteTo(BMessage* settings) const
{
    if (settings == nullptr)
        return B_BAD_VALUE;
    BAutolock lock(fLock);
    return WriteNames(fNames, settings);
}

void CategoryRegistry::SetSettingsFile(SettingsFile* file)
{
    std::lock_guard<std::mutex> writing(fWriteLock);
    // Changes made while no file was attached were not queued, so attaching one does not write
    // them.
    fFile = file;
}

status_t CategoryRegistry::Flush()
{
    std::lock_guard<std::mutex> writing(fWriteLock);
    return WritePending();
}

bool CategoryRegistry::HasPendingChanges() const
{
    BAutolock lock(fLock);
    return !fPending.empty();
}

status_t CategoryRegistry::WritePending()
{
    std::vector<Change> pending;
    {
        BAutolock lock(fLock);
        pending = fPending;
    }
    if (fFile == nullptr || pending.empty())
        return B_OK;
    // Each change as the registry made it, but on the names the file holds now.
    BMessage written;
    // With an add of B pending and a file that now holds A, C, the file gets A, C, B, and so does
    // fNames.
    status_t status = fFile->Update(
        [&pending](BMessage* settings) {
            std::vector<BString> names = NamesOf(*settings);
            for (const Change& change : pending) {
                auto found = std::find(names.begin(), names.end(), change.name);
                if (change.add && found == names.end())
                    names.push_back(change.name);
                else if (!change.add && found != names.end())
                    names.erase(found);
            }
            return WriteNames(names, settings);
        },
        &written);
    // Both fPending and fNames stay as they are, so the same changes are replayed next time.
    if (status != B_OK)
        return status;
    BAutolock lock(fLock);
    // Only this thread changes fPending while fWriteLock is held.
    fPending.clear();
    fNames = NamesOf(written);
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
    CategoryRegistry* self = this;
    // A failed exchange stores the current pointer in its first argument, hence the local copy of
    // this.
    sCurrent.compare_exchange_strong(self, nullptr);
}
