#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <atomic>

class BLooper;
class BMessage;

// Something that handles messages delivered by a looper, on that looper's thread. A handler belongs to
// at most one looper; deleting it takes it out of its looper (which must be locked by the caller).
class BHandler {
public:
    explicit BHandler(const char* name = nullptr);
    virtual ~BHandler();

    virtual void MessageReceived(BMessage* message);

    BLooper* Looper() const { return fLooper; }
    const char* Name() const { return fName.String(); }
    void SetName(const char* name) { fName = name; }

private:
    friend class BLooper;
    std::atomic<BLooper*> fLooper { nullptr }; // read by posting threads
    BString fName;
};
