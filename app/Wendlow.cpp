/*
 * Runs the application's message loop side: command-line words, opened files and posted messages
 * each end in a window being shown. Those windows are counted as they open, and the application
 * quits once the last one has reported its closing. The settings message is loaded at construction
 * and fills the category registry. Browser layouts are merged into it while the application runs,
 * and the destructor writes the registry back into it and saves the file. Helpers at the top
 * replace that file in one step, so a half-written one never takes its name.
 */
#include "app/Wendlow.h"

#include "browser/BrowserMessages.h"
#include "browser/BrowserSettings.h"
#include "browser/BrowserWindow.h"
#include "entries/Appointment.h"
#include "entries/Task.h"
#include "windows/AppointmentWindow.h"
#include "windows/MessageCodes.h"
#include "windows/TaskWindow.h"

#include <Alert.h>
#include <AppDefs.h>
#include <DataIO.h>
#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <NodeInfo.h>
#include <Window.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kSignature = "application/x-vnd.wendlow";
const char* const kSettingsName = "wendlow_settings";
const char* const kTaskType = "text/task";
const char* const kAppointmentType = "text/appointment";
// The browser's layout, handed from its window to the settings message.
const uint32 kKeepBrowserLayout = 'kBrL';

// A single write() may take fewer bytes than asked, so the loop moves on by what was taken: of 10
// bytes with 4 written, data advances by 4 and 6 remain. An interrupted call is tried again, and a
// write of zero bytes ends in an error because it would otherwise loop forever.
status_t WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return status_from_errno(errno);
        }
        if (written == 0)
            return B_IO_ERROR;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return B_OK;
}

// A link at path stands for the file it names, so that writing through it keeps the link.
std::string Resolved(const std::string& path)
{
    struct stat info;
    // lstat looks at the link itself, where stat would follow it. A path that does not exist yet
    // comes back unchanged, as on a first save.
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr)
        return path;
    return resolved;
}

// Replaces the file at target by one holding data, so that a crash or a failed write at any moment
// leaves either the old file or the new one: a temporary file in the same folder is written in full,
// flushed and renamed over the old one, whose permission bits it takes (0600 for a new file).
status_t ReplaceFile(const std::string& target, const void* data, size_t size)
{
    struct stat info;
    mode_t mode = 0600;
    // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644.
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        mode = info.st_mode & 07777;
    size_t slash = target.rfind('/');
    // "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);

    std::string temporary = target + ".XXXXXX";
    // mkostemp replaces the six X's in the string itself, so temporary holds the real name for the
    // rename and unlink below.
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return status_from_errno(errno);
    status_t status = WriteAll(fd, static_cast<const char*>(data), size);
    if (status == B_OK && fchmod(fd, mode) != 0)
        status = status_from_errno(errno);
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (status == B_OK && fsync(fd) != 0)
        status = status_from_errno(errno);
    // The descriptor is closed even after a failure, and the first error is the one kept.
    if (close(fd) != 0 && status == B_OK)
        status = status_from_errno(errno);
    if (status == B_OK && rename(temporary.c_str(), target.c_str()) != 0)
        status = status_from_errno(errno);
    if (status != B_OK) {
        unlink(temporary.c_str());
        return status;
    }

    // The rename itself is durable only once the folder is flushed.
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target already holds the new data here, so an error from this point on does not mean
    // that the old file is still in place.
    if (folderFd < 0)
        return status_from_errno(errno);
    if (fsync(folderFd) != 0)
        status = status_from_errno(errno);
    close(folderFd);
    return status;
}

} // namespace

Wendlow::Wendlow()
    : BApplication(kSignature)
    , fWindowCount(0)
    , fSettings(static_cast<uint32>(0))
{
    // If loading fails, the registry stays as it was constructed.
    if (LoadSettings() == B_OK)
        InitSettings();
    CategoryRegistry::SetCurrent(&fCategories);
}

Wendlow::~Wendlow()
{
    // Saving comes first because it copies the registry into the settings message; after MakeEmpty
    // there would be no categories left to write.
    SaveSettings();
    fCategories.ResignCurrent();
    fCategories.MakeEmpty();
    fSettings.MakeEmpty();
}

void Wendlow::DispatchMessage(BMessage* message, BHandler* target)
{
    // ArgvReceived gets only the words, not the message, so the sender's folder is kept here
    // before the base class dispatches. It is cleared first so that a message without "cwd" cannot
    // inherit the folder of an earlier launch.
    if (message->what == B_ARGV_RECEIVED && (target == nullptr || target == this)) {
        fLaunchDirectory = BString();
        message->FindString("cwd", &fLaunchDirectory);
    }
    BApplication::DispatchMessage(message, target);
}

void Wendlow::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case MSG_NEW_TASK_IN:
    case MSG_NEW_APPOINTMENT_IN: {
        BString folder;
        if (message->FindString("folder", &folder) != B_OK || folder.IsEmpty())
            break;
        if (message->what == MSG_NEW_TASK_IN)
            ShowEntryWindow(new TaskWindow(Task::NewIn(folder)));
        else
            ShowEntryWindow(new AppointmentWindow(Appointment::NewIn(folder)));
        break;
    }
    case kKeepBrowserLayout: {
        BrowserSettings layout;
        layout.Read(*message);
        // Only the in-memory message changes here; the file gets the layout at the next
        // SaveSettings.
        layout.Write(&fSettings);
        break;
    }
    default:
        break;
    }
    // The check against zero keeps an unexpected report from driving the count negative. With two
    // windows open, the first report leaves 1 and the second reaches 0 and quits.
    if (message->what == MSG_ENTRY_WINDOW_CLOSED && fWindowCount > 0) {
        fWindowCount--;
        if (fWindowCount == 0)
            Quit();
    }
    BApplication::MessageReceived(message);
}

void Wendlow::ReadyToRun()
{
    // Launch arguments and files are delivered before this call, so a count above zero means that
    // they opened a window.
    if (fWindowCount != 0)
        return;
    BAlert* alert
        = new BAlert("Info", "Wendlow is not meant to be run by itself, try running one of the New <Entry> scripts.",
            "Doh!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    alert->Go();
}

void Wendlow::ArgvReceived(int32 argc, char** argv)
{
    if (argv == nullptr || argc < 2 || argv[1] == nullptr)
        return;
    // Accepts "--browse" alone or with one folder; with more words it falls through to the argc
    // check below and nothing opens.
    if (strcmp(argv[1], "--browse") == 0 && argc <= 3) {
        BString folder = argc == 3 && argv[2] != nullptr ? BString(argv[2]) : EntriesFolder();
        if (folder.IsEmpty())
            return;
        // A relative folder, including one from WENDLOW_HOME, is joined to the sender's: "notes"
        // sent from "/home/u" becomes "/home/u/notes".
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
    if (strcmp(argv[1], "appointment") == 0)
        ShowEntryWindow(new AppointmentWindow(new Appointment()));
    else if (strcmp(argv[1], "task") == 0)
        ShowEntryWindow(new TaskWindow(new Task()));
}

void Wendlow::RefsReceived(BMessage* message)
{
    entry_ref ref;
    // Only the first file of the message is opened.
    if (message == nullptr || message->FindRef("refs", 0, &ref) != B_OK)
        return;
    char type[B_MIME_TYPE_LENGTH];
    {
        // The inner block closes this file before the record opens it again.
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
    // One window an entry: the one open already comes to the front.
    if (BWindow::ActivateWindowFor(path.String()))
        return;
    // The record opens the file again by itself; one that fails to load still gets its window.
    BWindow* window = strcmp(type, kTaskType) == 0 ? static_cast<BWindow*>(new TaskWindow(new Task(ref)))
                                                   : new AppointmentWindow(new Appointment(ref));
    // This is the same string ActivateWindowFor was given above, so opening the file again finds
    // this window.
    window->SetDocumentPath(path.String());
    ShowEntryWindow(window);
}

void Wendlow::OpenBrowser(const char* folder)
{
    // The folder itself, not a link to it or a path through one: that is what the browser watches.
    std::string path = folder;
    char resolved[PATH_MAX];
    // If the folder cannot be resolved, the path is used as given.
    if (realpath(folder, resolved) != nullptr)
        path = resolved;
    if (BWindow::ActivateWindowFor(path.c_str()))
        return;
    // The callback posts the layout instead of writing fSettings itself, so the change is made in
    // MessageReceived, on the application's thread.
    BrowserWindow* browser = new BrowserWindow(path.c_str(), &fSettings, [](const BrowserSettings& layout) {
        BMessage message(kKeepBrowserLayout);
        if (layout.Write(&message) == B_OK)
            be_app->PostMessage(&message);
    });
    ShowEntryWindow(browser);
}

// An empty variable counts as unset. WENDLOW_HOME wins; otherwise HOME=/home/u gives
// "/home/u/Wendlow". With neither, the result is empty and ArgvReceived opens nothing.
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

// Each window shown here must report MSG_ENTRY_WINDOW_CLOSED once, or the count never returns to
// zero and the application stays running.
void Wendlow::ShowEntryWindow(BWindow* window)
{
    window->Show();
    fWindowCount++;
}

std::vector<BString> Wendlow::GetCategories() const
{
    return fCategories.GetCategories();
}

// The change lives in the registry alone until SaveSettings writes it out.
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
    if (path == nullptr)
        return B_BAD_VALUE;
    BString folder;
    // The last argument asks for the folder to be created if it is missing. On failure the
    // caller's path is left untouched.
    status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &folder, true);
    if (status != B_OK)
        return status;
    *path = folder + BString("/") + BString(kSettingsName);
    return B_OK;
}

status_t Wendlow::LoadSettings()
{
    BString path;
    status_t status = GetSettingsPath(&path);
    if (status != B_OK)
        return status;
    BFile file(Resolved(path.Std()).c_str(), B_READ_ONLY);
    status = file.InitCheck();
    if (status != B_OK)
        return status;
    // Unflattening into a local message keeps a damaged file from leaving fSettings half filled.
    BMessage loaded;
    status = loaded.Unflatten(&file);
    if (status != B_OK)
        return status;
    fSettings = loaded;
    return B_OK;
}

void Wendlow::InitSettings()
{
    fCategories.ReadFrom(fSettings);
}

status_t Wendlow::SaveSettings()
{
    status_t status = fCategories.WriteTo(&fSettings);
    if (status != B_OK)
        return status;
    BString path;
    status = GetSettingsPath(&path);
    if (status != B_OK)
        return status;
    // The whole message is flattened in memory first, so a failure here happens before the file is
    // touched.
    BMallocIO flattened;
    status = fSettings.Flatten(&flattened);
    if (status != B_OK)
        return status;
    return ReplaceFile(Resolved(path.Std()), flattened.Buffer(), flattened.BufferLength());
}
