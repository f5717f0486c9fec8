/*
 * Checks how BList inserts, finds and removes pointers, and that bad indexes yield false or
 * nullptr.
 */
#include <support/List.h>

#include <gtest/gtest.h>

TEST(ListTest, KeepsOrderAndRejectsBadIndexes)
{
    int a = 1, b = 2, c = 3;
    BList list;
    EXPECT_TRUE(list.AddItem(&a));
    EXPECT_TRUE(list.AddItem(&c));
    // Inserting at 1 pushes &c to index 2.
    EXPECT_TRUE(list.AddItem(&b, 1));
    EXPECT_FALSE(list.AddItem(&b, 5));
    ASSERT_EQ(list.CountItems(), 3);
    EXPECT_EQ(list.ItemAt(0), &a);
    EXPECT_EQ(list.ItemAt(1), &b);
    EXPECT_EQ(list.ItemAt(2), &c);
    EXPECT_EQ(list.ItemAt(3), nullptr);
    EXPECT_EQ(list.ItemAt(-1), nullptr);
    EXPECT_EQ(list.RemoveItem(7), nullptr);
    EXPECT_EQ(list.RemoveItem(0), &a);
    EXPECT_TRUE(list.RemoveItem(&c));
    EXPECT_FALSE(list.RemoveItem(&c));
    // With both neighbours removed, &b has moved from index 1 to 0.
    EXPECT_EQ(list.IndexOf(&b), 0);
}
