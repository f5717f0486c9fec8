#pragma once

#include <support/SupportDefs.h>

#include <string>
#include <vector>

// Gets the account's password when a sync needs it, never from a file of ours: by running the user's
// password_command (an argv, without a shell; the first line of its output) or, without one, from the
// desktop's Secret Service through secret-tool. Neither the password nor the command's output reaches a
// message. The command's standard error goes where ours does, so that it may tell the user why it failed.
class PasswordSource {
public:
    // Secret Service attributes: service wendlow-sync, user, url.
    static const char* const kService;

    // keepInput: the command reads our standard input (a terminal, for a prompt); else /dev/null.
    static status_t FromCommand(
        const std::vector<std::string>& command, bool keepInput, std::string* password, std::string* problem);
    static status_t FromSecretService(
        const std::string& user, const std::string& url, std::string* password, std::string* problem);

    // The command's output: stdout whole, at most maxBytes, within timeoutMs; *exitStatus is its exit
    // status, or 128 plus the signal. B_TIMED_OUT kills it.
    static status_t Run(const std::vector<std::string>& command, bool keepInput, int timeoutMs, size_t maxBytes,
        std::string* output, int* exitStatus);
};
