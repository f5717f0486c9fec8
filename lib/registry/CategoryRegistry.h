#pragma once

#include <support/Locker.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <atomic>
#include <mutex>
#include <vector>

class BMessage;
class SettingsFile;

// The application's ordered list of category names. Any thread may use it: every operation runs
// under the registry's own lock, and GetCategories hands out a copy that the caller may walk while
// other threads change the registry. Names added through AddCategory are never empty and never
// repeat one already held (byte for byte); names read from settings are kept exactly as they are.
//
// With a settings file attached (SetSettingsFile), each AddCategory or DeleteCategory that changes the
// registry is also applied to the file's current contents before it returns (an add where the file
// lacks the name, a delete of the file's first equal name; see SettingsFile::Update), so that a crash
// loses nothing and another writer's changes are kept. The registry then holds the file's names, with
// what other writers changed. A change the file did not take (no folder, a full disk, a path that names
// no regular file) stays pending and held: it is applied again, in order, before the next change and by
// Flush, which the application calls at its end.
//
// Current() is the application's registry while the application object lives, null otherwise, so
// that records and windows below the application reach it without knowing the application class.
// A command-line tool makes a registry of its own on the same file:
//
//     SettingsFile file;
//     CategoryRegistry registry;
//     BMessage settings;
//     if (file.Load(&settings) == B_OK)
//         registry.ReadFrom(settings);
//     registry.SetSettingsFile(&file);
//     registry.AddCategory(name);
//     status_t status = registry.Flush(); // B_OK: the file holds the change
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
    // Empties the registry in memory only; pending changes are dropped.
    void MakeEmpty();

    // Appends every string of the field "categories", in order, without any test.
    void ReadFrom(const BMessage& settings);
    // Replaces every value of "categories" by the names in order; no field at all when there are none.
    status_t WriteTo(BMessage* settings) const;

    // The file that changes are written to from now on, or null for none; the caller keeps it alive
    // while it is attached.
    void SetSettingsFile(SettingsFile* file);
    // Applies the pending changes to the file; B_OK when none is left (or no file is attached), else
    // why the file refused the first of them.
    status_t Flush();
    bool HasPendingChanges() const;

    static CategoryRegistry* Current();
    static void SetCurrent(CategoryRegistry* registry);
    // Clears Current() only while it is still this registry.
    void ResignCurrent();

private:
    struct Change {
        bool add;
        BString name;
    };

    status_t WritePending();

    // Taken before fLock by every change, so that the file sees the changes in the registry's order;
    // held while the file is written, which GetCategories does not wait for.
    std::mutex fWriteLock;
    mutable BLocker fLock;
    std::vector<BString> fNames; // guarded by fLock
    std::vector<Change> fPending; // guarded by fLock
    SettingsFile* fFile = nullptr; // guarded by fWriteLock

    static std::atomic<CategoryRegistry*> sCurrent;
};
