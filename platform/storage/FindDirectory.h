#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

enum directory_which {
    // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config ($HOME when it is absolute, else the
    // user database's home folder).
    B_USER_SETTINGS_DIRECTORY,
    // $XDG_STATE_HOME when it is an absolute path, else ~/.local/state: what a program keeps between runs
    // that is neither settings nor data (what it has already shown, say).
    B_USER_STATE_DIRECTORY,
};

// The folder's path, without a trailing slash. With create, the folder and any missing parents are made
// with mode 0700 (less the umask); without it the path is given whether the folder exists or not.
status_t find_directory(directory_which which, BString* path, bool create = false);
