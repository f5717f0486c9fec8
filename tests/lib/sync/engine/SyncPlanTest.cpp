/*
 * Builds sync plans from made-up entries and server changes and checks which uploads, downloads
 * and deletions come out; no server and no file takes part. Each plan is computed by its
 * constructor from the collection, the entries here, what the server reported, the ETags known
 * from the last sync by href, and the ETags of items that could not be stored. The cases then read
 * its lists, in which entries are named by their index in the vector passed in.
 */
#include "sync/engine/SyncPlan.h"

#include <gtest/gtest.h>

namespace {

using Fetch = SyncPlan::Fetch;

const std::string kCollection = "/alice/tasks/";

// An entry as the last sync left it: UID, content hash now, href, ETag, and content hash at that
// sync. The plan sees an edit here only as a difference between the two hashes, "new-hash" against
// "hash".
SyncPlan::Entry Synced(const std::string& name, const std::string& etag, bool changedHere)
{
    return { name, changedHere ? "new-hash" : "hash", kCollection + name + ".ics", etag, "hash" };
}

// With complete false, an href that is not mentioned has not changed; with complete true the list
// is the whole collection, so an href missing from it is gone. That is why an empty Changed({})
// stands for a server where nothing happened.
SyncChanges Changed(std::vector<ResourceState> changed, std::vector<std::string> removed = {}, bool complete = false)
{
    SyncChanges changes;
    changes.changed = std::move(changed);
    changes.removed = std::move(removed);
    changes.complete = complete;
    return changes;
}

// One entry of the last sync, each way the two sides may have moved since.
TEST(SyncPlan, EachPairOfChangesComesToItsAction)
{
    const std::string href = kCollection + "a.ics";
    enum class Action { kNothing, kUpload, kRevive, kUpdate, kConflict, kDeleteHere };
    const struct {
        const char* name;
        bool changedHere;
        SyncChanges changes;
        Action expected;
    } cases[] = {
        { "neither", false, Changed({}), Action::kNothing },
        { "here only", true, Changed({}), Action::kUpload },
        { "there only", false, Changed({ { href, "\"2\"" } }), Action::kUpdate },
        { "both", true, Changed({ { href, "\"2\"" } }), Action::kConflict },
        { "deleted there", false, Changed({}, { href }), Action::kDeleteHere },
        { "deleted there, changed here", true, Changed({}, { href }), Action::kRevive },
        { "listed again unchanged (no token)", false, Changed({ { href, "\"1\"" } }, {}, true), Action::kNothing },
        { "our own upload reported back", true, Changed({ { href, "\"1\"" } }), Action::kUpload },
        { "missing from a whole listing", false, Changed({ { kCollection + "b.ics", "\"1\"" } }, {}, true),
            Action::kDeleteHere },
    };
    // Every row starts from the same past, a.ics synced at ETag "1", and the plan's lists are
    // boiled down to one action. Later checks override earlier ones, so a row that yields both a
    // download and a deletion here counts as the deletion.
    for (const auto& c : cases) {
        SyncPlan plan(kCollection, { Synced("a", "\"1\"", c.changedHere) }, c.changes, { { href, "\"1\"" } }, {});
        Action got = Action::kNothing;
        if (!plan.uploads.empty())
            got = plan.uploads[0].revived ? Action::kRevive : Action::kUpload;
        // The href has to be compared because the row with a whole listing also names b.ics, which
        // is new here and is downloaded as well; only a download of a.ics says anything about the
        // entry under test.
        if (!plan.downloads.empty() && plan.downloads[0].href == href)
            got = plan.downloads[0].why == Fetch::kConflict ? Action::kConflict : Action::kUpdate;
        if (!plan.localDeletes.empty())
            got = Action::kDeleteHere;
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.expected)) << c.name;
        EXPECT_TRUE(plan.remoteDeletes.empty()) << c.name;
        if (got == Action::kUpload) {
            EXPECT_EQ(plan.uploads[0].ifMatch, "\"1\"") << c.name << ": only over the version it last saw";
        }
        // A revived item no longer exists on the server, so there is no version to match and the
        // upload must create it.
        if (got == Action::kRevive) {
            EXPECT_EQ(plan.uploads[0].ifMatch, "") << c.name << ": as a new item";
        }
    }
}

TEST(SyncPlan, AnItemWithoutAnEntryIsDeletedThereOnlyWhenUnchanged)
{
    const std::string href = kCollection + "gone.ics";
    // Deleted here; unchanged there.
    SyncPlan unchanged(kCollection, {}, Changed({}), { { href, "\"1\"" } }, {});
    // The deletion carries the ETag of the last sync, the version that the user saw when deleting.
    ASSERT_EQ(unchanged.remoteDeletes.size(), 1u);
    EXPECT_EQ(unchanged.remoteDeletes[0].etag, "\"1\"");
    // Deleted here; changed there: it comes back.
    SyncPlan changed(kCollection, {}, Changed({ { href, "\"2\"" } }), { { href, "\"1\"" } }, {});
    EXPECT_TRUE(changed.remoteDeletes.empty());
    ASSERT_EQ(changed.downloads.size(), 1u);
    EXPECT_EQ(changed.downloads[0].why, Fetch::kRestore);
    // Deleted on both sides: nothing left to do.
    SyncPlan both(kCollection, {}, Changed({}, { href }), { { href, "\"1\"" } }, {});
    EXPECT_TRUE(both.remoteDeletes.empty());
    EXPECT_TRUE(both.downloads.empty());
}

TEST(SyncPlan, NewOnEitherSideGoesToTheOther)
{
    // No href, no ETag and no hash of a last sync: the entry has never been on a server.
    SyncPlan::Entry fresh { "new-uid", "hash", "", "", "" };
    SyncPlan plan(kCollection, { fresh }, Changed({ { kCollection + "theirs.ics", "\"7\"" } }), {}, {});
    ASSERT_EQ(plan.uploads.size(), 1u);
    EXPECT_EQ(plan.uploads[0].href, "") << "at the href of its UID";
    EXPECT_EQ(plan.uploads[0].ifMatch, "") << "If-None-Match";
    ASSERT_EQ(plan.downloads.size(), 1u);
    EXPECT_EQ(plan.downloads[0].why, Fetch::kNew);
}

TEST(SyncPlan, ACopiedEntryGetsAUidOfItsOwnAndTheOriginalKeepsItsItem)
{
    SyncPlan::Entry original = Synced("a", "\"1\"", false);
    SyncPlan::Entry copy = original;
    // Both entries claim the same href and the first in the vector keeps it. Index 1 is the copy,
    // so it is renewed and uploaded without an href, while index 0 counts as unchanged and its
    // item is not deleted.
    SyncPlan plan(kCollection, { original, copy }, Changed({}), { { original.href, "\"1\"" } }, {});
    ASSERT_EQ(plan.renewed, std::vector<size_t> { 1 });
    ASSERT_EQ(plan.uploads.size(), 1u);
    EXPECT_EQ(plan.uploads[0].entry, 1u);
    EXPECT_EQ(plan.uploads[0].href, "");
    EXPECT_TRUE(plan.remoteDeletes.empty());
    EXPECT_EQ(plan.unchanged, 1u);
}

TEST(SyncPlan, AnItemThatCouldNotBeStoredIsNotFetchedAgainUntilItChanges)
{
    const std::string href = kCollection + "journal.ics";
    // The last argument remembers that journal.ics could not be stored at ETag "1". The same ETag
    // in a whole listing causes no download, and "2" makes the item worth another try.
    SyncPlan same(kCollection, {}, Changed({ { href, "\"1\"" } }, {}, true), {}, { { href, "\"1\"" } });
    EXPECT_TRUE(same.downloads.empty());
    SyncPlan changed(kCollection, {}, Changed({ { href, "\"2\"" } }, {}, true), {}, { { href, "\"1\"" } });
    EXPECT_EQ(changed.downloads.size(), 1u);
}

TEST(SyncPlan, AnEntrySyncedWithAnotherCollectionGoesUpAsNew)
{
    // The href lies outside the collection being synced, so its absence from the listing must not
    // be read as a deletion there.
    SyncPlan::Entry elsewhere { "a", "hash", "/alice/old/a.ics", "\"1\"", "hash" };
    SyncPlan plan(kCollection, { elsewhere }, Changed({}), {}, {});
    ASSERT_EQ(plan.uploads.size(), 1u);
    EXPECT_EQ(plan.uploads[0].href, "");
    EXPECT_TRUE(plan.localDeletes.empty());
}

} // namespace

// An item we created must be named by every later listing: one that is not was never kept, and goes up again
// (never deleted here). An item named with an ETag that cannot be used is neither changed nor gone.
TEST(SyncPlan, WhatNoListingNamesGoesUpAgainAndWhatIsWithheldStays)
{
    const std::string href = kCollection + "a.ics";
    auto withheld = [&](bool complete) {
        SyncChanges changes = Changed({}, {}, complete);
        changes.withheld = { href };
        return changes;
    };
    // unlisted marks an entry uploaded as new that no listing has named since. Of the results,
    // resent means uploaded once more, and listed means that the mark can be cleared because the
    // server has now named the item, even if only as deleted or withheld.
    const struct {
        const char* name;
        bool unlisted;
        SyncChanges changes;
        bool resent;
        bool listed;
        bool deletedHere;
    } cases[] = {
        { "created, changes since a token without it", true, Changed({}), true, false, false },
        { "created, a whole listing without it", true, Changed({ { kCollection + "b.ics", "\"1\"" } }, {}, true), true,
            false, false },
        { "created, named unchanged", true, Changed({ { href, "\"1\"" } }), false, true, false },
        { "created, named as deleted there", true, Changed({}, { href }), false, true, true },
        { "withheld from changes since a token", false, withheld(false), false, false, false },
        { "withheld from a whole listing", false, withheld(true), false, false, false },
        { "created and withheld", true, withheld(true), false, true, false },
    };
    for (const auto& c : cases) {
        SyncPlan::Entry entry = Synced("a", "\"1\"", false);
        entry.unlisted = c.unlisted;
        SyncPlan plan(kCollection, { entry }, c.changes, { { href, "\"1\"" } }, {});
        EXPECT_EQ(plan.resent.size(), c.resent ? 1u : 0u) << c.name;
        EXPECT_EQ(plan.listed.size(), c.listed ? 1u : 0u) << c.name;
        EXPECT_EQ(plan.localDeletes.size(), c.deletedHere ? 1u : 0u) << c.name;
        ASSERT_EQ(plan.uploads.size(), c.resent ? 1u : 0u) << c.name;
        if (c.resent) {
            EXPECT_EQ(plan.uploads[0].href, href) << c.name;
            EXPECT_EQ(plan.uploads[0].ifMatch, "") << c.name << ": as a new item, at its own href";
        }
        // The row with a whole listing downloads b.ics, so the list of downloads need not be
        // empty; it just must not fetch the entry's own item.
        for (const SyncPlan::Download& download : plan.downloads)
            EXPECT_NE(download.href, href) << c.name;
        EXPECT_TRUE(plan.remoteDeletes.empty()) << c.name;
    }
}

// The server may hold one UID at two hrefs: each is an entry of its own. A copy without an href of its own, or
// with one taken before it, gets a UID of its own.
TEST(SyncPlan, OneUidAtTwoHrefsIsTwoEntriesAndACopyIsRenewed)
{
    SyncPlan::Entry first = Synced("a", "\"1\"", false);
    SyncPlan::Entry second = Synced("b", "\"1\"", false);
    second.uid = first.uid;
    SyncPlan::Entry copy = first;
    SyncPlan::Entry unsynced = first;
    unsynced.href.clear();
    unsynced.etag.clear();
    // The unsynced entry comes first on purpose: although it is ahead in the order, it must not
    // take the UID from the entries that hold an href. The copy at index 3 loses to index 1, which
    // has the same href, and so 0 and 3 are renewed while 1 and 2 stay.
    SyncPlan plan(kCollection, { unsynced, first, second, copy }, Changed({}),
        { { first.href, "\"1\"" }, { second.href, "\"1\"" } }, {});
    EXPECT_EQ(plan.renewed, (std::vector<size_t> { 0, 3 }));
    EXPECT_EQ(plan.unchanged, 2u);
    EXPECT_TRUE(plan.remoteDeletes.empty());
    EXPECT_TRUE(plan.localDeletes.empty());
}
