#pragma once

#include <support/SupportDefs.h>

#include <string>

// Whether the reminder service starts with the desktop session, through both ways a session starts
// programs: the XDG autostart entry "wendlow-reminders.desktop" (a file of the user's own in
// $XDG_CONFIG_HOME/autostart overrides the one installed system-wide; Hidden=true switches it off) and,
// where a systemd user manager runs, the user unit "wendlow-reminders.service" (systemctl --user
// enable/disable; a unit of the user's own is written when none is installed). Both run
// `PROGRAM remind`; a service already running for the folder makes a second one leave. The change takes
// effect at the next session start.
class SessionStart {
public:
    static constexpr const char* kAutostartName = "wendlow-reminders.desktop";
    static constexpr const char* kUnitName = "wendlow-reminders.service";

    // program: the absolute path of wendlow-cli. report receives what was done, a line each.
    static status_t Enable(const std::string& program, std::string* report);
    static status_t Disable(std::string* report);

    // The Exec value of a desktop entry running `program remind`, quoted as the specification wants.
    static std::string DesktopExec(const std::string& program);
    // The ExecStart value of a unit running `program remind`.
    static std::string UnitExec(const std::string& program);

private:
    static bool SystemdRuns();
    static int Systemctl(const char* verb, std::string* output);
    static status_t WriteFile(const std::string& path, const std::string& content);
};
