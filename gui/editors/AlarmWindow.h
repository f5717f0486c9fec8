#pragma once

#include <interface/Window.h>
#include <kernel/OS.h>

#include <ctime>
#include <optional>

class BMenuField;
class BTextControl;

// The "Custom Alarm" prompt of the alarm field: a number and a unit (minutes, hours, days) before the
// start. Its caller builds it with new and calls Go once, on its own window's thread (never the display
// thread); Go shows the prompt and blocks that thread until it ends. "OK" (or Enter) with a whole number
// from 1 to 99999 ends it with that many seconds; "Cancel", the close box and Escape end it with none.
// The window then closes and deletes itself.
//
// Threads: as the name prompt's, Go's thread and the prompt's meet only in the answer, written into
// Go's storage before the semaphore is released once; Go touches nothing of the window after it wakes.
class AlarmWindow : public BWindow {
public:
    AlarmWindow();
    ~AlarmWindow() override;

    // Seconds before the start, or none when the prompt was left without an answer.
    std::optional<time_t> Go();

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

    // The seconds the texts stand for: amount a whole number of 1 to 99999, unit "minutes", "hours" or
    // "days"; none otherwise.
    static std::optional<time_t> Seconds(const char* amount, const char* unit);

private:
    void End(std::optional<time_t> answer);

    sem_id fSync;
    std::optional<time_t>* fAnswer = nullptr; // Go's storage, set before the window's thread starts
    bool fEnded = false; // under the window's lock
    BTextControl* fAmount;
    BMenuField* fUnit;
};
