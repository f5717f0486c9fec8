#pragma once

#include <support/SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

// Posts an invocation: to the handler in its looper (the looper given, else the handler's), else to
// the fallback looper (the window of the control or menu item). Calls no hook; any thread.
status_t post_invocation(BMessage* message, BHandler* handler, BLooper* looper, BLooper* fallback);
