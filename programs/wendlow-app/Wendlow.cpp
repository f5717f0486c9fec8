#include "wendlow-app/Wendlow.h"

#include "browser/BrowserMessages.h"
#include "browser/BrowserSettings.h"
#include "browser/BrowserWindow.h"
#include "editors/AppointmentWindow.h"
#include "editors/MessageCodes.h"
#include "editors/TaskWindow.h"
#include "entries/Appointment.h"
#include "entries/Task.h"
#include "schema/EntryFormat.h"

#include <app/AppDefs.h>
#include <app/DisplayLoop.h>
#include <interface/Alert.h>
#include <interface/InterfaceDefs.h>
#include <interface/Window.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/FindDirectory.h>
#include <storage/NodeInfo.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char* const kTaskType = EntryFormat::TaskFormat::kMimeType;
const char* const kAppointmentType = EntryFormat::AppointmentFormat::kMimeType;
// The browser's layout, handed from its window to the settings message.
const uint32 kKeepBrowserLayout = 'kBrL';

} // namespace

Wendlow::Wendlow()
    : BApplication(EntryFormat::kSignature)
    , fWindowCount(0)
    , fSettings(static_cast<uint32>(0))
    , fSync(SyncFolder())
{
    // This program shows windows: Run serves the display.
    set_display_loop(interface_display_loop());
    if (LoadSettings() == B_OK)
        InitSettings();
    // From here on every change of the registry reaches the file as it is made.
    fCategories.SetSettingsFile(&fSettingsFile);
    CategoryRegistry::SetCurrent(&fCategories);
}

Wendlow::~Wendlow()
{
    // First, so that a sync under way is told to stop while the rest ends.
    fSync.Stop();
    const status_t saved = SaveSettings();
    if (saved != B_OK && fCategories.HasPendingChanges()) {
        // A settings folder that could not be made leaves the file without a path: name where it goes.
        BString path = fSettingsFile.Path();
        BString folder;
        if (path.IsEmpty() && find_directory(B_USER_SETTINGS_DIRECTORY, &folder, false) == B_OK)
            path = folder + BString("/") + BString(SettingsFile::kFileName);
        const status_t why = fSettingsFile.InitCheck() != B_OK ? fSettingsFile.InitCheck() : saved;
        fprintf(stderr, "wendlow: the category changes of this run could not be written to %s: %s\n",
            path.IsEmpty() ? "the settings folder (there is no home folder)" : path.String(), strerror_status(why));
    }
    fCategories.ResignCurrent();
    fCategories.SetSettingsFile(nullptr);
    fCategories.MakeEmpty();
    fSettings.MakeEmpty();
}

void Wendlow::DispatchMessage(BMessage* message, BHandler* target)
{
    if (message->what == B_ARGV_RECEIVED && (target == nullptr || target == this)) {
        fLaunchDirectory = BString();
        message->FindString("cwd", &fLaunchDirectory);
    }
    BApplication::DispatchMessage(message, target);
    // A quit put off for a launch that came in as the last window closed: the launch has had its
    // turn, and when it opened nothing there is nothing left to run for.
    const bool launch = message->what == B_ARGV_RECEIVED || message->what == B_REFS_RECEIVED;
    if (launch && (target == nullptr || target == this) && fEnding && fWindowCount == 0)
        Quit();
}

void Wendlow::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case MSG_NEW_TASK_IN:
    case MSG_NEW_APPOINTMENT_IN: {
        BString folder;
        if (message->FindString("folder", &folder) != B_OK || folder.IsEmpty())
            break;
        if (message->what == MSG_NEW_TASK_IN) {
            Task* task = Task::NewIn(folder);
            ShowEntryWindow(BWindow::Build([&] { return new TaskWindow(task); }));
        } else {
            Appointment* appointment = Appointment::NewIn(folder);
            ShowEntryWindow(BWindow::Build([&] { return new AppointmentWindow(appointment); }));
        }
        break;
    }
    case kKeepBrowserLayout: {
        BrowserSettings layout;
        layout.Read(*message);
        layout.Write(&fSettings);
        // Only the browser's own fields change; the file's others stay as they are there now.
        if (fSettingsFile.Update([&](BMessage* settings) { return layout.Write(settings); }) != B_OK)
            fprintf(
                stderr, "wendlow: the browser's layout could not be written to %s\n", fSettingsFile.Path().String());
        break;
    }
    default:
        break;
    }
    if (message->what == MSG_ENTRY_WINDOW_CLOSED && fWindowCount > 0) {
        fWindowCount--;
        if (fWindowCount == 0) {
            fEnding = true;
            Quit();
        }
    }
    BApplication::MessageReceived(message);
}

void Wendlow::ReadyToRun()
{
    // A thread of its own, which reads the settings and watches the folder: the first window is up already.
    if (!fSync.Folder().empty())
        fSync.Start();
    if (fWindowCount != 0)
        return;
    BAlert* alert
        = new BAlert("Info", "Wendlow is not meant to be run by itself, try running one of the New <Entry> scripts.",
            "Doh!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    alert->SetShortcut(0, B_ESCAPE);
    alert->Go();
}

void Wendlow::ArgvReceived(int32 argc, char** argv)
{
    if (argv == nullptr || argc < 2 || argv[1] == nullptr)
        return;
    if (strcmp(argv[1], "--browse") == 0 && argc <= 3) {
        BString folder = argc == 3 && argv[2] != nullptr ? BString(argv[2]) : EntriesFolder();
        if (folder.IsEmpty())
            return;
        if (folder.String()[0] != '/') {
            if (fLaunchDirectory.IsEmpty())
                return; // never against another process's folder
            folder = fLaunchDirectory + BString("/") + folder;
        }
        OpenBrowser(folder.String());
        return;
    }
    if (argc != 2)
        return;
    // The record first, here; its window in one trip to the display thread. A new entry goes under
    // the folder the launch was started in, whoever started this instance and wherever.
    const BString base = fLaunchDirectory.IsEmpty() ? BString() : fLaunchDirectory + BString("/");
    if (strcmp(argv[1], "appointment") == 0) {
        Appointment* appointment = Appointment::NewIn(base + BString(EntryFormat::AppointmentFormat::kFolder) + "/");
        ShowEntryWindow(BWindow::Build([&] { return new AppointmentWindow(appointment); }));
    } else if (strcmp(argv[1], "task") == 0) {
        Task* task = Task::NewIn(base + BString(EntryFormat::TaskFormat::kFolder) + "/");
        ShowEntryWindow(BWindow::Build([&] { return new TaskWindow(task); }));
    }
}

void Wendlow::RefsReceived(BMessage* message)
{
    entry_ref ref;
    if (message == nullptr || message->FindRef("refs", 0, &ref) != B_OK)
        return;
    char type[B_MIME_TYPE_LENGTH];
    {
        BFile file(&ref, B_READ_ONLY);
        if (file.InitCheck() != B_OK)
            return;
        BNodeInfo info(&file);
        if (info.GetType(type) != B_OK)
            return;
    }
    const BString path = ref.Path();
    if (strcmp(type, kTaskType) != 0 && strcmp(type, kAppointmentType) != 0)
        return;
    // From the browser, one window an entry: the one open already comes to the front. A launch (--open,
    // the file manager) gets a window of its own, as it always has.
    bool front = false;
    if (message->FindBool(kOpenInFront, &front) == B_OK && front && BWindow::ActivateWindowFor(path.String()))
        return;
    // The record opens the file again by itself; one that fails to load still gets its window.
    BWindow* window;
    if (strcmp(type, kTaskType) == 0) {
        Task* task = new Task(ref);
        window = BWindow::Build([&] { return new TaskWindow(task); });
    } else {
        Appointment* appointment = new Appointment(ref);
        window = BWindow::Build([&] { return new AppointmentWindow(appointment); });
    }
    window->SetDocumentPath(path.String());
    ShowEntryWindow(window);
}

void Wendlow::OpenBrowser(const char* folder)
{
    // The folder itself, not a link to it or a path through one: that is what the browser watches.
    std::string path = folder;
    char resolved[PATH_MAX];
    if (realpath(folder, resolved) != nullptr)
        path = resolved;
    if (BWindow::ActivateWindowFor(path.c_str()))
        return;
    BrowserWindow* browser = new BrowserWindow(
        path.c_str(), &fSettings,
        [](const BrowserSettings& layout) {
            BMessage message(kKeepBrowserLayout);
            if (layout.Write(&message) == B_OK)
                be_app->PostMessage(&message);
        },
        &fSync);
    ShowEntryWindow(browser);
}

BString Wendlow::EntriesFolder()
{
    const char* home = getenv("WENDLOW_HOME");
    if (home != nullptr && home[0] != '\0')
        return BString(home);
    const char* user = getenv("HOME");
    if (user == nullptr || user[0] == '\0')
        return BString();
    return BString(user) + BString("/Wendlow");
}

std::string Wendlow::SyncFolder()
{
    std::string folder = EntriesFolder().Std();
    if (folder.empty())
        return folder;
    if (folder[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (cwd == nullptr)
            return std::string();
        folder = std::string(cwd) + "/" + folder;
        free(cwd);
    }
    std::string result;
    size_t begin = 0;
    while (begin <= folder.size()) {
        size_t end = folder.find('/', begin);
        if (end == std::string::npos)
            end = folder.size();
        const std::string part = folder.substr(begin, end - begin);
        if (!part.empty() && part != ".")
            result += "/" + part;
        begin = end + 1;
    }
    return result.empty() ? std::string("/") : result;
}

void Wendlow::ShowEntryWindow(BWindow* window)
{
    window->Show();
    fWindowCount++;
    fEnding = false;
}

status_t Wendlow::InstanceRequested(const std::string& method, const std::vector<std::string>& arguments,
    std::vector<std::string>* results, std::string* message)
{
    if (method != "categories")
        return BApplication::InstanceRequested(method, arguments, results, message);
    const std::string operation = arguments.empty() ? std::string() : arguments[0];
    const bool list = operation == "list" && arguments.size() == 1;
    const bool change = (operation == "add" || operation == "delete") && arguments.size() == 2;
    if (!list && !change) {
        *message = "categories takes list, add NAME or delete NAME";
        return B_BAD_VALUE;
    }
    bool changed = false;
    if (change) {
        const BString name(arguments[1]);
        const std::vector<BString> before = GetCategories();
        if (operation == "add")
            AddCategory(name);
        else
            DeleteCategory(name);
        changed = GetCategories() != before;
    }
    results->push_back(changed ? "changed" : "unchanged");
    for (const BString& name : GetCategories())
        results->push_back(name.Std());
    return B_OK;
}

std::vector<BString> Wendlow::GetCategories() const
{
    return fCategories.GetCategories();
}

void Wendlow::AddCategory(const BString& name)
{
    fCategories.AddCategory(name);
}

void Wendlow::DeleteCategory(const BString& name)
{
    fCategories.DeleteCategory(name);
}

status_t Wendlow::GetSettingsPath(BString* path)
{
    return SettingsFile::GetDefaultPath(path);
}

status_t Wendlow::LoadSettings()
{
    return fSettingsFile.Load(&fSettings);
}

void Wendlow::InitSettings()
{
    fCategories.ReadFrom(fSettings);
}

status_t Wendlow::SaveSettings()
{
    status_t status = fCategories.Flush();
    if (status != B_OK)
        return status;
    // A first run leaves a settings file even when it changed nothing; a file there stays as it is.
    return fSettingsFile.Update([](BMessage*) { return B_OK; }, nullptr, true);
}

SettingsFile& Wendlow::Settings()
{
    return fSettingsFile;
}
