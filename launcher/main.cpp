#include <InstanceMark.h>
#include <LaunchForwarder.h>
#include <LaunchNames.h>
#include <OS.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char* const kSignature = "application/x-vnd.wendlow";

// The full program, at its place relative to this one's own file (links followed).
std::string AppPath()
{
    const std::string folder = program_folder();
    return folder.empty() ? std::string() : folder + WENDLOW_APP_FROM_LAUNCHER;
}

} // namespace

// A later launch ends here once the instance has taken it. Anything else (no instance, no bus, a
// quitting instance, another user's) is settled by the full program, which claims the name itself and
// says why it runs on its own: the launcher decides nothing it could get wrong.
int main(int argc, char** argv)
{
    // With no instance's mark held, the bus is not asked here: the full program claims the name, and
    // hands the launch over itself should another have been quicker.
    if (!InstanceMark::Free(LaunchNames::BusNameFor(kSignature))) {
        const LaunchForwarder::Result result = LaunchForwarder::HandOver(kSignature, argc, argv);
        if (result.outcome == LaunchForwarder::kHandedOver) {
            LaunchNames::ReportPathsThatLeadNowhere(argc, argv);
            return 0;
        }
    }
    const std::string app = AppPath();
    // The same command line, argv[0] included: the program's name in messages and the window class.
    execv(app.c_str(), argv);
    fprintf(stderr, "%s: cannot start %s: %s\n", LaunchNames::ProgramName(argc, argv).c_str(),
        app.empty() ? "the application" : app.c_str(), strerror(errno));
    return 127;
}
