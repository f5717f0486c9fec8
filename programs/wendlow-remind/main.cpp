// wendlow-remind --folder DIR [ARGUMENT...]: the reminder service of `wendlow-cli remind`, which runs it
// in its own place (exec), so that wendlow-cli itself links no bus library.
#include "wendlow-remind/ServiceCommand.h"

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
    return ServiceCommand::Run(BString(argv[2]), arguments);
}
