/*
 * Checks how the alarms of tasks and appointments are stored in an extended attribute and merged
 * with changes made to the file meanwhile. The kKinds table hides the two classes behind functions
 * on PimEntry, so the same steps run for both. SavedNew writes a new entry and returns its path,
 * Loaded reads the alarms back through a fresh object, and the attribute itself is looked at
 * directly to see what is really on disk.
 */
#include "entries/Appointment.h"
#include "entries/Task.h"
#include "tests/lib/entries/EntryFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/xattr.h>

namespace {

// Both kinds keep their alarms the same way; each case runs over both.
struct Kind {
    // Serves as the trace label that tells which kind a failure belongs to.
    const char* folder;
    const char* attribute;
    // A null ref makes a new entry; otherwise the entry is loaded from the file the ref names.
    std::function<std::unique_ptr<PimEntry>(const entry_ref*)> make;
    // This and the two setters cast the entry down without a check, so they must be given an entry
    // that the same Kind made.
    std::function<std::optional<BString>(PimEntry*)> get;
    // nullopt and an empty string are different values here: the first stores no attribute, the
    // second stores an empty one.
    std::function<void(PimEntry*, const std::optional<BString>&)> set;
    std::function<void(PimEntry*, const BString&)> setSummary;
};

const Kind kKinds[] = {
    { "Tasks", "user.TASK:alarms",
        [](const entry_ref* ref) -> std::unique_ptr<PimEntry> {
            return ref ? std::make_unique<Task>(*ref) : std::make_unique<Task>();
        },
        [](PimEntry* e) { return static_cast<Task*>(e)->GetAlarms(); },
        [](PimEntry* e, const std::optional<BString>& a) { static_cast<Task*>(e)->SetAlarms(a); },
        [](PimEntry* e, const BString& s) { static_cast<Task*>(e)->SetSummary(s); } },
    { "Appointments", "user.APPOINTMENT:alarms",
        [](const entry_ref* ref) -> std::unique_ptr<PimEntry> {
            return ref ? std::make_unique<Appointment>(*ref) : std::make_unique<Appointment>();
        },
        [](PimEntry* e) { return static_cast<Appointment*>(e)->GetAlarms(); },
        [](PimEntry* e, const std::optional<BString>& a) { static_cast<Appointment*>(e)->SetAlarms(a); },
        [](PimEntry* e, const BString& s) { static_cast<Appointment*>(e)->SetSummary(s); } },
};

class AlarmAttributeTest : public EntryFixture {
protected:
    std::string SavedNew(const Kind& kind, const std::optional<BString>& alarms)
    {
        std::unique_ptr<PimEntry> entry = kind.make(nullptr);
        kind.set(entry.get(), alarms);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(entry->Save());
        return entry->GetSavePath().Std();
    }

    static std::optional<BString> Loaded(const Kind& kind, const std::string& path)
    {
        entry_ref ref = RefFor(path);
        return kind.get(kind.make(&ref).get());
    }
};

} // namespace

TEST_F(AlarmAttributeTest, NoneOffAndTriggersAreThreeStoredStates)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.folder);
        std::string none = SavedNew(kind, std::nullopt);
        std::string off = SavedNew(kind, BString(""));
        std::string some = SavedNew(kind, BString("-PT15M,20270105T090000Z"));

        EXPECT_EQ(GetXattr(none, kind.attribute), std::nullopt) << "an entry without alarms carries none";
        // Alarms turned off leave an attribute with a type and an empty text, which is how they
        // differ from an entry that has no alarms attribute.
        EXPECT_EQ(GetXattr(off, kind.attribute), TypedText(""));
        EXPECT_EQ(GetXattr(some, kind.attribute), TypedText("-PT15M,20270105T090000Z"));

        EXPECT_EQ(Loaded(kind, none), std::nullopt);
        EXPECT_EQ(Loaded(kind, off), BString(""));
        EXPECT_EQ(Loaded(kind, some), BString("-PT15M,20270105T090000Z"));
    }
}

TEST_F(AlarmAttributeTest, BackToTheDefaultRemovesTheAttribute)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.folder);
        std::string path = SavedNew(kind, BString("-P1D"));
        entry_ref ref = RefFor(path);
        std::unique_ptr<PimEntry> entry = kind.make(&ref);
        // Setting the value that was just loaded must leave the entry unmodified, so the later
        // mark can come only from the change to nullopt.
        kind.set(entry.get(), BString("-P1D"));
        EXPECT_FALSE(entry->IsModified()) << "the same alarms are no change";
        kind.set(entry.get(), std::nullopt);
        EXPECT_TRUE(entry->IsModified());
        ASSERT_TRUE(entry->Save());
        EXPECT_EQ(GetXattr(path, kind.attribute), std::nullopt);
    }
}

TEST_F(AlarmAttributeTest, AlarmsAnotherProgramSetMeanwhileAreKept)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.folder);
        std::string path = SavedNew(kind, std::nullopt);
        entry_ref ref = RefFor(path);
        // The entry has to be loaded before the attribute is set below, so that it still believes
        // there are no alarms when it saves.
        std::unique_ptr<PimEntry> entry = kind.make(&ref);
        // A script sets them while the entry is open; the record saves a change of its own.
        ASSERT_TRUE(SetXattr(path, kind.attribute, TypedText("-PT5M")));
        kind.setSummary(entry.get(), "Changed");
        ASSERT_TRUE(entry->Save());
        EXPECT_EQ(GetXattr(path, kind.attribute), TypedText("-PT5M"));

        // Both changed them to different values: a conflict, nothing written.
        ASSERT_TRUE(SetXattr(path, kind.attribute, TypedText("-PT10M")));
        // The file now says -PT10M and the entry wants an empty value, while the entry last knew
        // neither of them. Saving could only lose one side, so it fails and the file keeps what it
        // had.
        kind.set(entry.get(), BString(""));
        EXPECT_FALSE(entry->Save());
        EXPECT_EQ(entry->GetLastError(), B_MISMATCHED_VALUES);
        EXPECT_EQ(GetXattr(path, kind.attribute), TypedText("-PT10M"));
    }
}
