#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

// Moves a file, link or folder into the desktop's trash as the freedesktop.org trash specification has
// it, so that file managers can list and restore it: the home trash ($XDG_DATA_HOME/Trash when that is
// absolute, else ~/.local/share/Trash) for a file on the home trash's file system; for a file on another
// one, $topdir/.Trash/$uid when $topdir/.Trash is a real folder (not a link) with the sticky bit, else
// $topdir/.Trash-$uid, $topdir being the top of the file's file system. The trash's folders are made with
// mode 0700 when missing; one that is a link, or another user's, is refused (B_NOT_ALLOWED) and nothing
// is moved. The entry's "info/NAME.trashinfo" is made first, exclusively, with its original path
// (percent-encoded; relative to $topdir in a top-level trash) and the deletion date in local time; then the
// entry is renamed into "files/NAME" without replacing anything, so the node keeps its attributes, owner
// and times. NAME is the entry's leaf name, made unique as "NAME.2", "NAME.3" and so on. A file that
// cannot be renamed into a trash of its own file system is not copied: B_NOT_ALLOWED, and nothing moves.
// trashedPath, when given, receives the path in files/; problem, on a failure, the folder it failed in
// and why, in words ("/home/ann/.local/share/Trash/files: Permission denied"). Safe from any thread.
status_t move_to_trash(const char* path, BString* trashedPath = nullptr, BString* problem = nullptr);
