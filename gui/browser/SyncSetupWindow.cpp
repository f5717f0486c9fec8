/*
 * Asks for a sync account and has another program check it without blocking the window. Save
 * starts a thread for run_set_up, which feeds the password to the program and reads back one line
 * of answer; the thread posts the outcome as kChecked, and Finished closes the form or shows why
 * nothing was saved. fCheck is joinable from Save until Finished joins it, which doubles as the
 * mark that a check is under way; Save and Cancel do nothing meanwhile.
 */
#include "browser/SyncSetupWindow.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/Button.h>
#include <interface/Font.h>
#include <interface/StringView.h>
#include <interface/TextControl.h>
#include <interface/View.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

enum : uint32 {
    kSave = 'ssSv',
    kCancel = 'ssCn',
    kChecked = 'ssCk',
};

// The form's measures are built on this, so it grows with the font. An ascent of 11.2 and a
// descent of 3.1 give 15.
float font_unit()
{
    font_height height;
    be_plain_font->GetHeight(&height);
    return std::ceil(height.ascent + height.descent);
}

// A text of wendlow-sync's line as it was before the escaping of its framing.
std::string unescaped(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); i++) {
        // A backslash at the very end has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            plain += text[i];
            continue;
        }
        // Stepping past the escaped character keeps it from being read again: two backslashes and
        // an n give a backslash and an n, not a line break.
        const char next = text[++i];
        plain += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return plain;
}

// Runs wendlow-sync --set-up with the password on its input; true when it said "done". *text: its words.
bool run_set_up(const std::vector<std::string>& words, std::string password, std::string* text)
{
    // posix_spawn takes pointers to writable strings, so argv points into this copy, which must
    // stay unchanged until the call is over.
    std::vector<std::string> arguments = words;
    std::vector<char*> argv;
    for (std::string& word : arguments)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // A socket for its input: a write after it went away fails (MSG_NOSIGNAL) instead of ending us.
    int input[2];
    int output[2];
    // Close-on-exec matters: if the program inherited our end of its input, it would never see
    // that input end.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return *text = strerror(errno), false;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return *text = strerror(errno), false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t pid = 0;
    // This does not search PATH, so words[0] has to be the program's path. The error is the return
    // value, not errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    // If we kept this end open, the read loop below would never reach the end of the output.
    close(output[1]);
    if (spawned != 0) {
        close(input[1]);
        close(output[0]);
        std::fill(password.begin(), password.end(), '\0');
        *text = "cannot run " + words[0] + ": " + strerror(spawned);
        return false;
    }
    password += '\n';
    size_t written = 0;
    while (written < password.size()) {
        const ssize_t got = send(input[1], password.data() + written, password.size() - written, MSG_NOSIGNAL);
        if (got < 0 && errno == EINTR)
            continue;
        // A program that stopped taking input may still have answered, so its output is read all
        // the same.
        if (got <= 0)
            break;
        written += static_cast<size_t>(got);
    }
    std::fill(password.begin(), password.end(), '\0');
    close(input[1]);
    std::string said;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(output[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        // The limit is tested before adding, so at most 65536 + 4096 = 69632 bytes are kept.
        if (got <= 0 || said.size() > 64 * 1024)
            break;
        said.append(buffer, static_cast<size_t>(got));
    }
    // Closed before the wait, so that a program still writing fails at it instead of blocking on a
    // full pipe while we wait for its end.
    close(output[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // Only the first line counts, its name and text parted by a tab. Without a newline or a tab,
    // npos makes substr take all there is.
    const size_t end = said.find('\n');
    const std::string line = said.substr(0, end);
    const size_t tab = line.find('\t');
    const std::string name = line.substr(0, tab);
    *text = tab == std::string::npos ? std::string() : unescaped(line.substr(tab + 1));
    // The word is not enough: the program must also have ended normally with status 0.
    if (name == "done" && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (text->empty())
        *text = "the check ended without an answer";
    return false;
}

} // namespace

SyncSetupWindow::SyncSetupWindow(std::string folder, std::string program, std::shared_ptr<std::atomic<bool>> open)
    : BWindow(
        BRect(120, 120, 120 + 36 * font_unit(), 120 + 14 * font_unit()), "Set Up Sync", B_TITLED_WINDOW, B_NOT_ZOOMABLE)
    , fFolder(std::move(folder))
    , fProgram(std::move(program))
    , fOpen(std::move(open))
{
    *fOpen = true;
    SetShownAsDialog();
    const float unit = font_unit();
    const BRect bounds = Bounds();
    BView* background = new BView(bounds, "background", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    background->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    AddChild(background);

    const char* labels[] = { "Server address:", "User name:", "Password:" };
    // The widest label sets the divider for all three fields, so that their inputs line up.
    float divider = 0;
    for (const char* label : labels)
        divider = std::max(divider, std::ceil(be_plain_font->StringWidth(label)) + unit);
    float top = 10;
    const float line = unit + 12;
    // Each call moves top down by one line, so the order of the calls is the order on the form.
    auto field = [&](const char* name, const char* label) {
        auto* control = new BTextControl(BRect(10, top, bounds.right - 10, top + unit + 6), name, label, "", nullptr,
            B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
        control->SetDivider(divider);
        background->AddChild(control);
        top += line;
        return control;
    };
    fUrl = field("url", labels[0]);
    fUser = field("user", labels[1]);
    fPassword = field("password", labels[2]);
    fPassword->HideTyping(true);

    fProblem = new BStringView(
        BRect(10, top, bounds.right - 10, top + 3 * unit), "problem", "", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    fProblem->SetWrapping(true);
    background->AddChild(fProblem);

    const char* saveLabel = "Check and Save";
    const float saveWidth = std::ceil(be_plain_font->StringWidth(saveLabel)) + 2 * unit;
    const float cancelWidth = std::ceil(be_plain_font->StringWidth("Cancel")) + 2 * unit;
    const float buttonTop = bounds.bottom - 10 - (unit + 10);
    fSave = new BButton(BRect(bounds.right - 10 - saveWidth, buttonTop, bounds.right - 10, bounds.bottom - 10), "save",
        saveLabel, new BMessage(kSave), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    fCancel = new BButton(BRect(bounds.right - 20 - saveWidth - cancelWidth, buttonTop, bounds.right - 20 - saveWidth,
                              bounds.bottom - 10),
        "cancel", "Cancel", new BMessage(kCancel), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    background->AddChild(fCancel);
    background->AddChild(fSave);
    SetDefaultButton(fSave);
    AddShortcut(B_ESCAPE, 0, new BMessage(kCancel));
    fUrl->MakeFocus(true);
}

SyncSetupWindow::~SyncSetupWindow()
{
    // The thread posts to this window, so it must end first; destroying a std::thread that is
    // still joinable would also end the whole process.
    if (fCheck.joinable())
        fCheck.join();
    *fOpen = false;
}

void SyncSetupWindow::Save()
{
    if (fCheck.joinable())
        return;
    const std::string url = fUrl->Text();
    const std::string user = fUser->Text();
    std::string password = fPassword->Text();
    if (url.empty() || user.empty() || password.empty()) {
        fProblem->SetText("Give the server\xE2\x80\x99s address, your user name and your password.");
        return;
    }
    fProblem->SetText("Checking the account\xE2\x80\xA6");
    for (BControl* control : { static_cast<BControl*>(fUrl), static_cast<BControl*>(fUser),
             static_cast<BControl*>(fPassword), static_cast<BControl*>(fSave) })
        control->SetEnabled(false);
    const std::vector<std::string> words = { fProgram, "--set-up", "--url", url, "--user", user, "--folder", fFolder };
    // The thread gets copies of the words and the password, so it reads none of the form's fields
    // and needs this only to post.
    fCheck = std::thread([this, words, password]() mutable {
        std::string text;
        const bool done = run_set_up(words, std::move(password), &text);
        BMessage message(kChecked);
        message.AddBool("done", done);
        message.AddString("text", text.c_str());
        PostMessage(&message);
    });
    std::fill(password.begin(), password.end(), '\0');
}

void SyncSetupWindow::Finished(bool done, const BString& text)
{
    // Posting is the thread's last step, so this wait is short. Joining also lets Save start
    // another check after a refusal.
    if (fCheck.joinable())
        fCheck.join();
    if (done) {
        Quit();
        return;
    }
    fProblem->SetText((BString("Not saved: ") + text + BString(".")).String());
    for (BControl* control : { static_cast<BControl*>(fUrl), static_cast<BControl*>(fUser),
             static_cast<BControl*>(fPassword), static_cast<BControl*>(fSave) })
        control->SetEnabled(true);
}

void SyncSetupWindow::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case kSave:
        Save();
        break;
    case kCancel:
        // Quitting during a check would leave the destructor waiting for the program to end.
        if (!fCheck.joinable())
            Quit();
        break;
    case kChecked: {
        bool done = false;
        BString text;
        message->FindString("text", &text);
        // A message without the "done" field counts as a refusal.
        Finished(message->FindBool("done", &done) == B_OK && done, text);
        break;
    }
    default:
        BWindow::MessageReceived(message);
        break;
    }
}
