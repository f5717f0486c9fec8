#pragma once

#include "registry/CategoryRegistry.h"
#include "registry/SettingsFile.h"
#include "sync/schedule/SyncScheduler.h"

#include <app/Application.h>
#include <app/Message.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <string>
#include <vector>

class BWindow;

// The application object. It carries the category registry, made Current() while the object lives,
// and the settings file, read by the constructor into the settings message. Every change of the
// registry is written to the file as it is made (see CategoryRegistry), and what could not be written
// is tried again by the destructor. The category operations are safe from any thread.
//
// It opens an entry window for each launch that names a new entry ("task", "appointment") or an entry
// file, counts the entry windows it has shown, and quits when the last of them reports its closing with
// MSG_ENTRY_WINDOW_CLOSED, also when a launch that arrived meanwhile opens nothing. It runs on without a
// window only after the launch alert. The hooks and the count belong to the application thread.
//
// It owns the syncs of the entries folder (SyncScheduler), started once the first launch is delivered
// and stopped by the destructor, whatever windows are open meanwhile; the browsers ask and listen to it.
class Wendlow : public BApplication {
public:
    Wendlow();
    ~Wendlow() override;

    void MessageReceived(BMessage* message) override;
    // Keeps the folder a launch was started in, for the launch's relative paths.
    void DispatchMessage(BMessage* message, BHandler* target) override;
    // Warns with an alert, and goes on running, when the launch opened no window.
    void ReadyToRun() override;
    // Exactly one argument, "task" or "appointment", opens a new entry, whose file goes into Tasks/ or
    // Appointments/ of the folder the launch was started in; "--browse [FOLDER]" opens the
    // entries browser on FOLDER (relative to where the launch started), else on the entries folder
    // (EntriesFolder), or brings the browser already open on it to the front. Anything else is ignored.
    void ArgvReceived(int32 argc, char** argv) override;
    // Opens the first of "refs" when its MIME type is "text/task" or "text/appointment"; an entry that
    // is open already has its window brought to the front instead.
    void RefsReceived(BMessage* message) override;
    // "categories" from another program of this user (wendlow-cli): "list", "add NAME" or "delete NAME"
    // on the registry, answered with "changed" or "unchanged" and then the names, in order.
    status_t InstanceRequested(const std::string& method, const std::vector<std::string>& arguments,
        std::vector<std::string>* results, std::string* message) override;

    std::vector<BString> GetCategories() const;
    void AddCategory(const BString& name);
    void DeleteCategory(const BString& name);

    // Reads the settings file into the settings message. A file that is missing, unreadable or not a
    // flattened message gives a status other than B_OK and leaves the message as it was.
    status_t LoadSettings();
    // Fills the registry from the settings message.
    void InitSettings();
    // Writes the registry's changes that have not reached the settings file yet to the file's current
    // contents; B_OK when the file holds them all. The file is replaced atomically, and only when
    // something changed (see SettingsFile); a missing one is made.
    status_t SaveSettings();

    // Where entries live: $WENDLOW_HOME, else ~/Wendlow.
    static BString EntriesFolder();
    // The entries folder as the syncs name it, as wendlow-cli does: absolute (against the working folder),
    // without "." or empty parts, so that both keep one sync state. Empty without a home folder.
    static std::string SyncFolder();

    // The settings file: "wendlow_settings" in the user's settings folder.
    static status_t GetSettingsPath(BString* path);
    // For the parts of the program that keep fields of their own in the settings file (any thread).
    SettingsFile& Settings();

private:
    void ShowEntryWindow(BWindow* window);
    void OpenBrowser(const char* folder);

    // Entry windows shown and not yet reported closed; the application thread's alone. Never below 0:
    // a closing reported while it is 0 was sent by no window of ours and is ignored.
    int32 fWindowCount;
    // The count fell to 0 by a closing, and the application has been quitting since; a launch taken
    // meanwhile puts the quit off (BApplication::Quit) until it has been delivered. The application
    // thread's alone.
    bool fEnding = false;
    SettingsFile fSettingsFile;
    CategoryRegistry fCategories;
    BMessage fSettings; // as loaded, and the browser's layout as it closed; the application thread's
    BString fLaunchDirectory; // the folder the launch being delivered was started in
    SyncScheduler fSync;
};
