/*
 * Checks that a folder of item bodies gives back exactly the bytes stored under an href, replaces
 * them on a second store and forgets them on a drop. A body that is not there comes back as an
 * empty string instead of an error, which also holds when there is no folder at all.
 */
#include "sync/engine/ItemBodies.h"

#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace std::string_literals;

TEST(ItemBodies, WhatIsKeptIsFoundByItsHrefOnly)
{
    TempFolder folder;
    const ItemBodies bodies(folder.Path());
    // The s suffix keeps the zero byte and what follows it: a plain literal would end the string
    // at X-A:. The bare line feed in the middle shows that a body may itself contain line ends.
    const std::string data = "BEGIN:VCALENDAR\r\nX-A:\0b\r\n\nEND:VCALENDAR\r\n"s;
    bodies.Keep("/c/a b.ics", data);
    EXPECT_EQ(bodies.Load("/c/a b.ics"), data);
    EXPECT_EQ(bodies.Load("/c/other.ics"), "");

    bodies.Keep("/c/a b.ics", "second");
    EXPECT_EQ(bodies.Load("/c/a b.ics"), "second");
    EXPECT_EQ(ListFolder(folder.Path()).value_or(std::vector<std::string> { "(unreadable)" }).size(), 1u)
        << "one file an item, and nothing left half written";

    bodies.Drop("/c/a b.ics");
    EXPECT_EQ(bodies.Load("/c/a b.ics"), "");
    EXPECT_TRUE(ListFolder(folder.Path()).value_or(std::vector<std::string> { "(unreadable)" }).empty());
}

TEST(ItemBodies, AFileNamingAnotherItemIsNotItsBody)
{
    TempFolder folder;
    const ItemBodies bodies(folder.Path());
    bodies.Keep("/c/a.ics", "data");
    const std::vector<std::string> files = ListFolder(folder.Path()).value_or(std::vector<std::string> {});
    ASSERT_EQ(files.size(), 1u);
    // What a hash shared by two hrefs would leave there.
    std::ofstream(folder / files[0], std::ios::trunc) << "/c/b.ics\ndata";
    // The file still has the name made for a.ics, but its first line is b.ics, so nothing is
    // returned.
    EXPECT_EQ(bodies.Load("/c/a.ics"), "");
}

TEST(ItemBodies, WithoutAFolderNothingIsKept)
{
    const ItemBodies bodies;
    bodies.Keep("/c/a.ics", "data");
    EXPECT_EQ(bodies.Load("/c/a.ics"), "");
    bodies.Drop("/c/a.ics");
}

} // namespace
