#pragma once

#include <string>

// A mark the running instance of an application holds while it serves launches: a lock on a file in
// the user's private runtime folder ($XDG_RUNTIME_DIR), named for the bus name and the session bus's
// address. A first launch that finds it free becomes the full program at once instead of asking the
// bus first; the full program still claims the name on the bus, which alone decides who the instance
// is, so a mark that is wrongly free or wrongly held only costs time. The kernel drops the lock when
// its holder ends, however it ends.
class InstanceMark {
public:
    explicit InstanceMark(const std::string& busName);
    ~InstanceMark();
    InstanceMark(const InstanceMark&) = delete;
    InstanceMark& operator=(const InstanceMark&) = delete;

    // Whether nobody holds the mark of busName. False as well when that cannot be told (no private
    // runtime folder, a mark that is not a regular file of ours): then the bus is to be asked.
    static bool Free(const std::string& busName);

    // Takes the mark without waiting; false when another holds it or it cannot be made.
    bool Hold();
    void Release();

    // The mark's file; empty when there is no private runtime folder.
    static std::string PathFor(const std::string& busName);

private:
    const std::string fPath;
    int fFd = -1;
};
