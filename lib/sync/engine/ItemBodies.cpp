/*
 * Stores each item's text in a file named by a hash of its href, with the href itself as the first
 * line, so that reading can tell apart two items whose hashes are the same.
 */
#include "sync/engine/ItemBodies.h"

#include "keyvalue/StatePath.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

ItemBodies::ItemBodies(std::string folder)
    : fFolder(std::move(folder))
{
}

std::string ItemBodies::PathOf(const std::string& href) const
{
    const uint64_t hash = StatePath::Hash(href);
    char name[32];
    // Sixteen digits, padded with zeros, keep the names equally long: a hash of 0x2a gives
    // "/000000000000002a.ics".
    snprintf(name, sizeof(name), "/%016llx.ics", static_cast<unsigned long long>(hash));
    return fFolder + name;
}

void ItemBodies::Keep(const std::string& href, const std::string& data) const
{
    if (fFolder.empty())
        return;
    const std::string path = PathOf(href);
    // The text goes to a second name first, so an earlier copy stays under its own name until the
    // rename replaces it.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << href << '\n' << data;
        if (!out)
            return;
    }
    rename(temporary.c_str(), path.c_str());
}

std::string ItemBodies::Load(const std::string& href) const
{
    if (fFolder.empty())
        return std::string();
    // The first line names the item: a file of another href with the same hash is not its body.
    std::ifstream in(PathOf(href), std::ios::binary);
    std::string first;
    if (!in || !std::getline(in, first) || first != href)
        return std::string();
    std::ostringstream rest;
    rest << in.rdbuf();
    return rest.str();
}

void ItemBodies::Drop(const std::string& href) const
{
    if (!fFolder.empty())
        unlink(PathOf(href).c_str());
}
