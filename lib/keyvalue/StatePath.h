#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <cstdint>
#include <string>

// Where the programs keep what they remember between runs: one file for each thing remembered (a
// folder, a folder and an account), in the user's state folder's "wendlow", named by a stable hash of
// what it is for, whatever bytes that holds. The names never change: a later version finds the files an
// earlier one left.
class StatePath {
public:
    // The state folder's wendlow/NAME-XXXXXXXXXXXXXXXX (the hash of key, 16 hex digits). With create,
    // the folders are made when missing (wendlow only for its owner).
    static status_t For(const char* name, const std::string& key, BString* path, bool create);
    // FNV-1a, 64 bits.
    static uint64_t Hash(const std::string& text);
};
