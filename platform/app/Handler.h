#pragma once

#include <String.h>
#include <SupportDefs.h>

class BLooper;
class BMessage;

// Something that handles messages delivered by a looper, on that looper's thread.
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
    BLooper* fLooper = nullptr;
    BString fName;
};
