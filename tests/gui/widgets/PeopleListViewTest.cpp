/*
 * Tests the list of people in an appointment's window, which is filled from two sources: attendee
 * lines stored beside the entry, and person files dropped on it. Each test writes its files with
 * their attributes, opens the window, brings up the people tab and drops files as a user would.
 * Drops take effect some time after they are made, so the tests wait for the list to reach a
 * length before comparing it. Listed gives the names shown and Files the paths behind the dropped
 * people, both read with the window locked. The last tests cover the attendee lines, the location
 * and what a save leaves alone.
 */
#include "tests/gui/editors/EntryWindowFixture.h"

#include "editors/AppointmentWindow.h"
#include "entries/Appointment.h"
#include "entries/EntryStore.h"
#include "widgets/PeopleListView.h"

#include <interface/ListItem.h>
#include <interface/StringItem.h>
#include <support/List.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// The type a file must carry, letter for letter, to be accepted as a person.
const char* const kPerson = "application/x-person";

class PeopleListViewTest : public EntryWindowFixture {
protected:
    void SetUp() override
    {
        EntryWindowFixture::SetUp();
        MakeFolder("Appointments");
        MakeFolder("People");
        // The entry OpenMeeting opens. It has no attendees, so its list starts out empty.
        fPath
            = MakeFile("Appointments/Meeting", "text/appointment", { { "APPOINTMENT:summary", TypedText("Meeting") } });
    }

    // Each call builds a new Appointment from the file, so a second window shows what was stored
    // and not what the first one held.
    AppointmentWindow* OpenMeeting() { return Open(new AppointmentWindow(new Appointment(RefFor(fPath)))); }
    // An appointment an import or a sync made, with the item's location and attendees kept beside it.
    std::string Imported(const std::string& location, const std::string& attendees)
    {
        // The path is fixed, so a test gets one imported entry; a second call would name the same
        // file.
        return MakeFile("Appointments/Imported", "text/appointment",
            { { "APPOINTMENT:summary", TypedText("Review") }, { EntryStore::kLocation, TypedText(location) },
                { EntryStore::kAttendees, TypedText(attendees) } });
    }

    std::string Person(const std::string& name, const char* type, std::optional<std::string> metaName)
    {
        // No value leaves the attribute off the file, while an empty string writes it empty. The
        // list treats the two differently: the first falls back to the file name, the second shows
        // an empty name.
        std::vector<std::pair<std::string, std::string>> attributes;
        if (metaName)
            attributes.push_back({ "META:name", TypedText(*metaName) });
        return MakeFile("People/" + name, type, attributes);
    }

    // The names listed, and the files behind them.
    std::vector<BString> Listed(BWindow* window)
    {
        std::vector<BString> names;
        // The texts are copied while the window is locked, so the result stays valid after the
        // list changes or the window closes.
        Locked(window, [&] {
            auto* list = static_cast<PeopleListView*>(window->FindView("people_list"));
            for (int32 index = 0; index < list->CountItems(); index++)
                names.push_back(static_cast<BStringItem*>(list->ItemAt(index))->Text());
        });
        return names;
    }
    std::vector<std::string> Files(BWindow* window)
    {
        std::vector<std::string> paths;
        Locked(window, [&] {
            // This list holds dropped people only. With attendees present it is shorter than the
            // list of names, and an index in one is not an index in the other.
            const BList* people = static_cast<PeopleListView*>(window->FindView("people_list"))->GetPeople();
            for (int32 index = 0; index < people->CountItems(); index++)
                paths.push_back(static_cast<entry_ref*>(people->ItemAt(index))->Path().Std());
        });
        return paths;
    }

    // Hands over all paths as a single drop, in the order given. True means the drop was made, not
    // that the list has taken the files in.
    bool Drop(BView* list, const std::vector<std::string>& paths)
    {
        std::vector<BString> dropped;
        for (const std::string& path : paths)
            dropped.push_back(BString(path.c_str()));
        return fTester.DropFiles(list, dropped);
    }

    std::string fPath;
};

TEST_F(PeopleListViewTest, ThreePeopleDroppedAtOnceFollowThoseAlreadyListedInDropOrder)
{
    std::string ann = Person("ann", kPerson, "Ann Archer");
    std::string bob = Person("bob", kPerson, "Bob Baker");
    std::string cy = Person("cy", kPerson, "Cy Cooper");
    std::string dee = Person("dee", kPerson, "Dee Dawson");
    AppointmentWindow* window = OpenMeeting();
    BView* list = ShowPeopleTab(window);

    ASSERT_TRUE(Drop(list, { dee }));
    // The first person must be listed before the second drop, or the test couldn't tell who was
    // there already. The second drop is out of alphabetical order, so a list that sorted its names
    // would fail.
    ASSERT_TRUE(fTester.WaitFor([&] { return Listed(window).size() == 1; }));
    ASSERT_TRUE(Drop(list, { cy, ann, bob }));
    ASSERT_TRUE(fTester.WaitFor([&] { return Listed(window).size() == 4; }));
    EXPECT_EQ(Listed(window), (std::vector<BString> { "Dee Dawson", "Cy Cooper", "Ann Archer", "Bob Baker" }));
    EXPECT_EQ(Files(window), (std::vector<std::string> { dee, cy, ann, bob }));
}

// The type is compared exactly: a longer one, one in other letter case and one with a trailing
// space are all refused. So are files of another type or none, a folder marked as a person, and a
// path where nothing exists. The two real people stand among them, so one refusal must not end the
// handling of the drop.
TEST_F(PeopleListViewTest, OnlyPersonFilesAreTaken)
{
    std::string ann = Person("ann", kPerson, "Ann Archer");
    std::string note = MakeFile("People/note.txt", "text/plain");
    std::string untyped = MakeFile("People/untyped", "");
    std::string longer = Person("longer", "application/x-person2", "Longer Type");
    std::string upper = Person("upper", "Application/X-Person", "Upper Case");
    std::string spaced = Person("spaced", "application/x-person ", "Trailing Space");
    std::string folder = PathOf("People/folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    SetXattr(folder, "user.mime_type", kPerson);
    std::string bob = Person("bob", kPerson, "Bob Baker");
    std::string missing = PathOf("People/gone");

    AppointmentWindow* window = OpenMeeting();
    BView* list = ShowPeopleTab(window);
    ASSERT_TRUE(Drop(list, { note, ann, untyped, longer, upper, spaced, folder, missing, bob }));
    // At least two, not exactly two: if a wrong file were taken, the wait would still end and the
    // comparison below would show its name.
    ASSERT_TRUE(fTester.WaitFor([&] { return Listed(window).size() >= 2; }));
    // A second drop that adds one more shows that the first one is wholly handled.
    std::string cy = Person("cy", kPerson, "Cy Cooper");
    ASSERT_TRUE(Drop(list, { cy }));
    ASSERT_TRUE(fTester.WaitFor([&] { return Listed(window).size() >= 3; }));
    EXPECT_EQ(Listed(window), (std::vector<BString> { "Ann Archer", "Bob Baker", "Cy Cooper" }));
    EXPECT_EQ(Files(window), (std::vector<std::string> { ann, bob, cy }));
}

TEST_F(PeopleListViewTest, NameComesFromTheAttributeElseFromTheFileName)
{
    // Markup in a name must appear as typed, and the .vcf file name must give way to the
    // attribute.
    std::string named = Person("ann.vcf", kPerson, "Ann <b>Archer</b> & Co");
    std::string unnamed = Person("Bob Baker", kPerson, std::nullopt);
    std::string empty = Person("empty", kPerson, "");
    AppointmentWindow* window = OpenMeeting();
    BView* list = ShowPeopleTab(window);
    ASSERT_TRUE(Drop(list, { named, unnamed, empty }));
    ASSERT_TRUE(fTester.WaitFor([&] { return Listed(window).size() == 3; }));
    EXPECT_EQ(Listed(window), (std::vector<BString> { "Ann <b>Archer</b> & Co", "Bob Baker", "" }));
}

TEST_F(PeopleListViewTest, SamePersonDroppedTwiceIsListedTwice)
{
    std::string ann = Person("ann", kPerson, "Ann Archer");
    AppointmentWindow* window = OpenMeeting();
    BView* list = ShowPeopleTab(window);
    // Two separate drops of one file; neither replaces the other or is ignored as a duplicate.
    ASSERT_TRUE(Drop(list, { ann }));
    ASSERT_TRUE(Drop(list, { ann }));
    ASSERT_TRUE(fTester.WaitFor([&] { return Listed(window).size() == 2; }));
    EXPECT_EQ(Listed(window), (std::vector<BString> { "Ann Archer", "Ann Archer" }));
}

TEST_F(PeopleListViewTest, PeopleNeitherModifyTheEntryNorOutliveTheWindow)
{
    std::string ann = Person("ann", kPerson, "Ann Archer");
    std::string before = Snapshot(fPath);
    AppointmentWindow* window = OpenMeeting();
    BView* list = ShowPeopleTab(window);
    ASSERT_TRUE(Drop(list, { ann }));
    ASSERT_TRUE(fTester.WaitFor([&] { return Listed(window).size() == 1; }));
    // Closing without a question shows that dropped people don't count as a change to the entry;
    // the snapshot shows that its file wasn't written either.
    ASSERT_TRUE(CloseWithoutPrompt(window));
    EXPECT_EQ(Snapshot(fPath), before);

    window = OpenMeeting();
    ShowPeopleTab(window);
    EXPECT_TRUE(Listed(window).empty());
}

TEST_F(PeopleListViewTest, AttendeesAndLocationKeptBesideTheEntryAreShownAndASaveLeavesTheirBytes)
{
    const std::string location = "Room <b>4</b> & Annex,\n12 Long Street";
    const std::string path = Imported(
        location, ";CN=Ana Lima;PARTSTAT=ACCEPTED:mailto:ana@example.com\n;RSVP=TRUE:mailto:bob@example.com");
    const std::optional<std::string> locationBytes = Attr(path, EntryStore::kLocation);
    const std::optional<std::string> attendeeBytes = Attr(path, EntryStore::kAttendees);
    // Both must be there at the start. Otherwise the comparisons after the save could pass with
    // nothing on either side.
    ASSERT_TRUE(locationBytes && attendeeBytes);
    std::string cy = Person("cy", kPerson, "Cy Cooper");

    AppointmentWindow* window = Open(new AppointmentWindow(new Appointment(RefFor(path))));
    // As text, cut short to the room the line has, whole in its tool tip.
    EXPECT_TRUE(fTester.IsShown(View(window, "location")));
    const std::string shown = Shown(window, "location").Std();
    // "Room <b>" is eight characters long. The text may be cut at a point that depends on the room
    // it has, so only this beginning is compared, while the tool tip must hold it all with the
    // line break turned into a space.
    ASSERT_GT(shown.size(), 8u);
    EXPECT_EQ(shown.substr(0, 8), "Room <b>");
    EXPECT_EQ(shown.find('\n'), std::string::npos);
    EXPECT_TRUE(fTester.ShowsTextWhole(View(window, "location")));
    EXPECT_EQ(fTester.ToolTip(View(window, "location")), "Room <b>4</b> & Annex, 12 Long Street");
    // An edit to the summary gives the window something to save; dropping a person alone would let
    // it close without asking.
    ASSERT_TRUE(fTester.TypeText(View(window, "summary"), " again"));

    // A dropped person follows the attendees, and only dropped people have files.
    BView* list = ShowPeopleTab(window);
    ASSERT_TRUE(Drop(list, { cy }));
    ASSERT_TRUE(fTester.WaitFor([&] { return Listed(window).size() == 3; }));
    EXPECT_EQ(Listed(window), (std::vector<BString> { "Ana Lima", "bob@example.com", "Cy Cooper" }));
    EXPECT_EQ(Files(window), (std::vector<std::string> { cy }));

    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(Attr(path, "APPOINTMENT:summary"), TypedText("Review again"));
    EXPECT_EQ(Attr(path, EntryStore::kLocation), locationBytes);
    EXPECT_EQ(Attr(path, EntryStore::kAttendees), attendeeBytes);
}

TEST_F(PeopleListViewTest, AttendeeShowsItsNameElseItsAddressAndALineThatIsNoneIsLeftOut)
{
    // A null name stands for a line that must vanish: an empty one, a quote inside an unquoted
    // value or left open, a parameter with an empty name, a space in its name or no equals sign, a
    // missing colon, or nothing after the colon.
    struct Row {
        const char* line;
        const char* shown; // null: left out
    };
    // The first colon outside quotes ends the parameters, so the ones quoted in DELEGATED-FROM
    // don't count and ";x=1" after the address belongs to the address. CN is matched as a whole
    // name in any letter case, which rules out X-CN. Quotes around a name are dropped and its
    // comma kept, and an empty name gives way to the address without its mailto.
    const std::vector<Row> rows {
        { ";CN=Ana Lima:mailto:ana@example.com", "Ana Lima" },
        { ";CN=\"Lima, Ana\";ROLE=CHAIR:mailto:ana@example.com", "Lima, Ana" },
        { ";CN=\"<b>Eve</b> &amp;\":mailto:eve@example.com", "<b>Eve</b> &amp;" },
        { ";CN=\"\":mailto:fay@example.com", "fay@example.com" },
        // Line breaks, as RFC 6868 writes them, and control characters show as spaces on the one line.
        { ";CN=\"Gil^n^nGomez\":mailto:gil@example.com", "Gil Gomez" },
        { ";CN=Hal\tHill\x1b:mailto:hal@example.com", "Hal Hill " },
        { ":MAILTO:bob@example.com", "bob@example.com" },
        { ":urn:uuid:5f0c", "urn:uuid:5f0c" },
        { ";PARTSTAT=DECLINED:mailto:cy@example.com\r", "cy@example.com" },
        { ";CN=\"Ivy ^'Ives^' ^^2\":mailto:ivy@example.com", "Ivy \"Ives\" ^2" },
        { ";DELEGATED-FROM=\"mailto:a@example.com\",\"mailto:b@example.com\";cn=Jo:mailto:jo@example.com", "Jo" },
        { ";X-CN=Not Kim;CN=Kim:mailto:kim@example.com", "Kim" },
        { ";CN=Li:mailto:li@example.com;x=1", "Li" },
        { "", nullptr },
        { ";CN=Ma\"x:mailto:max@example.com", nullptr },
        { ";=Ned:mailto:ned@example.com", nullptr },
        { ";C N=Oz:mailto:oz@example.com", nullptr },
        { ";CN:mailto:pat@example.com", nullptr },
        { "no line at all", nullptr },
        { ";CN=Dee Dawson", nullptr },
        { ";CN=\"unclosed:mailto:dee@example.com", nullptr },
        { ":", nullptr },
    };
    std::string attendees;
    std::vector<BString> expected;
    // All lines go into one entry, so a bad line must not disturb those around it. Lines left out
    // add nothing to the expected names, and one wrongly listed would shift the rest.
    for (const Row& row : rows) {
        attendees += std::string(row.line) + "\n";
        if (row.shown != nullptr)
            expected.push_back(row.shown);
    }
    const std::string path = Imported("", attendees);

    AppointmentWindow* window = Open(new AppointmentWindow(new Appointment(RefFor(path))));
    // The imported entry was given an empty location, and then the field for it isn't shown at
    // all.
    EXPECT_FALSE(fTester.IsShown(View(window, "location")));
    ShowPeopleTab(window);
    EXPECT_EQ(Listed(window), expected);
}

} // namespace
