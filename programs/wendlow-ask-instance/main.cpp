// wendlow-ask-instance METHOD [ARGUMENT...]: asks the running Wendlow instance over the session bus, for
// wendlow-cli, which needs no bus library of its own. Standard output: each result followed by a NUL
// byte. Exit status: 0 answered, 3 no instance to ask, 4 the instance belongs to another user, 2 it
// failed (one line on standard error), 1 wrong usage.
#include "schema/EntryFormat.h"

#include <app/LaunchRoster.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fputs("usage: wendlow-ask-instance METHOD [ARGUMENT...]\n", stderr);
        return 1;
    }
    LaunchRoster::Request request;
    request.method = argv[1];
    for (int i = 2; i < argc; i++)
        request.arguments.emplace_back(argv[i]);
    std::vector<std::string> results;
    std::string problem;
    const status_t status = LaunchRoster::Ask(EntryFormat::kSignature, request, &results, &problem);
    if (status == B_OK) {
        for (const std::string& result : results) {
            fwrite(result.data(), 1, result.size(), stdout);
            fputc('\0', stdout);
        }
        return fflush(stdout) == 0 ? 0 : 2;
    }
    fprintf(stderr, "wendlow-ask-instance: %s\n", problem.c_str());
    if (status == B_ENTRY_NOT_FOUND)
        return 3;
    if (status == B_NOT_ALLOWED)
        return 4;
    return 2;
}
