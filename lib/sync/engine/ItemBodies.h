#pragma once

#include <string>

// The server's last version of each item that has an entry, one file an item in a folder beside the
// sync's state, so that an upload keeps what the entry has no field for. Best effort: a copy that could
// not be written, or was lost in a crash, only means the next upload keeps less. Used by one run's
// thread.
class ItemBodies {
public:
    // folder empty: nothing is kept, and nothing is found.
    explicit ItemBodies(std::string folder = std::string());

    // Keeps data as the item at href's, whole or not at all.
    void Keep(const std::string& href, const std::string& data) const;
    // What was kept for href; empty when nothing was.
    std::string Load(const std::string& href) const;
    void Drop(const std::string& href) const;

private:
    std::string PathOf(const std::string& href) const;

    std::string fFolder;
};
