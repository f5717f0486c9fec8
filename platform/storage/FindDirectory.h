#pragma once

#include <String.h>
#include <SupportDefs.h>

enum directory_which {
    // $XDG_CONFIG_HOME, else ~/.config; made with mode 0700 when create is set and it is missing.
    B_USER_SETTINGS_DIRECTORY,
};

status_t find_directory(directory_which which, BString* path, bool create = false);
