#include "sync/engine/CollectionSync.h"

#include "entries/EntryStore.h"
#include "icalendar/CalendarComponent_p.h"
#include "icalendar/CalendarExport.h"
#include "sync/engine/ResourceMerge.h"
#include "sync/engine/SyncEngine.h"

#include <libical/ical.h>
#include <storage/Node.h>
#include <storage/Trash.h>
#include <support/Utf8Text.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Kind = CalDavResult::Kind;

// The failures that say nothing about one item but about the account or the connection: the run stops.
bool StopsTheRun(const CalDavResult& result)
{
    switch (result.kind) {
    case Kind::kUnauthorized:
    case Kind::kNetwork:
    case Kind::kTimedOut:
    case Kind::kNotAllowed:
    case Kind::kServerError:
    case Kind::kCutShort:
        return true;
    default:
        return false;
    }
}

// The first VTODO or VEVENT of a calendar object resource, as an entry would hold it.
bool ParseResource(const std::string& data, CalendarItem* item, std::string* why)
{
    for (size_t i = 0; i < data.size();) {
        const size_t length = Utf8Text::SequenceLength(data, i);
        if (length == 0) {
            *why = "it is not UTF-8 text (byte " + std::to_string(i) + ")";
            return false;
        }
        i += length;
    }
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(CalendarComponent::Parse(data), icalcomponent_free);
    if (!root) {
        *why = "it is not iCalendar that can be read";
        return false;
    }
    icalcomponent* calendar = root.get();
    if (icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT)
        calendar = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
    if (calendar == nullptr) {
        *why = "it holds no calendar";
        return false;
    }
    // libical's list has one cursor: the components are taken first.
    std::vector<icalcomponent*> items;
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
        icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind == ICAL_VTODO_COMPONENT || kind == ICAL_VEVENT_COMPONENT)
            items.push_back(c);
    }
    // The series is the component without a RECURRENCE-ID; its changed occurrences, in any order, go
    // into it.
    icalcomponent* main = nullptr;
    for (icalcomponent* c : items) {
        if (main == nullptr && icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) == nullptr)
            main = c;
    }
    if (main == nullptr) {
        *why = "it holds no task or event";
        return false;
    }
    if (!CalendarComponent::Read(main, calendar, item, why))
        return false;
    for (icalcomponent* c : items) {
        if (c == main || icalcomponent_isa(c) != icalcomponent_isa(main))
            continue;
        const char* uid = icalcomponent_get_uid(c);
        const char* mainUid = icalcomponent_get_uid(main);
        if (uid == nullptr || mainUid == nullptr || std::strcmp(uid, mainUid) != 0)
            continue;
        // One the series cannot take (it does not repeat here) is left on the server, which the merge keeps.
        std::string unused;
        CalendarComponent::FoldOverride(c, calendar, item, &unused);
    }
    return true;
}

std::string Words(const std::string& what, const CalDavResult& result)
{
    return what + ": " + result.message;
}

} // namespace

CollectionSync::CollectionSync(CalDavClient& client, const Target& target, const Settings& settings,
    LocalEntries* locals, const ItemBodies& bodies, const RunControl& control, SyncState::Collection* state,
    SyncReport* report)
    : fClient(client)
    , fTarget(target)
    , fSettings(settings)
    , fLocals(*locals)
    , fBodies(bodies)
    , fControl(control)
    , fState(state)
    , fReport(report)
{
}

CollectionSync::Outcome CollectionSync::Run()
{
    ChooseEntries();
    if (!AskServer())
        return fGone ? Outcome::kGone : Outcome::kDone;
    GiveUids();
    MakePlan();
    GuardEmptying();
    RenewCopies();
    PlanUploads();
    if (!Download())
        return Outcome::kDone;
    Upload();
    DeleteThere();
    DeleteHere();
    KeepKnown();
    return Outcome::kDone;
}

void CollectionSync::ChooseEntries()
{
    for (size_t i = 0; i < fLocals.Size(); i++) {
        const bool task = fLocals[i].item.kind == CalendarItem::Kind::kTask;
        if (task ? fTarget.tasks : fTarget.events)
            fMine.push_back(i);
    }
}

bool CollectionSync::AskServer()
{
    fControl.Progress("Asking the server what changed");
    CalDavResult result = fClient.SyncCollection(fTarget.href, fState->token, &fChanges);
    if (!result.Ok() && result.kind == Kind::kInvalidSyncToken && !fState->token.empty())
        result = fClient.SyncCollection(fTarget.href, std::string(), &fChanges);
    if (!result.Ok() && result.kind == Kind::kNotFound && fSettings.cachedTarget) {
        fGone = true;
        return false;
    }
    if (!result.Ok()) {
        fReport->errors.push_back(Words("asking " + fClient.UrlOf(fTarget.href) + " what changed", result));
        fReport->failed = true;
        return false;
    }
    return true;
}

void CollectionSync::GiveUids()
{
    // Entries that never had a UID get one now, once the server has answered: a run that cannot reach
    // it changes nothing here.
    std::vector<size_t> withUid;
    for (size_t i : fMine) {
        Local& local = fLocals[i];
        if (local.item.uid.IsEmpty()) {
            status_t status = EntryStore::EnsureUid(local.ref, &local.item.uid);
            if (status != B_OK) {
                fReport->errors.push_back(fLocals.Name(local) + ": its UID could not be kept ("
                    + strerror_status(status) + "), so it is not synced");
                continue;
            }
            local.hash = EntrySyncState::ContentHash(local.item);
            local.written = true;
        }
        withUid.push_back(i);
    }
    fMine.swap(withUid);
}

void CollectionSync::MakePlan()
{
    for (size_t i : fMine) {
        const Local& local = fLocals[i];
        // The server's version, written here by a run that stopped before it could say so: no change here.
        const bool taken = !local.state.taken.empty() && local.state.taken == local.hash;
        fEntries.push_back({ local.item.uid.Std(), local.hash, local.state.href, local.state.etag,
            taken ? local.hash : local.state.hash, local.state.unlisted });
    }
    fPlan.emplace(fTarget.href, fEntries, fChanges, fState->known, fState->skipped);
    for (const std::string& problem : fChanges.problems)
        fReport->skipped.push_back(problem);
    for (size_t i : fPlan->listed) {
        // Named by a listing at last; what else its state says stays.
        Local& local = fLocals[fMine[i]];
        EntrySyncState listed = local.state;
        listed.unlisted = false;
        local.written = true;
        if (EntrySyncState::Write(local.ref, listed) == B_OK)
            local.state = listed;
    }
    for (size_t i : fPlan->resent) {
        Local& local = fLocals[fMine[i]];
        LocalEntries::Load(&local);
        fReport->notes.push_back(
            fLocals.Name(local) + " is not on the server, though the server took it, so it is sent again");
    }
    // Room for every entry this run can add, so that references into the entries hold.
    fLocals.Reserve(2 * (fPlan->downloads.size() + fPlan->uploads.size()) + 16);
}

void CollectionSync::GuardEmptying()
{
    // One side emptied whole looks like a folder that is not there, or a server that lost its data, more
    // than like a user who deleted everything: nothing is deleted on the other side without being told.
    size_t synced = 0;
    for (const SyncPlan::Entry& entry : fEntries)
        synced += entry.href.empty() ? 0 : 1;
    if (!fSettings.allowEmptying && fPlan->remoteDeletes.size() >= 2
        && fPlan->remoteDeletes.size() == fState->known.size() && synced == 0) {
        fReport->errors.push_back("none of the " + std::to_string(fPlan->remoteDeletes.size())
            + " entries of the last sync with " + fClient.UrlOf(fTarget.href) + " is in " + fSettings.folder
            + " any more, so nothing is deleted on the server; if they were deleted on purpose, sync once with "
              "--allow-emptying");
        fPlan->remoteDeletes.clear();
        fTokenMayMove = false;
    }
    if (!fSettings.allowEmptying && fPlan->localDeletes.size() >= 2 && fPlan->localDeletes.size() == synced) {
        fReport->errors.push_back("every one of the " + std::to_string(fPlan->localDeletes.size()) + " items of "
            + fClient.UrlOf(fTarget.href)
            + " is gone from the server, so nothing is deleted here; if they were deleted on purpose, sync once with "
              "--allow-emptying");
        fPlan->localDeletes.clear();
        fTokenMayMove = false;
    }
}

void CollectionSync::RenewCopies()
{
    for (size_t i : fPlan->renewed) {
        Local& local = fLocals[fMine[i]];
        if (!LocalEntries::Load(&local))
            continue;
        BNode node(&local.ref);
        BString uid = EntryStore::NewUid();
        if (node.InitCheck() != B_OK || node.WriteAttrString(EntryStore::kUid, &uid) != B_OK
            || EntrySyncState::Write(local.ref, EntrySyncState()) != B_OK) {
            fReport->errors.push_back(
                fLocals.Name(local) + " is a copy of another entry and could not be given a UID of its own");
            continue;
        }
        local.item.uid = uid;
        local.state = EntrySyncState();
        local.written = true;
        local.hash = EntrySyncState::ContentHash(local.item);
    }
}

void CollectionSync::PlanUploads()
{
    for (SyncPlan::Upload upload : fPlan->uploads) {
        upload.entry = fMine[upload.entry];
        if (upload.href.empty())
            fNewByUid[fLocals[upload.entry].item.uid.Std()] = fUploads.size();
        fUploads.push_back(upload);
    }
}

bool CollectionSync::Download()
{
    if (fPlan->downloads.empty())
        return true;
    std::vector<CalendarResource> found;
    std::map<std::string, const CalendarResource*> byHref;
    if (!Fetch(&found, &byHref))
        return false;
    if (!byHref.empty())
        fControl.Progress("Storing " + std::to_string(byHref.size()) + (byHref.size() == 1 ? " item" : " items"));
    // Uploads that a download made needless, by their index in fUploads.
    std::set<size_t> dropped;
    for (const SyncPlan::Download& download : fPlan->downloads) {
        if (fControl.Stopping(fReport))
            return false;
        auto fetched = byHref.find(download.href);
        if (fetched != byHref.end())
            StoreDownload(download, *fetched->second, &dropped);
    }
    if (!dropped.empty()) {
        std::vector<SyncPlan::Upload> kept;
        for (size_t u = 0; u < fUploads.size(); u++) {
            if (dropped.count(u) == 0)
                kept.push_back(fUploads[u]);
        }
        fUploads.swap(kept);
    }
    return true;
}

bool CollectionSync::Fetch(std::vector<CalendarResource>* found, std::map<std::string, const CalendarResource*>* byHref)
{
    std::map<std::string, const CalendarResource*> listed;
    for (const CalendarResource& resource : fChanges.bodies)
        listed[resource.href] = &resource;
    std::vector<std::string> hrefs;
    for (const SyncPlan::Download& download : fPlan->downloads) {
        auto body = listed.find(download.href);
        if (body != listed.end() && body->second->etag == download.etag)
            (*byHref)[download.href] = body->second;
        else
            hrefs.push_back(download.href);
    }
    if (!hrefs.empty()) {
        fControl.Progress("Fetching " + std::to_string(hrefs.size()) + (hrefs.size() == 1 ? " item" : " items"));
        std::vector<std::string> missing;
        std::vector<std::pair<std::string, std::string>> unreadable;
        CalDavResult result = fClient.Multiget(fTarget.href, hrefs, found, &missing, &unreadable);
        if (!result.Ok()) {
            fReport->errors.push_back(Words("fetching from " + fClient.UrlOf(fTarget.href), result));
            fReport->failed = true;
            return false;
        }
        // Each left on the server, said once for the version it has.
        for (const auto& [href, why] : unreadable) {
            for (const SyncPlan::Download& download : fPlan->downloads) {
                if (download.href == href)
                    fState->skipped[href] = download.etag;
            }
            fReport->skipped.push_back(why);
        }
        // Gone since the listing: the next run sees them gone.
        if (!missing.empty())
            fTokenMayMove = false;
    }
    for (const CalendarResource& resource : *found)
        (*byHref)[resource.href] = &resource;
    return true;
}

void CollectionSync::StoreDownload(
    const SyncPlan::Download& download, const CalendarResource& resource, std::set<size_t>* dropped)
{
    CalendarItem theirs;
    std::string why;
    if (!ParseResource(resource.data, &theirs, &why)) {
        fState->skipped[resource.href] = resource.etag;
        fReport->skipped.push_back(fClient.UrlOf(resource.href) + ": " + why);
        return;
    }
    const bool task = theirs.kind == CalendarItem::Kind::kTask;
    if (task ? !fTarget.tasks : !fTarget.events) {
        // Another kind than this collection is synced for: another program's business.
        fState->skipped[resource.href] = resource.etag;
        return;
    }
    fState->skipped.erase(resource.href);

    if (download.why == SyncPlan::Fetch::kNew && PairWithUpload(theirs, resource, dropped))
        return;
    if (download.why == SyncPlan::Fetch::kNew || download.why == SyncPlan::Fetch::kRestore) {
        size_t index = 0;
        if (fLocals.Add(theirs, resource.href, resource.etag, &index, fReport)) {
            fBodies.Keep(resource.href, resource.data);
            fReport->downloaded++;
            if (download.why == SyncPlan::Fetch::kRestore)
                fReport->kept.push_back(
                    fLocals.Name(fLocals[index]) + " was deleted here but changed on the server, so it is here again");
        } else {
            fTokenMayMove = false;
        }
        return;
    }
    UpdateEntry(download, theirs, resource, dropped);
}

bool CollectionSync::PairWithUpload(
    const CalendarItem& theirs, const CalendarResource& resource, std::set<size_t>* dropped)
{
    auto pending = fNewByUid.find(theirs.uid.Std());
    if (pending == fNewByUid.end() || fLocals[fUploads[pending->second].entry].item.kind != theirs.kind)
        return false;
    // The same UID made on both sides (an upload whose answer was lost, or the same import).
    const size_t index = fUploads[pending->second].entry;
    Local& local = fLocals[index];
    LocalEntries::Load(&local);
    fBodies.Keep(resource.href, resource.data);
    if (local.loaded && local.item.SameContent(theirs)) {
        fLocals.StoreState(&local, resource.href, resource.etag, local.hash, fReport);
        dropped->insert(pending->second);
    } else if (local.loaded && LocalEntries::Ours(local, theirs)) {
        // What an earlier run sent, changed here since: it goes up over it.
        fLocals.StoreState(&local, resource.href, resource.etag, local.state.sent, fReport);
        fUploads[pending->second].href = resource.href;
        fUploads[pending->second].ifMatch = resource.etag;
    } else {
        dropped->insert(pending->second);
        KeepBoth(index, theirs, resource.href, resource.etag, &fUploads);
    }
    fNewByUid.erase(pending);
    return true;
}

void CollectionSync::UpdateEntry(const SyncPlan::Download& download, const CalendarItem& theirs,
    const CalendarResource& resource, std::set<size_t>* dropped)
{
    const size_t index = fMine[download.entry];
    Local& local = fLocals[index];
    const std::string scanned = local.hash;
    if (!LocalEntries::Reread(&local)) {
        fTokenMayMove = false;
        return;
    }
    // Changed here since the scan, or before it: both sides changed.
    const bool changedHere = download.why == SyncPlan::Fetch::kConflict || local.hash != scanned;
    fBodies.Keep(resource.href, resource.data);
    if (local.item.SameContent(theirs) && local.item.uid == theirs.uid) {
        fLocals.StoreState(&local, resource.href, resource.etag, local.hash, fReport);
        // An upload planned for it is no longer needed.
        for (size_t u = 0; u < fUploads.size(); u++) {
            if (fUploads[u].entry == index)
                dropped->insert(u);
        }
        return;
    }
    if (changedHere && LocalEntries::Ours(local, theirs)) {
        // The server holds what an earlier run sent, and the entry changed since: no conflict.
        fLocals.StoreState(&local, resource.href, resource.etag, local.state.sent, fReport);
        fUploads.push_back({ index, resource.href, resource.etag, false });
        return;
    }
    if (changedHere) {
        KeepBoth(index, theirs, resource.href, resource.etag, &fUploads);
        return;
    }
    entry_ref written;
    local.written = true;
    // Noted first: should the run stop before the state below, the next one knows the entry unchanged.
    EntrySyncState taking = local.state;
    taking.taken = EntrySyncState::ContentHash(theirs);
    status_t status = EntrySyncState::Write(local.ref, taking);
    if (status == B_OK)
        status = EntryStore::Write(fSettings.folder.c_str(), theirs, &local.ref, &written);
    if (status != B_OK || !LocalEntries::Reread(&local)) {
        fReport->errors.push_back(fLocals.Name(local) + ": the server's change could not be written here ("
            + strerror_status(status == B_OK ? B_IO_ERROR : status) + ")");
        fTokenMayMove = false;
        return;
    }
    fBodies.Keep(resource.href, resource.data);
    if (fLocals.StoreState(&local, resource.href, resource.etag, local.hash, fReport))
        fReport->downloaded++;
}

void CollectionSync::Upload()
{
    // One more round for those a concurrent writer got in before.
    for (int round = 0; round < 2 && !fUploads.empty() && !fControl.Stopping(fReport) && !fReport->failed; round++)
        SendRound(round);
}

void CollectionSync::SendRound(int round)
{
    // Only what can be read now goes up; an entry gone since the scan is the next run's deletion.
    std::vector<SyncPlan::Upload> readable;
    for (const SyncPlan::Upload& upload : fUploads) {
        if (LocalEntries::Load(&fLocals[upload.entry]))
            readable.push_back(upload);
    }
    fUploads.swap(readable);
    if (fUploads.empty())
        return;
    // What goes up is noted first, so that a run stopped before the answer knows it as its own.
    std::vector<SyncPlan::Upload> noted;
    for (const SyncPlan::Upload& upload : fUploads) {
        Local& local = fLocals[upload.entry];
        EntrySyncState sending = local.state;
        sending.sent = local.hash;
        local.written = true;
        const status_t status = EntrySyncState::Write(local.ref, sending);
        if (status != B_OK) {
            fReport->errors.push_back(fLocals.Name(local) + " is not sent: its sync state could not be written ("
                + strerror_status(status) + ")");
            continue;
        }
        local.state = sending;
        noted.push_back(upload);
    }
    fUploads.swap(noted);
    if (fUploads.empty())
        return;
    std::vector<CalDavClient::Upload> requests;
    for (SyncPlan::Upload& upload : fUploads) {
        Local& local = fLocals[upload.entry];
        if (upload.href.empty())
            upload.href = CalDavClient::ItemHref(fTarget.href, local.item.uid.Std());
        // Over an item of the server: what it has beyond the entry stays.
        const std::string ours = CalendarExport::Resource(local.item);
        requests.push_back({ upload.href,
            upload.ifMatch.empty() ? ours : ResourceMerge::Merge(fBodies.Load(upload.href), ours), upload.ifMatch });
    }
    fControl.Progress("Sending " + std::to_string(requests.size()) + (requests.size() == 1 ? " item" : " items"));
    std::vector<CalDavClient::UploadResult> results;
    fClient.PutAll(requests, &results);
    std::vector<SyncPlan::Upload> again;
    for (size_t u = 0; u < fUploads.size(); u++) {
        const SyncPlan::Upload& upload = fUploads[u];
        Local& local = fLocals[upload.entry];
        const CalDavResult& put = results[u].result;
        if (put.Ok()) {
            fBodies.Keep(upload.href, requests[u].data);
            if (fLocals.StoreState(&local, upload.href, results[u].etag, local.hash, fReport, upload.ifMatch.empty())) {
                fReport->uploaded++;
                if (upload.revived)
                    fReport->kept.push_back(
                        fLocals.Name(local) + " was deleted on the server but changed here, so it is there again");
            }
        } else if (put.kind != Kind::kPreconditionFailed) {
            fReport->errors.push_back(Words(fLocals.Name(local) + " could not be sent", put));
            if (StopsTheRun(put))
                fReport->failed = true;
        } else {
            TakeTheirs(upload, round, &again);
        }
    }
    fUploads.swap(again);
}

void CollectionSync::TakeTheirs(const SyncPlan::Upload& upload, int round, std::vector<SyncPlan::Upload>* again)
{
    // Someone else wrote the item after the listing: fetch what they wrote, never overwrite it.
    Local& local = fLocals[upload.entry];
    CalendarResource resource;
    CalDavResult got = fClient.Get(upload.href, &resource);
    if (got.kind == Kind::kNotFound) {
        again->push_back({ upload.entry, upload.href, std::string(), upload.revived });
        return;
    }
    CalendarItem theirs;
    std::string why;
    if (!got.Ok() || round == 1 || !ParseResource(resource.data, &theirs, &why)) {
        fReport->errors.push_back(
            fLocals.Name(local) + " changed on the server while it was being sent; the next sync takes it up again");
        if (!got.Ok() && StopsTheRun(got))
            fReport->failed = true;
        fTokenMayMove = false;
        return;
    }
    fBodies.Keep(upload.href, resource.data);
    if (local.item.SameContent(theirs)) {
        fLocals.StoreState(&local, upload.href, resource.etag, local.hash, fReport);
        return;
    }
    if (LocalEntries::Ours(local, theirs)) {
        // An earlier run's upload, taken after all: this one goes over it.
        again->push_back({ upload.entry, upload.href, resource.etag, upload.revived });
        return;
    }
    std::vector<SyncPlan::Upload> both;
    if (KeepBoth(upload.entry, theirs, upload.href, resource.etag, &both))
        again->insert(again->end(), both.begin(), both.end());
}

bool CollectionSync::KeepBoth(size_t index, const CalendarItem& theirs, const std::string& href,
    const std::string& etag, std::vector<SyncPlan::Upload>* uploads)
{
    CalendarItem copy = theirs;
    copy.uid = EntryStore::NewUid();
    copy.summary = BString((theirs.summary.Std() + SyncEngine::kConflictSuffix).c_str());
    size_t copyIndex = 0;
    if (!fLocals.Add(copy, std::string(), std::string(), &copyIndex, fReport))
        return false;
    // The server's version is safe in the copy now: the entry here goes up over it. Its hash stays the
    // last sync's, so that should this run stop here, the next one sends it without another copy.
    Local& local = fLocals[index];
    fLocals.StoreState(&local, href, etag, local.state.href == href ? local.state.hash : std::string(), fReport);
    fReport->conflicts.push_back(fLocals.Name(local)
        + " changed here and on the server; the server's version is the new entry " + fLocals.Name(fLocals[copyIndex]));
    uploads->push_back({ copyIndex, std::string(), std::string(), false });
    uploads->push_back({ index, href, etag, false });
    return true;
}

void CollectionSync::DeleteThere()
{
    for (size_t d = 0; d < fPlan->remoteDeletes.size() && !fControl.Stopping(fReport) && !fReport->failed; d++) {
        const SyncPlan::RemoteDelete& gone = fPlan->remoteDeletes[d];
        fControl.Progress("Deleting " + std::to_string(d + 1) + " of " + std::to_string(fPlan->remoteDeletes.size()));
        CalDavResult deleted = fClient.Delete(gone.href, gone.etag);
        if (deleted.Ok() || deleted.kind == Kind::kNotFound) {
            fBodies.Drop(gone.href);
            fReport->deletedThere++;
            continue;
        }
        // Changed meanwhile (412): still known, so that the next run brings it back here.
        fStillKnown[gone.href] = gone.etag;
        if (deleted.kind != Kind::kPreconditionFailed) {
            fReport->errors.push_back(Words(fClient.UrlOf(gone.href) + " could not be deleted on the server", deleted));
            if (StopsTheRun(deleted))
                fReport->failed = true;
        }
        fTokenMayMove = false;
    }
}

void CollectionSync::DeleteHere()
{
    // Into the trash, where they can be got back.
    for (size_t i : fPlan->localDeletes) {
        Local& local = fLocals[fMine[i]];
        const std::string scanned = local.hash;
        if (!LocalEntries::Reread(&local))
            continue;
        if (local.hash != scanned) {
            // Changed since the scan: the next run sends it up again.
            fTokenMayMove = false;
            continue;
        }
        status_t status = move_to_trash(local.ref.Path().String());
        if (status == B_OK || status == B_ENTRY_NOT_FOUND) {
            fBodies.Drop(local.state.href);
            fReport->deletedHere++;
            local.state = EntrySyncState();
            local.ref = entry_ref();
        } else {
            fReport->errors.push_back(fLocals.Name(local)
                + " was deleted on the server but could not be moved to the trash here: " + strerror_status(status));
        }
    }
}

void CollectionSync::KeepKnown()
{
    fState->known = fStillKnown;
    for (const Local& local : fLocals.All()) {
        const bool task = local.item.kind == CalendarItem::Kind::kTask;
        if ((task ? fTarget.tasks : fTarget.events) && local.state.Synced()
            && local.state.href.compare(0, fTarget.href.size(), fTarget.href) == 0)
            fState->known[local.state.href] = local.state.etag;
    }
    if (fTokenMayMove && !fReport->failed && fReport->errors.empty())
        fState->token = fChanges.token;
}
