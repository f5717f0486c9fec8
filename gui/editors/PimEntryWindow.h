#pragma once

#include <interface/InterfaceDefs.h>
#include <interface/Window.h>
#include <support/Rect.h>
#include <support/SupportDefs.h>

class BLooper;
class BMessage;
class BPopUpMenu;
class BTextControl;
class BTextView;
class BView;
class PimEntry;

// The base of the entry editor windows. It owns its record from construction on and deletes it with
// itself. Every close attempt first copies the controls into the record (UpdateEntry); a record left
// modified brings up the save prompt. A save that fails is reported and keeps the window open with the
// edits, the file as it was. Where another program has changed an attribute that the user changed too,
// an alert asks whether to overwrite it; Cancel writes nothing and keeps the window open. A window that closes posts
// MSG_ENTRY_WINDOW_CLOSED once, to the application.
//
// Threads: built hidden on the thread that creates it; once shown, the record and the controls are used
// on the window's own thread only.
class PimEntryWindow : public BWindow {
public:
    PimEntryWindow(PimEntry* record, BRect frame, const char* title, window_type type, uint32 flags);
    ~PimEntryWindow() override;

    bool QuitRequested() override;
    // Copies the controls into the record through its setters; the base has no controls.
    virtual void UpdateEntry();

    // The record the window edits (a task or an appointment), not its file's BEntry.
    PimEntry* GetEntry() const { return fRecord; }

    // Sends the closing message to this looper instead of be_app (for a process without application
    // object). Set it before the window is shown.
    void SetClosedTarget(BLooper* looper) { fClosedTarget = looper; }

protected:
    static constexpr uint32 kFollowLeftTop = B_FOLLOW_LEFT | B_FOLLOW_TOP;
    static constexpr uint32 kControlFlags = B_WILL_DRAW | B_NAVIGABLE;

    // The views both windows build alike: a plain view in the panel colour; the "summary" text control;
    // the "description" text view in its "description_scroll" (the scroll bar goes right of frame).
    static BView* NewPanel(BRect frame, const char* name);
    BTextControl* AddSummary(BView* parent, BRect frame) const;
    static BTextView* AddDescription(BView* parent, BRect frame);

    // The category pair of both windows: a pop-up of the registered names and "<Edit Categories>",
    // and the text field beside it, placed at left, top and bottom in parent.
    static BPopUpMenu* BuildCategoryMenu();
    BTextControl* AddCategoryPair(BView* parent, BPopUpMenu* menu, float left, float top, float bottom) const;
    // Handles MSG_CATEGORY_CHOSEN (an item of menu) and MSG_EDIT_CATEGORIES; false for anything else.
    static bool HandleCategoryMessage(BMessage* message, BPopUpMenu* menu, BTextControl* field);

    // A length in pixels at the small font the frames were drawn for, grown with a larger font.
    float Px(float pixels) const { return pixels * fScale; }

    // The plain font's ascent plus descent: the unit the windows lay out their controls in.
    float fFontHeight;
    // How much larger than the small font the plain font is (1 at the small font or below); the window
    // and the fixed lengths of its layout grow by it, so that every control keeps room for its text.
    float fScale;
    // Room a one-line field keeps above its text for stacked accents (the text control keeps it).
    float fAccentRoom;

private:
    // Saves the record, asking about conflicts; false when it is not saved (the user was told).
    bool SaveRecord();
    bool AskToOverwrite();
    void ReportSaveFailure();

    PimEntry* fRecord;
    BLooper* fClosedTarget = nullptr;
};
