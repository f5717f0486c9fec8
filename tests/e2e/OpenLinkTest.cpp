/*
 * Opens entries through symbolic links and checks that a save reaches the entry while the links
 * stay as they were. The parameterized test builds its links in a scratch folder, opens one at the
 * first launch or through a running instance, edits the summary, then compares the entry, its
 * folder and the links with what was there before. A separate test gives a dangling link to a
 * first and a later launch, and looks at their error output and exit codes.
 */
#include "DesktopTest.h"
#include "tests/support/Xattr.h"

#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TaskFields Groceries(const std::string& summary)
{
    return { .summary = summary, .description = "", .category = "Home", .priority = 2, .status = 40 };
}

std::string LinkTarget(const std::string& path)
{
    // readlink adds no terminating null, so the string is built from the returned length. A
    // failure, such as a path that is no link, gives an empty string.
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof(target));
    return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

struct LinkedEntry {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // Links made in a folder of their own, name to target ("ENTRIES" stands for the entries folder).
    std::vector<std::pair<std::string, std::string>> links;
    // The path handed to --open, relative to that folder.
    std::string opened;
    // Opened by a later launch, handed over to an instance that runs already.
    bool handedOver;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinkedEntry.
void PrintTo(const LinkedEntry& linked, std::ostream* out)
{
    *out << linked.name;
}

} // namespace

class OpenLinkTest : public DesktopTest, public ::testing::WithParamInterface<LinkedEntry> { };

// The entry a link names opens, and saving it writes the entry: the links stay links.
TEST_P(OpenLinkTest, OpensAndSavesTheEntryTheLinkNames)
{
    const LinkedEntry& linked = GetParam();
    const std::string entry = Tasks() + "/groceries";
    MakeTask(entry, Groceries("Buy milk"));
    const std::string links = Scratch() + "/links";
    ASSERT_EQ(mkdir(links.c_str(), 0700), 0);
    for (const auto& [name, target] : linked.links) {
        // The parameter is const, so a copy is changed. Only a leading ENTRIES, seven characters,
        // is replaced; a target such as "milk" stays relative and resolves from the folder that
        // holds the link.
        std::string resolvedTarget = target;
        if (resolvedTarget.rfind("ENTRIES", 0) == 0)
            resolvedTarget.replace(0, 7, Entries());
        ASSERT_EQ(symlink(resolvedTarget.c_str(), (links + "/" + name).c_str()), 0) << name;
    }
    // Read before any launch, so that a link replaced or pointed elsewhere by the save shows up as
    // a difference.
    std::map<std::string, std::string> before;
    for (const auto& link : linked.links)
        before[link.first] = LinkTarget(links + "/" + link.first);
    const std::string& opened = linked.opened;

    TestProcess* instance = nullptr;
    if (linked.handedOver) {
        // Started without an entry, the instance warns and then runs on with no window. The
        // relative path is then given to the later launch, whose folder is the one with the links.
        instance = &Launch({});
        std::string alert;
        ASSERT_TRUE(WaitForWindow("Info", &alert));
        ASSERT_TRUE(Press(alert, { "Return" }));
        ASSERT_TRUE(WaitForWindows("Info", 0));
        ASSERT_TRUE(ExitsWith(Launch({ "--open", opened }, links), 0));
    } else {
        instance = &Launch({ "--open", opened }, links);
    }
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    EXPECT_EQ(WindowPid(window), instance->Pid());
    ASSERT_TRUE(Click(window, kTaskSummary));
    // Selects the old summary, so that typing replaces "Buy milk" instead of adding to it.
    ASSERT_TRUE(Press(window, { "ctrl+a" }));
    ASSERT_TRUE(Type(window, "Buy bread"));
    ASSERT_TRUE(CloseAndAnswer(window, "Return"));
    ASSERT_TRUE(ExitsWith(*instance, 0));

    EXPECT_EQ(Attributes(entry)["user.TASK:summary"], TypedText("Buy bread"));
    // A save under a new name, or a file left beside the entry, would fail here.
    EXPECT_EQ(FilesIn(Tasks()), std::vector<std::string> { "groceries" });
    for (const auto& link : linked.links) {
        struct stat info = {};
        const std::string& name = link.first;
        // lstat describes the link itself; stat would follow it and report the entry.
        ASSERT_EQ(lstat((links + "/" + name).c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << name << " is a link still";
        EXPECT_EQ(LinkTarget(links + "/" + name), before[name]) << name;
    }
}

// In RelativeLinkToALink, shopping leads to milk, which climbs out of the links folder to
// ../entries, so the entries folder must be its sibling of that name. ThroughALinkedFolder has its
// link in the middle of the path, and the last part is the entry itself.
INSTANTIATE_TEST_SUITE_P(EndToEnd, OpenLinkTest,
    ::testing::Values(LinkedEntry { "LinkToTheEntry", { { "milk", "ENTRIES/Tasks/groceries" } }, "milk", false },
        LinkedEntry { "RelativeLinkToALink", { { "milk", "../entries/Tasks/groceries" }, { "shopping", "milk" } },
            "shopping", false },
        LinkedEntry { "LinkToALinkHandedOver", { { "milk", "ENTRIES/Tasks/groceries" }, { "shopping", "milk" } },
            "shopping", true },
        LinkedEntry { "ThroughALinkedFolder", { { "tasks", "ENTRIES/Tasks" } }, "tasks/groceries", false }),
    [](const ::testing::TestParamInfo<LinkedEntry>& info) { return std::string(info.param.name); });

class EndToEndOpenLinkTest : public DesktopTest { };

// A link to nothing opens nothing and says so on standard error, at the first launch (which then warns
// as when nothing opens) and from a later one; the instance is not hurt.
TEST_F(EndToEndOpenLinkTest, DanglingLinkIsAClearFailure)
{
    ASSERT_EQ(symlink("Tasks/gone", (Entries() + "/dangling").c_str()), 0);
    TestProcess& instance = Launch({ "--open", "dangling" });
    std::string alert;
    ASSERT_TRUE(WaitForWindow("Info", &alert));
    EXPECT_NE(instance.Errors().find("cannot open dangling: it is a link to Tasks/gone, which does not exist"),
        std::string::npos)
        << instance.Errors();
    ASSERT_TRUE(Press(alert, { "Return" }));
    ASSERT_TRUE(WaitForWindows("Info", 0));

    TestProcess& later = Launch({ "--open", "dangling" });
    ASSERT_TRUE(ExitsWith(later, 1)) << "handed over, but it opens nothing";
    EXPECT_NE(later.Errors().find("cannot open dangling: it is a link to Tasks/gone"), std::string::npos)
        << later.Errors();
    EXPECT_TRUE(instance.Running());
    EXPECT_TRUE(Windows("Task").empty());
    EXPECT_TRUE(FilesIn(Tasks()).empty());
    // No window is left whose closing would end the instance, so a signal does; the exit code 0
    // shows that it quits in order instead of being killed by the signal.
    ASSERT_EQ(kill(instance.Pid(), SIGTERM), 0);
    ASSERT_TRUE(ExitsWith(instance, 0));
}
