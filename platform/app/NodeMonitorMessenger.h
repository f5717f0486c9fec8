#pragma once

#include <storage/NodeMonitor.h>
#include <support/SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

// The message a BNodeMonitorMessenger posts for each event.
enum : uint32 {
    B_NODE_MONITOR = 'NDMN',
};

// A monitor target that posts every event as a B_NODE_MONITOR message to a handler on its looper, so that
// the event is handled on the looper's thread like any other message. It sits in the app kit because it
// knows loopers; the monitor below it knows only its target. The fields: "opcode" (int32), "path" (the
// entry's path: where it is now), "from path" (B_ENTRY_MOVED only), "directory" (bool), "by rename" (bool).
// Posting never waits (BLooper::PostMessage), so events keep flowing while the looper is busy. The
// messenger must outlive its BNodeMonitor, and the monitor must be destroyed before the looper is; a post
// to a looper that is quitting is dropped.
class BNodeMonitorMessenger : public NodeMonitorTarget {
public:
    // The handler must belong to a looper (or be one).
    explicit BNodeMonitorMessenger(BHandler* target);

    void NodeMonitorEvent(const node_monitor_event& event) override;

    // The message for an event, and the event back from such a message (B_BAD_VALUE when it is not one).
    static void MakeMessage(const node_monitor_event& event, BMessage* message);
    static status_t GetEvent(const BMessage* message, node_monitor_event* event);

private:
    BHandler* fTarget;
};
