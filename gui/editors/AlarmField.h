#pragma once

#include <support/Rect.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <optional>
#include <vector>

class BMenuField;
class BMenuItem;
class BMessage;
class BPopUpMenu;

// The "Alarm" pop-up of the entry windows: an entry's own alarms (EntryFormat.h) as one of the common
// choices: "Auto" (none of its own: the reminder service's lead time applies), "Off", at the start,
// 5, 15 or 30 minutes, an hour or a day before; "Custom…" asks for a number and a unit (AlarmWindow).
// Alarms the choices cannot show (several, at a fixed moment, another time before) are "Custom…", their
// text in a disabled item below, and go back as stored while the user leaves the field alone. Built and used on the
// window's thread; the field itself belongs to the view tree it is added to.
class AlarmField {
public:
    // The field at frame's top and right edge, as wide to the left as its marked choice needs (never
    // narrower than frame); buttonRoom is what the pop-up button takes beside its text. atLabel names
    // the choice at the start ("At start", "At deadline").
    AlarmField(BRect frame, float divider, float buttonRoom, const char* atLabel, const std::optional<BString>& stored);

    BMenuField* Field() const { return fField; }

    // A MSG_ALARM_CHOSEN from the field's menu: notes that the user chose and fits the field to the
    // choice; for "Custom…" first asks, blocking the calling window's thread until answered. False for
    // another message.
    bool HandleMessage(BMessage* message);

    // Whether the user has chosen anything, and what the entry's alarms are to be then.
    bool IsTouched() const { return fTouched; }
    std::optional<BString> Value() const;

private:
    struct Choice {
        const char* label;
        std::optional<BString> value;
    };

    static std::vector<Choice> Choices(const char* atLabel);
    void Fit();
    void Ask();
    // Marks the common choice that means value, else "Custom…" with value's text below.
    void Show(const std::optional<BString>& value);

    BMenuField* fField;
    BPopUpMenu* fMenu;
    std::vector<Choice> fChoices;
    BMenuItem* fCustomItem = nullptr; // "Custom…", marked while the alarms are no common choice
    BMenuItem* fTextItem = nullptr; // the custom alarms' text, disabled; made when needed
    BMenuItem* fLastMarked = nullptr; // what a cancelled question marks again
    std::optional<BString> fCustom; // the alarms "Custom…" stands for
    BRect fFrame; // the narrowest the field is
    float fDivider;
    float fButtonRoom;
    std::optional<BString> fStored;
    bool fTouched = false;
};
