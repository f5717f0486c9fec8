#pragma once

#include "categories/CategoryRegistry.h"

#include <Application.h>
#include <Message.h>
#include <String.h>
#include <SupportDefs.h>

#include <vector>

// The application object. It carries the category registry, made Current() while the object lives,
// and the settings message, which is read by the constructor, written by the destructor and touched
// by nothing else. The category operations are safe from any thread (see CategoryRegistry).
class Wendlow : public BApplication {
public:
    Wendlow();
    ~Wendlow() override;

    std::vector<BString> GetCategories() const;
    void AddCategory(const BString& name);
    void DeleteCategory(const BString& name);

    // Reads the settings file into the settings message. A file that is missing, unreadable or not a
    // flattened message gives a status other than B_OK and leaves the message as it was.
    status_t LoadSettings();
    // Fills the registry from the settings message.
    void InitSettings();
    // Writes the registry into the settings message and replaces the settings file with it
    // atomically: a failed write leaves the previous file whole.
    status_t SaveSettings();

    // The settings file: "wendlow_settings" in the user's settings folder.
    static status_t GetSettingsPath(BString* path);

private:
    // Entry windows shown and not yet reported closed; the application thread's alone.
    [[maybe_unused]] int32 fWindowCount;
    CategoryRegistry fCategories;
    BMessage fSettings;
};
