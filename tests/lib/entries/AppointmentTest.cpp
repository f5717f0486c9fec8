/*
 * Checks what an Appointment writes to the extended attributes of its file and what it reads back
 * from them. Tests either save a new record and look at the raw attributes, or prepare a file by
 * hand and load it. They cover default times, the removal of times without a start, attributes of
 * other programs, failed saves and the width in which a time is stored. The path of a new record
 * must be taken from its id after Save, because saving can change the id.
 */
#include "entries/Appointment.h"
#include "tests/lib/entries/EntryFixture.h"
#include "tests/support/EntryFiles.h"

#include <gtest/gtest.h>
#include <kernel/testing/ClockSetting.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

class AppointmentTest : public EntryFixture {
protected:
    std::string AppointmentPath(const BString& id) const { return PathIn("Appointments", id); }

    // Gives a file without content in the appointments folder; tests that need attributes add them
    // before loading it.
    std::string EmptyFile(const std::string& name) { return WriteEntryFile(fFolder / ("Appointments/" + name), ""); }
};

TEST_F(AppointmentTest, NewAppointmentSavedWithoutSettersStartsNowForAnHour)
{
    // The last minute of 2037: the hour still ends within what 32 bits hold.
    ClockSetting now(2145916740);
    // The clock has to be set before this line, since the constructor takes both the start and the
    // id from the current time.
    Appointment appointment;
    EXPECT_EQ(appointment.GetStart(), 2145916740);
    // The end is 2145920340, still below the 32-bit limit of 2147483647, so both times are stored
    // in 4 bytes.
    EXPECT_EQ(appointment.GetEnd(), 2145916740 + 3600);
    EXPECT_EQ(appointment.GetId(), "2145916740");
    // Default times do not count as a change, yet the save below still writes the file.
    EXPECT_FALSE(appointment.IsModified());

    ASSERT_TRUE(appointment.Save());
    std::string path = AppointmentPath(appointment.GetId());
    EXPECT_EQ(SizeOf(path), 0);
    // Empty texts get an attribute as well, while alarms that were never set get none.
    EXPECT_EQ(ListXattrs(path),
        (std::vector<std::string> { "user.APPOINTMENT:category", "user.APPOINTMENT:description", "user.APPOINTMENT:end",
            "user.APPOINTMENT:start", "user.APPOINTMENT:summary", "user.mime_type" }));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:start"),
        TypedNumber<int32>("TIME", static_cast<int32>(appointment.GetStart())));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:end"),
        TypedNumber<int32>("TIME", static_cast<int32>(appointment.GetStart() + 3600)));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:summary"), TypedText(""));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:description"), TypedText(""));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:category"), TypedText(""));
    EXPECT_EQ(GetXattr(path, "user.mime_type"), "text/appointment");
    // An empty category is not added to the registry.
    EXPECT_TRUE(fRegistry.GetCategories().empty());
}

TEST_F(AppointmentTest, GetfattrShowsTheAppointmentFile)
{
    // The times are compared as text below, and their bytes would stand in the opposite order on a
    // big-endian host.
    if (std::endian::native != std::endian::little)
        GTEST_SKIP() << "the expected bytes are those of a little-endian host";
    if (!HaveGetfattr())
        GTEST_SKIP() << "getfattr is not installed (scripts/install-deps installs attr)";
    Appointment appointment;
    // Chosen so that the stored bytes are printable: 0x41424344 lies in memory as 44 43 42 41,
    // which reads DCBA. The end is one higher and reads ECBA.
    appointment.SetStart(0x41424344);
    appointment.SetEnd(0x41424345);
    appointment.SetSummary("Dentist");
    appointment.SetDescription("Bring the card");
    appointment.SetCategory("Health");
    ASSERT_TRUE(appointment.Save());
    EXPECT_EQ(fRegistry.GetCategories(), std::vector<BString> { "Health" });

    // getfattr's text form drops one trailing NUL.
    auto lines = GetfattrLines(AppointmentPath(appointment.GetId()));
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(Lines(*lines),
        Lines({
            "user.APPOINTMENT:category=\"CSTRHealth\"",
            "user.APPOINTMENT:description=\"CSTRBring the card\"",
            "user.APPOINTMENT:end=\"TIMEECBA\"",
            "user.APPOINTMENT:start=\"TIMEDCBA\"",
            "user.APPOINTMENT:summary=\"CSTRDentist\"",
            "user.mime_type=\"text/appointment\"",
        }));
}

TEST_F(AppointmentTest, TheStartAloneDecidesWhetherTimesAreStored)
{
    struct Row {
        const char* what;
        time_t start;
        time_t end;
    };
    // An end before its start is stored as it is, neither refused nor corrected.
    const Row rows[] = {
        { "no start, an end", 0, 1766365200 },
        { "a start, no end", 1766361600, 0 },
        { "a start and an end", 1766361600, 1766365200 },
        { "an end before the start", 1766361600, 1766358000 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Appointment appointment;
        // This first save stores the default start and end. The row without a start therefore
        // shows that a later save removes existing times, not merely that it writes none.
        ASSERT_TRUE(appointment.Save());
        std::string path = AppointmentPath(appointment.GetId());

        appointment.SetStart(row.start);
        appointment.SetEnd(row.end);
        ASSERT_TRUE(appointment.Save());
        // Without a start the end goes too, even though this row sets one.
        if (row.start == 0) {
            EXPECT_FALSE(GetXattr(path, "user.APPOINTMENT:start").has_value());
            EXPECT_FALSE(GetXattr(path, "user.APPOINTMENT:end").has_value());
        } else {
            EXPECT_EQ(
                GetXattr(path, "user.APPOINTMENT:start"), TypedNumber<int32>("TIME", static_cast<int32>(row.start)));
            EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:end"), TypedNumber<int32>("TIME", static_cast<int32>(row.end)));
        }
        // Ids come from the clock, so the next row may well get the same one; removing the file
        // leaves that name free.
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

TEST_F(AppointmentTest, EachTextLoadsFromItsOwnAttributeAndSavesBackToIt)
{
    std::string path = EmptyFile("Dentist");
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:summary", TypedText("Dentist")));
    // This value has no closing NUL, and the whole text must still be loaded.
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:description", "CSTRBring the card")); // as setfattr writes it
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:category", TypedText("Health")));

    Appointment appointment(RefFor(path));
    EXPECT_EQ(appointment.GetSummary(), "Dentist");
    EXPECT_EQ(appointment.GetDescription(), "Bring the card");
    EXPECT_EQ(appointment.GetCategory(), "Health");
    EXPECT_FALSE(appointment.IsModified());

    // The other two texts are left alone, so a mix-up between attributes would show in one of the
    // three checks after the save.
    appointment.SetDescription("Bring the card and the letter");
    ASSERT_TRUE(appointment.Save());
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:summary"), TypedText("Dentist"));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:description"), TypedText("Bring the card and the letter"));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:category"), TypedText("Health"));
    // The category came from the file and not from a setter, and it is registered all the same.
    EXPECT_EQ(fRegistry.GetCategories(), std::vector<BString> { "Health" });
}

TEST_F(AppointmentTest, LoadedEndWithoutStartIsRemovedByTheNextSave)
{
    std::string path = EmptyFile("Dentist");
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:end", TypedNumber<int32>("TIME", 1766365200)));
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:summary", TypedText("Dentist")));

    Appointment appointment(RefFor(path));
    EXPECT_EQ(appointment.GetId(), "Dentist");
    EXPECT_EQ(appointment.GetStart(), 0);
    EXPECT_EQ(appointment.GetEnd(), 1766365200);
    EXPECT_EQ(appointment.GetSummary(), "Dentist");
    // Loading marks nothing as modified, even with an end that the next save will drop.
    EXPECT_FALSE(appointment.IsModified());

    // A save does its work on an unmodified record as well: here it removes the lone end and adds
    // the MIME type.
    ASSERT_TRUE(appointment.Save());
    EXPECT_FALSE(GetXattr(path, "user.APPOINTMENT:start").has_value());
    EXPECT_FALSE(GetXattr(path, "user.APPOINTMENT:end").has_value());
    EXPECT_EQ(GetXattr(path, "user.mime_type"), "text/appointment");
    EXPECT_EQ(Files("Appointments"), std::vector<std::string> { "Dentist" });
}

TEST_F(AppointmentTest, LoadedFileWithoutTimesHasNoDefaultHour)
{
    std::string path = EmptyFile("bare");
    // A record loaded from a file gets zero for times that are absent, unlike a new one, which
    // starts now and lasts an hour.
    Appointment appointment(RefFor(path));
    EXPECT_EQ(appointment.GetStart(), 0);
    EXPECT_EQ(appointment.GetEnd(), 0);
    EXPECT_EQ(appointment.GetSummary(), "");
    EXPECT_EQ(appointment.GetId(), "bare");

    // Loading a file that does not exist leaves an empty id. Saving such a record has to fail and
    // must not create the file.
    Appointment missing(RefFor(fFolder / "Appointments/missing"));
    EXPECT_EQ(missing.GetId(), "");
    EXPECT_EQ(missing.GetStart(), 0);
    EXPECT_EQ(missing.GetEnd(), 0);
    missing.SetSummary("x");
    EXPECT_FALSE(missing.Save());
    EXPECT_EQ(Files("Appointments"), std::vector<std::string> { "bare" });
}

TEST_F(AppointmentTest, OtherProgramsAttributesAndIconsSurviveSaves)
{
    std::string path = EmptyFile("Meeting");
    const std::string largeIcon = "ICON" + std::string(1024, '\x11');
    const std::string miniIcon = "MICN" + std::string(256, '\x22');
    ASSERT_TRUE(SetXattr(path, "user.BEOS:L:STD_ICON", largeIcon));
    ASSERT_TRUE(SetXattr(path, "user.BEOS:M:STD_ICON", miniIcon));
    // This name shares the prefix of the record's own attributes but ends in "alarm", not
    // "alarms". It must survive, so a save may not clear attributes by prefix.
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:alarm", "TIME\x01\x02\x03\x04"));
    ASSERT_TRUE(SetXattr(path, "user.xdg.tags", "work,weekly"));

    Appointment appointment(RefFor(path));
    appointment.SetSummary("Weekly");
    appointment.SetStart(1766361600);
    ASSERT_TRUE(appointment.Save());
    // Saving without a start deletes the two times, so the foreign attributes are tested against a
    // save that removes attributes as well as one that writes them.
    appointment.SetStart(0);
    ASSERT_TRUE(appointment.Save());

    EXPECT_EQ(GetXattr(path, "user.BEOS:L:STD_ICON"), largeIcon);
    EXPECT_EQ(GetXattr(path, "user.BEOS:M:STD_ICON"), miniIcon);
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:alarm"), "TIME\x01\x02\x03\x04");
    EXPECT_EQ(GetXattr(path, "user.xdg.tags"), "work,weekly");
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:summary"), TypedText("Weekly"));
}

TEST_F(AppointmentTest, TwoAppointmentsMadeInOneSecondGetTwoFiles)
{
    std::unique_ptr<Appointment> first;
    std::unique_ptr<Appointment> second;
    // The id is the second in which the record was made. The clock may tick between the two
    // constructors, so the pair is made again, up to five times, until both ids agree.
    for (int attempt = 0; attempt < 5; attempt++) {
        first = std::make_unique<Appointment>();
        second = std::make_unique<Appointment>();
        if (first->GetId() == second->GetId())
            break;
    }
    ASSERT_EQ(first->GetId(), second->GetId()) << "could not make two appointments within one second";
    first->SetSummary("first");
    second->SetSummary("second");
    ASSERT_TRUE(first->Save());
    ASSERT_TRUE(second->Save());
    // The second save finds the name taken and must end up with another id instead of writing over
    // the first file. The paths below use the ids as they are after saving.
    ASSERT_NE(first->GetId(), second->GetId());
    EXPECT_EQ(Files("Appointments").size(), 2u);
    EXPECT_EQ(GetXattr(AppointmentPath(first->GetId()), "user.APPOINTMENT:summary"), TypedText("first"));
    EXPECT_EQ(GetXattr(AppointmentPath(second->GetId()), "user.APPOINTMENT:summary"), TypedText("second"));
}

TEST_F(AppointmentTest, FailedSavesKeepTheRecordModified)
{
    Appointment fresh;
    fresh.SetCategory("Work");
    // 1 << 40 is 1099511627776 seconds, well beyond 253402300799, the last second of the year 9999
    // in UTC.
    fresh.SetStart(time_t(1) << 40);
    EXPECT_FALSE(fresh.Save()) << "a start past the year 9999 cannot be stored";
    EXPECT_TRUE(fresh.IsModified());
    EXPECT_TRUE(Files("Appointments").empty());

    // A file the kernel refuses to change (root on ext4 only), and a value past its 64 KiB for one
    // attribute (any file system): nothing of the save stays.
    for (bool immutable : { true, false }) {
        SCOPED_TRACE(immutable ? "immutable file" : "value too large");
        std::string path = EmptyFile(immutable ? "Meeting" : "Lunch");
        // Where the file cannot be made immutable this round is passed over with a note, and the
        // round with the large value still runs.
        if (immutable && !SetImmutable(path, true)) {
            std::cout << "[ STEP ] immutable file: cannot make a file immutable here (needs root on ext4)\n";
            continue;
        }
        Appointment loaded(RefFor(path));
        loaded.SetSummary("changed");
        loaded.SetCategory("Work");
        // 70000 bytes exceed the 65536 that one attribute may hold. The summary and the category
        // would fit on their own, so this one value has to make the whole save fail.
        if (!immutable)
            loaded.SetDescription(std::string(70000, 'x'));
        EXPECT_FALSE(loaded.Save());
        EXPECT_TRUE(loaded.IsModified());
        // Even the changes that could have been stored must be gone again, so that a failed save
        // leaves no half-written appointment.
        EXPECT_TRUE(ListXattrs(path).empty());
        // The category may be registered only once the save has succeeded.
        EXPECT_TRUE(fRegistry.GetCategories().empty());
    }
}

TEST_F(AppointmentTest, SettersMarkModifiedOnlyOnChange)
{
    // The start and end of this one record are given to the record of each row, so the rows begin
    // with the same times even if the clock moves on.
    Appointment probe;
    const time_t start = probe.GetStart();
    const time_t end = probe.GetEnd();
    struct Row {
        const char* what;
        std::function<void(Appointment&)> set;
        bool changes;
    };
    // The "same" rows set what a new record already holds: its own times, or an empty text. The
    // other end is 1800 seconds after the start, where the default is 3600.
    const Row rows[] = {
        { "same start", [&](Appointment& a) { a.SetStart(a.GetStart()); }, false },
        { "other start", [&](Appointment& a) { a.SetStart(0); }, true },
        { "same end", [&](Appointment& a) { a.SetEnd(a.GetEnd()); }, false },
        { "other end", [&](Appointment& a) { a.SetEnd(a.GetStart() + 1800); }, true },
        { "same summary", [](Appointment& a) { a.SetSummary(""); }, false },
        { "other summary", [](Appointment& a) { a.SetSummary("Dentist"); }, true },
        { "same description", [](Appointment& a) { a.SetDescription(""); }, false },
        { "other description", [](Appointment& a) { a.SetDescription("x"); }, true },
        { "same category", [](Appointment& a) { a.SetCategory(""); }, false },
        { "other category", [](Appointment& a) { a.SetCategory("Health"); }, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Appointment appointment;
        appointment.SetStart(start);
        appointment.SetEnd(end);
        // Setting the times above may itself have marked the record, so the mark is cleared just
        // before the setter under test runs.
        appointment.SetModified(false);
        row.set(appointment);
        EXPECT_EQ(appointment.IsModified(), row.changes);
    }
}

} // namespace

namespace {

// The bytes a TIME attribute holds for a moment: 4 while it fits 32 bits, 8 beyond.
std::string StoredTime(time_t when)
{
    // Both bounds belong to the short form: 2147483647 takes 4 bytes, 2147483648 takes 8.
    if (when >= INT32_MIN && when <= INT32_MAX)
        return TypedNumber<int32>("TIME", static_cast<int32>(when));
    return TypedNumber<int64>("TIME", static_cast<int64>(when));
}

TEST_F(AppointmentTest, TimesTakeFourBytesWhileTheyFitThirtyTwoBitsAndEightBeyond)
{
    struct Row {
        const char* what;
        time_t start;
        size_t width; // of the start's data
    };
    // The rows lie on both sides of the two 32-bit limits. In the last one the end, an hour later,
    // is 253402300799, the final second of the year 9999.
    const Row rows[] = {
        { "2030", 1903860000, 4 },
        { "2040", 2219479200LL, 8 },
        { "the last second of 32 bits", 2147483647, 4 },
        { "the second after it", 2147483648LL, 8 },
        { "the first second of 32 bits", -2147483647LL - 1, 4 },
        { "the second before it, in 1901", -2147483649LL, 8 },
        { "1900", -2208988800LL, 8 },
        { "year 1", -62135596800LL, 8 },
        { "the last hour of 9999", 253402297199LL, 8 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Appointment made;
        made.SetStart(row.start);
        made.SetEnd(row.start + 3600);
        ASSERT_TRUE(made.Save());
        const std::string path = AppointmentPath(made.GetId());
        const std::optional<std::string> start = GetXattr(path, "user.APPOINTMENT:start");
        ASSERT_TRUE(start.has_value());
        // The 4 is the type code TIME that stands in front of the number.
        EXPECT_EQ(start->size(), 4 + row.width);
        EXPECT_EQ(start, StoredTime(row.start));
        // The end chooses its width apart from the start. For a start of 2147483647 the end is
        // 2147487247 and takes 8 bytes; for a start of -2147483649 it is the other way round, as
        // the end is back within 32 bits.
        EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:end"), StoredTime(row.start + 3600));

        // Read back, and saved again with another change: the times keep their bytes.
        Appointment loaded(RefFor(path));
        EXPECT_EQ(loaded.GetStart(), row.start);
        EXPECT_EQ(loaded.GetEnd(), row.start + 3600);
        loaded.SetSummary("again");
        ASSERT_TRUE(loaded.Save());
        EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:start"), StoredTime(row.start));
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

TEST_F(AppointmentTest, AnUntouchedTimeKeepsItsStoredWidthAndAChangedOneTakesItsOwn)
{
    // Another program wrote the start in 8 bytes though it fits 32.
    const std::string path = EmptyFile("Wide");
    // 1903860000 would fit 4 bytes, so the width alone tells whether a save has rewritten the
    // value.
    const std::string wideStart = TypedNumber<int64>("TIME", 1903860000);
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:start", wideStart));
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:end", TypedNumber<int32>("TIME", 1903863600)));
    {
        Appointment loaded(RefFor(path));
        EXPECT_EQ(loaded.GetStart(), 1903860000);
        loaded.SetSummary("renamed");
        // Setting the same moment is no change, so the save must leave the 8 bytes as they are
        // instead of shortening them to 4.
        loaded.SetStart(1903860000);
        ASSERT_TRUE(loaded.Save());
        EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:start"), wideStart);
        EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:end"), TypedNumber<int32>("TIME", 1903863600));

        // Moved past 2038 it needs 8 bytes; moved back, 4 are enough again.
        loaded.SetStart(2219479200LL);
        loaded.SetEnd(2219482800LL);
        ASSERT_TRUE(loaded.Save());
        EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:start"), TypedNumber<int64>("TIME", 2219479200LL));
        EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:end"), TypedNumber<int64>("TIME", 2219482800LL));
        // Both times really change here, so each is written anew in the width its value needs,
        // whatever width it had before.
        loaded.SetStart(1903870000);
        loaded.SetEnd(1903873600);
        ASSERT_TRUE(loaded.Save());
        EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:start"), TypedNumber<int32>("TIME", 1903870000));
        EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:end"), TypedNumber<int32>("TIME", 1903873600));
    }

    // Another program rewrites the same moment in the other width meanwhile: no conflict, its bytes stay.
    Appointment loaded(RefFor(path));
    // The record was loaded while the start was stored in 4 bytes. The file now differs in its
    // bytes but not in the moment, and times are compared by the moment, so this is not taken for
    // a change made by another program.
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:start", TypedNumber<int64>("TIME", 1903870000)));
    loaded.SetStart(1903870000);
    // Gives the save something to write, so the start keeps its 8 bytes through a real save.
    loaded.SetDescription("more");
    ASSERT_TRUE(loaded.Save());
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:start"), TypedNumber<int64>("TIME", 1903870000));
}

} // namespace
