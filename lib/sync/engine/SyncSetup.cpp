/*
 * Checks the sync settings and, when they can be used, fills in the engine's options from them.
 * The form of the settings is tested first, then whether a password may travel to that address.
 * The password is fetched last, so refused settings neither run the password command nor ask the
 * Secret Service.
 */
#include "sync/engine/SyncSetup.h"

#include "sync/engine/PasswordSource.h"

#include <net/Url.h>

namespace {

constexpr int kTimeoutMs = 120'000;

} // namespace

std::string SyncSetup::Check(const SyncSettings& settings)
{
    if (settings.url.empty())
        return "no server: give its url";
    if (settings.url.rfind("https://", 0) != 0 && settings.url.rfind("http://", 0) != 0)
        return "\"" + settings.url + "\" is not an http or https address";
    if (Url::HasCredentials(settings.url))
        return "the url holds a user name or password: give the user apart, and the password through "
               "password_command or the Secret Service";
    if (settings.user.empty())
        return "no user name: give user";
    return std::string();
}

bool SyncSetup::MakeOptions(const SyncSettings& settings, const std::string& folder, bool interactive,
    SyncEngine::Options* options, std::string* problem)
{
    *problem = Check(settings);
    if (!problem->empty())
        return false;
    if (!settings.enabled) {
        *problem = "sync is turned off (enabled = no in " + SyncSettings::DefaultPath().Std() + ")";
        return false;
    }
    if (!Url::IsHttp(settings.url)) {
        *problem = "\"" + Url::Display(settings.url) + "\" is not an http or https address";
        return false;
    }
    if (settings.url.rfind("http://", 0) == 0 && !Url::IsLoopback(settings.url) && !settings.allowInsecureHttp) {
        *problem = "plain http to " + Url::Display(settings.url)
            + " would send the password unencrypted; use https, or write allow_insecure_http = yes in "
            + SyncSettings::DefaultPath().Std() + " to allow it";
        return false;
    }

    // From here on options is written to, so a failure to get the password leaves it partly
    // filled. It is complete only when the result is true.
    options->folder = folder;
    options->account.url = settings.url;
    options->account.user = settings.user;
    options->account.allowInsecure = settings.allowInsecureHttp;
    // A server may think long before its first answer about a large collection (Radicale reads every
    // item then); silence this long still ends a request.
    options->account.timeoutMs = kTimeoutMs;
    options->tasks = settings.tasks;
    options->appointments = settings.appointments;
    // A password command takes the place of the Secret Service: when it fails, the other is not
    // tried. Only the command is told whether the run is interactive.
    status_t status = settings.passwordCommand.empty()
        ? PasswordSource::FromSecretService(
            settings.user, Url::Display(settings.url), &options->account.password, problem)
        : PasswordSource::FromCommand(settings.passwordCommand, interactive, &options->account.password, problem);
    return status == B_OK;
}
