/*
 * Gives handlers a default that ignores messages and a destructor that leaves any looper.
 */
#include "Handler.h"

#include "Looper.h"

BHandler::BHandler(const char* name)
    : fName(name)
{
}

BHandler::~BHandler()
{
    BLooper* looper = fLooper.load();
    if (looper != nullptr)
        looper->RemoveHandler(this);
}

void BHandler::MessageReceived(BMessage*) { }
