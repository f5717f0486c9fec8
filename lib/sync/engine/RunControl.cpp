/*
 * Passes a run's progress to its caller and folds the two ways to stop, the atomic flag and the
 * caller's callback, into one failed report.
 */
#include "sync/engine/RunControl.h"

RunControl::RunControl(std::function<void(const std::string&)> progress, std::function<bool()> stopRequested)
    : fProgress(std::move(progress))
    , fStopRequested(std::move(stopRequested))
{
}

void RunControl::Progress(const std::string& text) const
{
    if (fProgress)
        fProgress(text);
}

bool RunControl::Stopping(SyncReport* report) const
{
    if (!fStopped.load() && (!fStopRequested || !fStopRequested()))
        return false;
    // A report that has failed already keeps its own error alone.
    if (!report->failed)
        report->errors.push_back("stopped before the end; the next sync goes on from here");
    report->failed = true;
    return true;
}
