#include "editors/InputWindow.h"

#include "editors/CategoryMessages.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/Button.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/TextControl.h>
#include <interface/View.h>

#include <cmath>

InputWindow::InputWindow()
    : BWindow(BRect(150, 150, 300, 200), "Name", B_TITLED_WINDOW, B_NOT_ZOOMABLE | B_NOT_RESIZABLE, B_CURRENT_WORKSPACE)
{
    // A prompt waiting for an answer: readers announce it when it shows.
    SetShownAsDialog();
    const float scale = be_plain_font->LayoutScale();
    if (scale > 1)
        ResizeTo(std::round(Bounds().Width() * scale), std::round(Bounds().Height() * scale));
    BView* background = new BView(Bounds(), "background", B_FOLLOW_ALL_SIDES, 0);
    background->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));

    BRect fieldFrame = Bounds();
    fieldFrame.InsetBy(2 * scale, 2 * scale);
    fTextField = new BTextControl(fieldFrame, "input_field", nullptr, "", new BMessage(MSG_INPUT_CREATE),
        B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    fTextField->SetAccessibleName("Name");

    // The field's frame holds the button's. A text control draws and takes input in one line at the
    // top of a higher frame only, so the button below that line shows and takes the clicks.
    BRect buttonFrame;
    buttonFrame.right = fieldFrame.right - 3 * scale;
    buttonFrame.left = buttonFrame.right - 40 * scale;
    buttonFrame.top = fieldFrame.top + 22 * scale;
    buttonFrame.bottom = fieldFrame.bottom;
    BButton* button = new BButton(buttonFrame, "create_button", "Create", new BMessage(MSG_INPUT_CREATE),
        B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    button->MakeDefault(true);

    background->AddChild(button);
    background->AddChild(fTextField);
    AddChild(background);

    // Escape ends the prompt as the close box does.
    AddShortcut(B_ESCAPE, 0, new BMessage(B_QUIT_REQUESTED));

    fSync = create_sem(0, "sync");
}

InputWindow::~InputWindow()
{
    delete_sem(fSync);
}

BString InputWindow::Go()
{
    BString answer;
    const sem_id sync = fSync;
    fAnswer = &answer;
    // Still locked from construction: focus now, so that typing goes straight into the field. After
    // Show the window may end, and delete itself, at any moment.
    fTextField->MakeFocus(true);
    Show();

    acquire_sem(sync);
    return answer;
}

void InputWindow::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case MSG_INPUT_CREATE:
        if (!fEnded) {
            End(fTextField->Text());
            Quit();
        }
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

bool InputWindow::QuitRequested()
{
    End(nullptr);
    return true;
}

void InputWindow::End(const char* answer)
{
    if (fEnded)
        return;
    fEnded = true;
    if (answer != nullptr && fAnswer != nullptr)
        fAnswer->SetTo(answer);
    fAnswer = nullptr;
    release_sem(fSync);
}
