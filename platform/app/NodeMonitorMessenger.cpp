/*
 * Carries node monitor events to a handler as messages and turns such messages back into events.
 * Refs travel as whole path strings that are split again on reading, so MakeMessage and GetEvent
 * must agree on field names and on which fields may be absent.
 */
#include "NodeMonitorMessenger.h"

#include "Handler.h"
#include "Looper.h"
#include "Message.h"

BNodeMonitorMessenger::BNodeMonitorMessenger(BHandler* target)
    : fTarget(target)
{
}

void BNodeMonitorMessenger::NodeMonitorEvent(const node_monitor_event& event)
{
    // The event is dropped silently when there is no target or it has no looper.
    BLooper* looper = fTarget != nullptr ? fTarget->Looper() : nullptr;
    if (looper == nullptr)
        return;
    BMessage message;
    MakeMessage(event, &message);
    looper->PostMessage(&message, fTarget);
}

void BNodeMonitorMessenger::MakeMessage(const node_monitor_event& event, BMessage* message)
{
    message->MakeEmpty();
    message->what = B_NODE_MONITOR;
    message->AddInt32("opcode", event.opcode);
    // GetEvent accepts a missing path only for B_RESCAN_NEEDED.
    if (!event.ref.name.IsEmpty())
        message->AddString("path", event.ref.Path());
    if (event.opcode == B_ENTRY_MOVED)
        message->AddString("from path", event.fromRef.Path());
    message->AddBool("directory", event.isDirectory);
    message->AddBool("by rename", event.byRename);
}

namespace {

// Splits at the last slash: "/a/b" gives "/a" and "b", while "/a" keeps "/" as its folder. No
// slash, or a trailing one, gives a default ref.
entry_ref RefFor(const BString& path)
{
    const std::string& text = path.Std();
    size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash + 1 == text.size())
        return entry_ref();
    std::string folder = slash == 0 ? "/" : text.substr(0, slash);
    return entry_ref(folder.c_str(), text.substr(slash + 1).c_str());
}

} // namespace

status_t BNodeMonitorMessenger::GetEvent(const BMessage* message, node_monitor_event* event)
{
    if (message == nullptr || event == nullptr || message->what != B_NODE_MONITOR)
        return B_BAD_VALUE;
    // Filled locally so that a failure leaves the caller's event untouched.
    node_monitor_event result;
    if (message->FindInt32("opcode", &result.opcode) != B_OK)
        return B_BAD_VALUE;
    BString path;
    if (message->FindString("path", &path) == B_OK)
        result.ref = RefFor(path);
    else if (result.opcode != B_RESCAN_NEEDED)
        return B_BAD_VALUE;
    if (result.opcode == B_ENTRY_MOVED) {
        if (message->FindString("from path", &path) != B_OK)
            return B_BAD_VALUE;
        result.fromRef = RefFor(path);
    }
    // Both flags are optional, so their status is ignored.
    message->FindBool("directory", &result.isDirectory);
    message->FindBool("by rename", &result.byRename);
    *event = result;
    return B_OK;
}
