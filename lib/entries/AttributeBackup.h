#pragma once

#include <support/SupportDefs.h>

#include <string>
#include <utility>
#include <vector>

class BNode;

// Every "user." attribute of one file as it was, to put back after a write that failed half-way: an
// entry is then as it was before, whoever wrote what part of it.
class AttributeBackup {
public:
    status_t Keep(const BNode& node);
    // Removes what was not there, then writes back what changed. B_OK when the file is as it was.
    status_t Restore(BNode& node) const;

private:
    std::vector<std::pair<std::string, std::string>> fValues;
};
