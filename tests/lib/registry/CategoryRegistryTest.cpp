/*
 * Checks the list of category names that CategoryRegistry holds, from loading it out of a settings
 * message, through adding and deleting, to writing it back. Names are compared exactly and keep
 * their order. The rule against empty and repeated names applies to adding alone: what the
 * settings hold is taken as it is. Further tests use one registry from several threads and follow
 * the pointer to the current registry.
 */
#include "registry/CategoryRegistry.h"

#include <app/Message.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Names = std::vector<BString>;

// AddString appends, so the names become successive values of one field, in order and with
// duplicates. With no names the field does not exist at all.
BMessage SettingsWith(const Names& names)
{
    BMessage settings;
    for (const BString& name : names)
        settings.AddString("categories", name);
    return settings;
}

// Reads values until the first index that fails. A field that is missing or of another type
// therefore gives an empty list.
Names StringsOf(const BMessage& message, const char* field)
{
    Names names;
    BString name;
    for (int32 i = 0; message.FindString(field, i, &name) == B_OK; i++)
        names.push_back(name);
    return names;
}

TEST(CategoryRegistryTest, AddAppendsNewNonEmptyNamesOnly)
{
    struct Row {
        const char* what;
        Names before;
        BString name;
        Names after;
    };
    // The comparison is exact: case and a trailing space make a new name. The last two rows show
    // that adding does not tidy up what came from the settings; duplicates and empty names already
    // held stay where they are.
    const Row rows[] = {
        { "into an empty registry", {}, "Home", { "Home" } },
        { "at the end", { "Home", "Work" }, "Errands", { "Home", "Work", "Errands" } },
        { "empty name", { "Home" }, "", { "Home" } },
        { "name already held", { "Home", "Work" }, "Home", { "Home", "Work" } },
        { "case differs", { "work" }, "Work", { "work", "Work" } },
        { "a longer name", { "Work" }, "Work ", { "Work", "Work " } },
        { "held twice from settings", { "A", "B", "A" }, "A", { "A", "B", "A" } },
        { "empty name held from settings", { "", "B" }, "", { "", "B" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CategoryRegistry registry;
        registry.ReadFrom(SettingsWith(row.before));
        registry.AddCategory(row.name);
        EXPECT_EQ(registry.GetCategories(), row.after);
    }
}

TEST(CategoryRegistryTest, DeleteRemovesTheFirstEqualNameOnly)
{
    struct Row {
        const char* what;
        Names before;
        BString name;
        Names after;
    };
    // One call removes one name. From A, B, A the first A goes and the later one stays, which
    // leaves B, A. Unlike adding, deleting accepts an empty name, so one that came from the
    // settings can be removed.
    const Row rows[] = {
        { "first of duplicates", { "A", "B", "A" }, "A", { "B", "A" } },
        { "name not held", { "A", "B" }, "C", { "A", "B" } },
        { "case differs", { "Work" }, "work", { "Work" } },
        { "from an empty registry", {}, "A", {} },
        { "an empty name held from settings", { "A", "", "B" }, "", { "A", "B" } },
        { "the last one", { "A", "B" }, "B", { "A" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CategoryRegistry registry;
        registry.ReadFrom(SettingsWith(row.before));
        registry.DeleteCategory(row.name);
        EXPECT_EQ(registry.GetCategories(), row.after);
    }
}

TEST(CategoryRegistryTest, ReadsSettingsAsTheyAre)
{
    CategoryRegistry registry;
    registry.ReadFrom(SettingsWith({ "A", "B", "A", "" }));
    EXPECT_EQ(registry.GetCategories(), (Names { "A", "B", "A", "" }));

    BMessage foreign;
    // The field has the right name but holds a number. Reading must pass over it and leave the
    // registry empty.
    foreign.AddInt32("categories", 7);
    CategoryRegistry other;
    other.ReadFrom(foreign);
    other.ReadFrom(BMessage());
    EXPECT_TRUE(other.GetCategories().empty()) << "no strings under \"categories\", no names";
}

TEST(CategoryRegistryTest, WritesTheNamesInPlaceOfEveryEarlierValue)
{
    BMessage settings('WSET');
    // Three old values against four new ones further down, and later against none: every old value
    // has to go, not just those at positions that are written again.
    settings.AddString("categories", "old one");
    settings.AddString("categories", "old two");
    settings.AddString("categories", "old three");
    settings.AddInt32("window_count", 3);
    settings.AddString("theme", "dark");

    CategoryRegistry registry;
    registry.ReadFrom(SettingsWith({ "A", "B", "A" }));
    registry.AddCategory("C");
    ASSERT_EQ(registry.WriteTo(&settings), B_OK);
    EXPECT_EQ(StringsOf(settings, "categories"), (Names { "A", "B", "A", "C" }));
    EXPECT_EQ(settings.what, static_cast<uint32>('WSET'));
    int32 count = 0;
    EXPECT_EQ(settings.FindInt32("window_count", &count), B_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(StringsOf(settings, "theme"), Names { "dark" });

    CategoryRegistry empty;
    // Writing no names must remove the four written above, or deleted categories would return at
    // the next start. Other fields stay.
    ASSERT_EQ(empty.WriteTo(&settings), B_OK);
    EXPECT_FALSE(settings.HasName("categories")) << "no names, no field";
    EXPECT_TRUE(settings.HasName("theme"));

    BMessage wrongType;
    // A BMessage field holds values of one type, so the number has to be removed before strings
    // can be added under the same name.
    wrongType.AddInt32("categories", 1);
    ASSERT_EQ(registry.WriteTo(&wrongType), B_OK);
    EXPECT_EQ(StringsOf(wrongType, "categories"), (Names { "A", "B", "A", "C" }));
}

TEST(CategoryRegistryTest, ThreadsAddingAndDeletingAtOnceLoseNothing)
{
    CategoryRegistry registry;
    const int kWriters = 4;
    const int kNames = 300;
    // Atomic because the readers poll it while the writers raise it. It ends the readers' loops
    // once all four writers are through.
    std::atomic<int> writersDone { 0 };
    std::atomic<bool> copyWasBroken { false };
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kWriters; writer++) {
        // The writer's number is captured by value because the loop variable changes and goes
        // while the thread runs. The rest is captured by reference and outlives the threads, which
        // are joined before the test ends.
        threads.emplace_back([&, writer] {
            for (int i = 0; i < kNames; i++) {
                std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
                registry.AddCategory(name);
                // All writers add this same name, 1200 times in total. It must be held just once,
                // which works only if looking for the name and appending it are one step under the
                // lock.
                registry.AddCategory("shared");
                // Each thread deletes only names that it added itself, so the result does not
                // depend on how the threads interleave: the even numbers remain, 150 for each
                // writer.
                if (i % 2 == 1)
                    registry.DeleteCategory(name);
            }
            writersDone++;
        });
    }
    for (int reader = 0; reader < 2; reader++) {
        threads.emplace_back([&] {
            while (writersDone.load() < kWriters) {
                // GetCategories must hand out a copy of its own. Walking a list that the writers
                // are changing would be a data race.
                Names copy = registry.GetCategories();
                // Walk the copy while the writers go on changing the registry.
                std::set<std::string> seen;
                for (const BString& name : copy) {
                    if (!seen.insert(name.Std()).second || name.IsEmpty())
                        copyWasBroken = true;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_FALSE(copyWasBroken.load()) << "a copy held a repeated or empty name";
    Names names = registry.GetCategories();
    // A multiset, unlike a set, keeps repeated names, so a name held twice makes the comparison
    // fail. Expected are 4 times 150 names and "shared", 601 in all. The order between writers is
    // left to chance and not compared here.
    std::multiset<std::string> got;
    for (const BString& name : names)
        got.insert(name.Std());
    std::multiset<std::string> expected { "shared" };
    for (int writer = 0; writer < kWriters; writer++) {
        for (int i = 0; i < kNames; i += 2)
            expected.insert("w" + std::to_string(writer) + "-" + std::to_string(i));
    }
    EXPECT_EQ(got, expected);

    // Each writer's names keep the order in which that writer added them.
    for (int writer = 0; writer < kWriters; writer++) {
        std::string prefix = "w" + std::to_string(writer) + "-";
        // Starts below the first index, 0, so that the strict comparison holds for the first name
        // as well. After that the numbers go 0, 2, 4 and so on up to 298.
        int last = -1;
        for (const BString& name : names) {
            if (name.Std().rfind(prefix, 0) != 0)
                continue;
            int index = std::stoi(name.Std().substr(prefix.size()));
            EXPECT_GT(index, last) << name.String();
            last = index;
        }
    }
}

TEST(CategoryRegistryTest, CurrentIsTheRegistrySetUntilItGoes)
{
    EXPECT_EQ(CategoryRegistry::Current(), nullptr);
    {
        CategoryRegistry registry;
        CategoryRegistry::SetCurrent(&registry);
        EXPECT_EQ(CategoryRegistry::Current(), &registry);

        CategoryRegistry other;
        // A registry that is not the current one must be able to resign, and later be destroyed,
        // without clearing the pointer to the one that is.
        other.ResignCurrent();
        EXPECT_EQ(CategoryRegistry::Current(), &registry) << "only the current registry resigns";
    }
    EXPECT_EQ(CategoryRegistry::Current(), nullptr) << "a registry that goes is no longer current";
}

} // namespace
