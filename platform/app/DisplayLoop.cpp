/*
 * Keeps the installed display loop in one atomic pointer, null until set, never deleted here.
 */
#include "DisplayLoop.h"

#include <atomic>

namespace {

std::atomic<DisplayLoop*> sDisplayLoop { nullptr };

} // namespace

void set_display_loop(DisplayLoop* loop)
{
    sDisplayLoop.store(loop);
}

DisplayLoop* display_loop()
{
    return sDisplayLoop.load();
}
