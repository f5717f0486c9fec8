#include "app/Wendlow.h"

#include "entries/Appointment.h"
#include "entries/Task.h"
#include "windows/AppointmentWindow.h"
#include "windows/MessageCodes.h"
#include "windows/TaskWindow.h"

#include <Alert.h>
#include <DisplayLoop.h>
#include <Entry.h>
#include <File.h>
#include <InterfaceDefs.h>
#include <NodeInfo.h>

#include <cstdio>
#include <cstring>

namespace {

const char* const kSignature = "application/x-vnd.wendlow";
const char* const kTaskType = "text/task";
const char* const kAppointmentType = "text/appointment";

} // namespace

Wendlow::Wendlow()
    : BApplication(kSignature)
    , fWindowCount(0)
    , fSettings(static_cast<uint32>(0))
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
    if (SaveSettings() != B_OK && fCategories.HasPendingChanges()) {
        fprintf(stderr, "wendlow: the category changes of this run could not be written to %s\n",
            fSettingsFile.Path().String());
    }
    fCategories.ResignCurrent();
    fCategories.SetSettingsFile(nullptr);
    fCategories.MakeEmpty();
    fSettings.MakeEmpty();
}

void Wendlow::MessageReceived(BMessage* message)
{
    if (message->what == MSG_ENTRY_WINDOW_CLOSED && fWindowCount > 0) {
        fWindowCount--;
        if (fWindowCount == 0)
            Quit();
    }
    BApplication::MessageReceived(message);
}

void Wendlow::ReadyToRun()
{
    if (fWindowCount != 0)
        return;
    BAlert* alert
        = new BAlert("Info", "Wendlow is not meant to be run by itself, try running one of the New <Entry> scripts.",
            "Doh!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    alert->Go();
}

void Wendlow::ArgvReceived(int32 argc, char** argv)
{
    if (argc != 2 || argv == nullptr || argv[1] == nullptr)
        return;
    if (strcmp(argv[1], "appointment") == 0)
        ShowEntryWindow(new AppointmentWindow(new Appointment()));
    else if (strcmp(argv[1], "task") == 0)
        ShowEntryWindow(new TaskWindow(new Task()));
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
    // The record opens the file again by itself; one that fails to load still gets its window.
    if (strcmp(type, kTaskType) == 0)
        ShowEntryWindow(new TaskWindow(new Task(ref)));
    else if (strcmp(type, kAppointmentType) == 0)
        ShowEntryWindow(new AppointmentWindow(new Appointment(ref)));
}

void Wendlow::ShowEntryWindow(BWindow* window)
{
    window->Show();
    fWindowCount++;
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
