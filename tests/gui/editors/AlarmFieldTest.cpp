/*
 * Drives the alarm field of task and appointment windows through menu choices, typing and clicks,
 * and checks what ends up in the entry file. A round writes a file with MakeEntry, opens it with
 * OpenEntry, acts on the window, closes it and then compares the alarm attribute or a snapshot of
 * the file. The window works on its own thread, so a step that depends on an earlier one first
 * waits for the field to show its result. Rounds of one kind share a path, which is why they end
 * with an unlink.
 */
#include "EntryWindowFixture.h"

#include "editors/AppointmentWindow.h"
#include "editors/TaskWindow.h"
#include "entries/Appointment.h"
#include "entries/Task.h"

#include <app/AppDefs.h>
#include <interface/InterfaceDefs.h>
#include <interface/Menu.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Both entry windows offer the same field; each case runs over both.
struct Kind {
    const char* name;
    // Also tells the kinds apart: MakeEntry and OpenEntry compare it with "Tasks" and treat any
    // other value as an appointment.
    const char* folder;
    const char* mimeType;
    // MakeEntry and Attr take this short form, while SetXattr wants the name with its prefix.
    const char* attribute; // without "user."
    // The label of the choice stored as "PT0S", the one choice whose wording differs between the
    // kinds.
    const char* atLabel;
};

const Kind kKinds[] = {
    { "task", "Tasks", "text/task", "TASK:alarms", "At deadline" },
    { "appointment", "Appointments", "text/appointment", "APPOINTMENT:alarms", "At start" },
};

class AlarmFieldTest : public EntryWindowFixture {
protected:
    // The override hides the base fixture's SetUp, so it has to call it. The two folders are those
    // that Kind::folder names.
    void SetUp() override
    {
        EntryWindowFixture::SetUp();
        MakeFolder("Tasks");
        MakeFolder("Appointments");
    }

    // An entry file of the kind with a deadline or start, and alarms when given.
    std::string MakeEntry(const Kind& kind, const std::optional<std::string>& alarms)
    {
        // TypedNumber takes the width of the value from its type, hence the cast here and the
        // explicit int32 and int16 below. An appointment ends 3600 seconds, one hour, after this
        // time.
        const int32 when = static_cast<int32>(LocalTime(CurrentYear(), 6, 1, 9, 0));
        std::vector<std::pair<std::string, std::string>> attributes;
        if (std::string(kind.folder) == "Tasks") {
            attributes = { { "TASK:summary", TypedText("Pack") }, { "TASK:deadline", TypedNumber("TIME", when) },
                { "TASK:priority", TypedNumber<int32>("LONG", 2) }, { "TASK:status", TypedNumber<int16>("SHRT", 0) },
                { "TASK:description", TypedText("") }, { "TASK:category", TypedText("") } };
        } else {
            attributes
                = { { "APPOINTMENT:summary", TypedText("Dentist") }, { "APPOINTMENT:start", TypedNumber("TIME", when) },
                      { "APPOINTMENT:end", TypedNumber("TIME", when + 3600) },
                      { "APPOINTMENT:description", TypedText("") }, { "APPOINTMENT:category", TypedText("") } };
        }
        // No value leaves the attribute off the file, which the field shows as "Auto"; an empty
        // string writes an empty attribute, which it shows as "Off".
        if (alarms)
            attributes.push_back({ kind.attribute, TypedText(*alarms) });
        return MakeFile(std::string(kind.folder) + "/Entry", kind.mimeType, attributes);
    }

    // A BWindow deletes itself when it quits, so the tests close the returned window, never delete
    // it, and must not use the pointer afterwards.
    PimEntryWindow* OpenEntry(const Kind& kind, const std::string& path)
    {
        if (std::string(kind.folder) == "Tasks")
            return Open(new TaskWindow(new Task(RefFor(path))));
        return Open(new AppointmentWindow(new Appointment(RefFor(path))));
    }

    // Copies the labels while the window is locked, so the result stays valid after its thread
    // goes on. The window must have a BMenuField named "alarm", as the cast does not check.
    std::vector<std::string> MenuLabels(BWindow* window)
    {
        std::vector<std::string> labels;
        Locked(window, [&] {
            BMenu* menu = static_cast<BMenuField*>(window->FindView("alarm"))->Menu();
            for (int32 i = 0; i < menu->CountItems(); i++) {
                const char* label = menu->ItemAt(i)->Label();
                // A std::string cannot be built from null; the empty one keeps positions in the
                // result equal to those in the menu.
                labels.push_back(label != nullptr ? label : "");
            }
        });
        return labels;
    }
};

} // namespace

TEST_F(AlarmFieldTest, EachChoiceIsStoredAsItsTriggers)
{
    struct Case {
        const char* label; // null: the kind's choice at the start
        std::optional<std::string> stored; // none: the attribute removed
    } cases[] = {
        { "5 min", "-PT5M" },
        { "Off", "" },
        { nullptr, "PT0S" },
        { "15 min", "-PT15M" },
        { "30 min", "-PT30M" },
        { "1 hour", "-PT1H" },
        { "1 day", "-P1D" },
        { "Auto", std::nullopt },
    };
    for (const Kind& kind : kKinds) {
        // "Off" starts from "PT0S" and the others from an empty attribute. That includes "Auto",
        // since an optional without a value does not equal "".
        for (const Case& c : cases) {
            const char* label = c.label != nullptr ? c.label : kind.atLabel;
            SCOPED_TRACE(std::string(kind.name) + ": " + label);
            // From another choice near the top of the menu, so that every choice is a change and the menu
            // opens below the field.
            std::string path = MakeEntry(kind, std::string(c.stored == "" ? "PT0S" : ""));
            PimEntryWindow* window = OpenEntry(kind, path);
            ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "alarm"), label));
            // Closing before the field shows the choice could save the old one.
            ASSERT_TRUE(WaitForShown(window, "alarm", label));
            CloseAnswering(window, "Save");
            // "Off" expects an attribute that is present but holds empty text; "Auto" expects none
            // at all.
            EXPECT_EQ(Attr(path, kind.attribute), c.stored ? std::optional(TypedText(*c.stored)) : std::nullopt);
            unlink(path.c_str());
        }
    }
}

// The field goes by the text of the trigger, not its length in time: "-PT60M" is as long as the
// "-PT1H" of "1 hour", yet shows as "Custom…".
TEST_F(AlarmFieldTest, StoredAlarmsShowAsTheirChoiceAndUntouchedStayAsTheyAre)
{
    struct Case {
        std::optional<std::string> stored;
        const char* shown;
    } cases[] = {
        { std::nullopt, "Auto" },
        { "", "Off" },
        { "-PT15M", "15 min" },
        { "-PT60M", "Custom…" }, // written another way: shown as it is, and kept
        { "-PT10M,20270105T090000Z", "Custom…" },
        { "20270105T090000Z", "Custom…" },
        { "-PT45M", "Custom…" },
        { "not a trigger", "Custom…" },
    };
    for (const Kind& kind : kKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.stored.value_or("(none)"));
            std::string path = MakeEntry(kind, c.stored);
            // Taken before the window opens, so a write on opening shows up in the last comparison
            // as well as one on closing.
            const std::string before = Snapshot(path);
            PimEntryWindow* window = OpenEntry(kind, path);
            EXPECT_EQ(Shown(window, "alarm"), c.shown);
            if (std::string(c.shown) == "Custom…") {
                // Their text, read-only, below the choices.
                std::vector<std::string> labels = MenuLabels(window);
                // The rows that show "Custom…" all have a stored text, so the optional can be read
                // here without a check.
                EXPECT_EQ(labels.back(), *c.stored);
            }
            EXPECT_TRUE(CloseWithoutPrompt(window)) << "opening and closing wrote something";
            EXPECT_EQ(Snapshot(path), before);
            unlink(path.c_str());
        }
    }
}

// Two passes over one file: the first saves a changed summary, the second opens the saved result
// and dismisses the custom prompt. The list of two triggers must come through both unaltered.
TEST_F(AlarmFieldTest, CustomAlarmsSurviveASaveOfOtherFields)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::string path = MakeEntry(kind, std::string("-PT10M,20270105T090000Z"));
        PimEntryWindow* window = OpenEntry(kind, path);
        ASSERT_TRUE(fTester.TypeText(View(window, "summary"), "later"));
        // Looks for the typed text anywhere in the field, because the summary already holds "Pack"
        // or "Dentist".
        ASSERT_TRUE(fTester.WaitFor([&] { return Shown(window, "summary").Std().find("later") != std::string::npos; }));
        CloseAnswering(window, "Save");
        EXPECT_EQ(Attr(path, kind.attribute), TypedText("-PT10M,20270105T090000Z"));

        // Choosing "Custom…" again and leaving its question unanswered is no change either.
        window = OpenEntry(kind, path);
        ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "alarm"), "Custom…"));
        BWindow* prompt = fTester.WaitForWindow("Custom Alarm");
        ASSERT_NE(prompt, nullptr);
        ASSERT_TRUE(fTester.PressKey(prompt, B_ESCAPE));
        ASSERT_TRUE(fTester.WaitForWindowClosed(prompt));
        EXPECT_EQ(Shown(window, "alarm"), "Custom…");
        EXPECT_TRUE(CloseWithoutPrompt(window));
        EXPECT_EQ(Attr(path, kind.attribute), TypedText("-PT10M,20270105T090000Z"));
        unlink(path.c_str());
    }
}

TEST_F(AlarmFieldTest, TheLongestChoiceShowsWholeBesideALocation)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::string path = MakeEntry(kind, std::nullopt);
        if (std::string(kind.folder) == "Appointments") {
            // Set before the window opens, so that it is there when the entry is read.
            ASSERT_TRUE(SetXattr(path, "user.ICALENDAR:location", TypedText("Room 4")));
        }
        PimEntryWindow* window = OpenEntry(kind, path);
        ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "alarm"), kind.atLabel));
        ASSERT_TRUE(WaitForShown(window, "alarm", kind.atLabel));
        BView* alarm = View(window, "alarm");
        // The field makes room for it on its left once the choice reaches the window.
        EXPECT_TRUE(fTester.WaitFor([&] { return fTester.ShowsTextWhole(alarm); }));
        // Measured after the wait, because the field's left edge moves while it makes room.
        BRect shown = fTester.ShownFrame(alarm);
        BRect parent;
        Locked(window, [&] { parent = alarm->Parent()->Bounds(); });
        EXPECT_LE(shown.right - shown.left, parent.Width()) << "inside its parent";
        if (std::string(kind.folder) == "Appointments") {
            EXPECT_TRUE(fTester.ShowsTextWhole(View(window, "location")));
            // Both frames come from ShownFrame and so compare directly: the location must end
            // before the alarm field begins.
            EXPECT_LT(fTester.ShownFrame(View(window, "location")).right, shown.left);
        }
        CloseAnswering(window, "Save");
        unlink(path.c_str());
    }
}

// The unit decides the form of the trigger: minutes and hours follow a "T", as in "-PT45M" and
// "-PT2H", while days do without it, as in "-P3D".
TEST_F(AlarmFieldTest, CustomAsksForANumberAndAUnitBeforeTheStart)
{
    struct Case {
        const char* amount;
        const char* unit;
        const char* stored;
        const char* shown;
    } cases[] = {
        { "45", "minutes", "-PT45M", "Custom…" },
        { "2", "hours", "-PT2H", "Custom…" },
        { "30", "minutes", "-PT30M", "30 min" }, // a common choice is shown as that
        { "3", "days", "-P3D", "Custom…" },
    };
    for (const Kind& kind : kKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + " " + c.amount + " " + c.unit);
            std::string path = MakeEntry(kind, std::nullopt);
            PimEntryWindow* window = OpenEntry(kind, path);
            ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "alarm"), "Custom…"));
            BWindow* prompt = fTester.WaitForWindow("Custom Alarm");
            ASSERT_NE(prompt, nullptr);
            ASSERT_TRUE(fTester.TypeText(View(prompt, "alarm_amount"), c.amount));
            ASSERT_TRUE(fTester.ChooseMenuItem(View(prompt, "alarm_unit"), c.unit));
            // Clicking OK before the unit has changed could combine the amount with the previous
            // unit.
            ASSERT_TRUE(WaitForShown(prompt, "alarm_unit", c.unit));
            ASSERT_TRUE(fTester.Click(View(prompt, "ok_button")));
            ASSERT_TRUE(fTester.WaitForWindowClosed(prompt));
            // The prompt and the entry window are separate windows, so the prompt being closed
            // does not yet mean that the field has taken the answer.
            ASSERT_TRUE(WaitForShown(window, "alarm", c.shown));
            CloseAnswering(window, "Save");
            EXPECT_EQ(Attr(path, kind.attribute), TypedText(c.stored));
            unlink(path.c_str());
        }
    }
}

TEST_F(AlarmFieldTest, ACancelledCustomQuestionKeepsTheChoiceBefore)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::string path = MakeEntry(kind, std::string("-PT15M"));
        const std::string before = Snapshot(path);
        PimEntryWindow* window = OpenEntry(kind, path);
        ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "alarm"), "Custom…"));
        BWindow* prompt = fTester.WaitForWindow("Custom Alarm");
        ASSERT_NE(prompt, nullptr);
        ASSERT_TRUE(fTester.TypeText(View(prompt, "alarm_amount"), "0"));
        // No number of minutes: the prompt stays for another try.
        ASSERT_TRUE(fTester.Click(View(prompt, "ok_button")));
        // This click needs the prompt to be still open, and so also shows that OK did not accept
        // "0".
        ASSERT_TRUE(fTester.Click(View(prompt, "cancel_button")));
        ASSERT_TRUE(fTester.WaitForWindowClosed(prompt));
        // The entry began with "-PT15M", so the field must come back to "15 min" instead of
        // staying on "Custom…".
        ASSERT_TRUE(WaitForShown(window, "alarm", "15 min"));
        EXPECT_TRUE(CloseWithoutPrompt(window));
        EXPECT_EQ(Snapshot(path), before);
        unlink(path.c_str());
    }
}
