#pragma once

#include "sync/engine/SyncReport.h"

#include <atomic>
#include <functional>
#include <string>

// What a sync run tells its caller while it runs (its progress, in words) and asks between steps
// (whether to stop). The stop flag is shared: Stop() may set it from any thread; everything else runs on
// the run's thread.
class RunControl {
public:
    RunControl(std::function<void(const std::string&)> progress, std::function<bool()> stopRequested);

    void Progress(const std::string& text) const;
    // True when the run is to end here (Stop(), or the caller asks so): the report then says it stopped
    // before the end and is failed.
    bool Stopping(SyncReport* report) const;
    // From any thread.
    void Stop() { fStopped.store(true); }
    bool Stopped() const { return fStopped.load(); }

private:
    std::function<void(const std::string&)> fProgress;
    std::function<bool()> fStopRequested;
    std::atomic<bool> fStopped { false };
};
