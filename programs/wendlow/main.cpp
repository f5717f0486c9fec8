#include "schema/EntryFormat.h"

#include <kernel/OS.h>
#include <launch/InstanceMark.h>
#include <launch/LaunchForwarder.h>
#include <launch/LaunchNames.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The full program, at its place relative to this one's own file (links followed).
std::string AppPath()
{
    const std::string folder = program_folder();
    return folder.empty() ? std::string() : folder + WENDLOW_APP_FROM_LAUNCHER;
}

void PrintUsage(const std::string& program)
{
    const char* name = program.c_str();
    printf("usage: %s task | appointment\n"
           "       %s --open FILE...\n"
           "       %s --browse [FOLDER]\n"
           "       %s --help | --version\n"
           "\n"
           "task and appointment open a new entry, kept in Tasks/ or Appointments/ of the current folder.\n"
           "--open opens entry files; --browse opens the browser on FOLDER, else on $WENDLOW_HOME or\n"
           "~/Wendlow. A Wendlow that is running takes every later launch.\n",
        name, name, name, name);
}

// Whether the full program has a display to show windows on: one the toolkit is told to use, else an X
// or a Wayland display of the session. The toolkit would otherwise abort the process.
bool HasDisplay()
{
    auto set = [](const char* name) {
        const char* value = getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    const char* platform = getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && platform[0] != '\0' && strncmp(platform, "xcb", 3) != 0)
        return true;
    if (platform != nullptr && strncmp(platform, "xcb", 3) == 0)
        return set("DISPLAY");
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace

// A later launch ends here once the instance has taken it. Anything else (no instance, no bus, a
// quitting instance, another user's) is settled by the full program, which claims the name itself and
// says why it runs on its own: the launcher decides nothing it could get wrong.
int main(int argc, char** argv)
{
    const std::string program = LaunchNames::ProgramName(argc, argv);
    // Answered here: they need no instance, no bus and no display.
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        PrintUsage(program);
        return fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
        printf("%s %s\n", program.c_str(), WENDLOW_VERSION);
        return fflush(stdout) == 0 ? 0 : 1;
    }
    // With no instance's mark held, the bus is not asked here: the full program claims the name, and
    // hands the launch over itself should another have been quicker.
    if (!InstanceMark::Free(LaunchNames::BusNameFor(EntryFormat::kSignature))) {
        const LaunchForwarder::Result result = LaunchForwarder::HandOver(EntryFormat::kSignature, argc, argv);
        if (result.outcome == LaunchForwarder::kHandedOver)
            return LaunchNames::ReportPathsThatLeadNowhere(argc, argv) ? 1 : 0;
    }
    if (!HasDisplay()) {
        fprintf(stderr, "%s: no display to show windows on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
            program.c_str());
        return 1;
    }
    const std::string app = AppPath();
    // The same command line, argv[0] included: the program's name in messages and the window class.
    execv(app.c_str(), argv);
    fprintf(stderr, "%s: cannot start %s: %s\n", program.c_str(), app.empty() ? "the application" : app.c_str(),
        strerror(errno));
    return 127;
}
