// Runs the reminder command as wendlow-cli would: reminder_driver --folder DIR [ARGUMENT...].
#include "reminders/RemindCommand.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3 || strcmp(argv[1], "--folder") != 0) {
        fprintf(stderr, "usage: %s --folder DIR [ARGUMENT...]\n", argv[0]);
        return 1;
    }
    std::vector<std::string> arguments(argv + 3, argv + argc);
    return RemindCommand::Run(BString(argv[2]), arguments);
}
