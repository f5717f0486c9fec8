#pragma once

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/View.h>
#include <interface/Window.h>

#include <support/Rect.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

// For readable failures.
inline void PrintTo(const BRect& rect, std::ostream* out)
{
    *out << "BRect(" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << ")";
}

// What a looper received, copied on its thread for the test's thread to read.
class MessageLog {
public:
    struct Entry {
        BMessage message;
        std::thread::id thread;
        const void* handler; // who received it
    };

    void Add(const BMessage* message, const void* handler)
    {
        std::lock_guard lock(fLock);
        fEntries.push_back(Entry { *message, std::this_thread::get_id(), handler });
    }

    size_t Count(uint32 what) const
    {
        std::lock_guard lock(fLock);
        size_t count = 0;
        for (const Entry& entry : fEntries)
            count += entry.message.what == what ? 1 : 0;
        return count;
    }

    std::vector<Entry> Of(uint32 what) const
    {
        std::lock_guard lock(fLock);
        std::vector<Entry> found;
        for (const Entry& entry : fEntries) {
            if (entry.message.what == what)
                found.push_back(entry);
        }
        return found;
    }

    std::atomic<bool> windowDeleted { false };

private:
    mutable std::mutex fLock;
    std::vector<Entry> fEntries;
};

// A window that logs every message it handles and each close request; it lets itself close only while
// allowQuit holds. The log outlives the window.
class RecordingWindow : public BWindow {
public:
    RecordingWindow(MessageLog* log, BRect frame = BRect(200, 100, 500, 350), const char* title = "Recording")
        : BWindow(frame, title, B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE)
        , fLog(log)
    {
    }

    ~RecordingWindow() override { fLog->windowDeleted.store(true); }

    void MessageReceived(BMessage* message) override
    {
        fLog->Add(message, this);
        BWindow::MessageReceived(message);
    }

    bool QuitRequested() override
    {
        const BMessage asked(B_QUIT_REQUESTED);
        fLog->Add(&asked, this);
        return allowQuit.load();
    }

    std::atomic<bool> allowQuit { true };

private:
    MessageLog* fLog;
};

// A plain view that logs the messages it handles itself.
class RecordingView : public BView {
public:
    RecordingView(MessageLog* log, BRect frame, const char* name)
        : BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW)
        , fLog(log)
    {
    }

    void MessageReceived(BMessage* message) override { fLog->Add(message, this); }

private:
    MessageLog* fLog;
};
