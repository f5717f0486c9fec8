#pragma once

#include <support/String.h>

#include <QString>

#include <string>

// Conversions between the kit's byte strings (UTF-8) and Qt's strings, in one place, so that the
// plain-text rules hold everywhere: text is never taken as markup or as a keyboard mnemonic.

QString to_qstring(const char* text);
QString to_qstring(const BString& text);
BString to_bstring(const QString& text);

// For widgets that take '&' as a mnemonic marker (buttons, check boxes, tabs, menu items): every '&'
// doubled, so that it is shown as it stands and no key is bound.
QString escape_mnemonic(const QString& text);

// A label as a menu item's text: escaped as above, and each tab shown as a space, since a QMenu would
// take the text after a tab for a shortcut and draw it in a column of its own.
QString menu_text(const QString& label);

// A text as a tool tip, shown as it stands: Qt takes a tool tip that looks like markup for markup, so
// such a text goes in escaped, with its spaces and line breaks kept.
QString plain_tool_tip(const QString& text);
// What a tool tip made by plain_tool_tip reads as.
QString tool_tip_text(const QString& toolTip);

// A text put into an editable widget, and its bytes: the widget shows `shown`; as long as the widget
// still holds exactly that, the bytes are handed back unchanged (even ones that are not valid UTF-8).
class PlainTextCopy {
public:
    void Set(const char* bytes, int32 length = -1);
    const QString& Shown() const { return fShown; }
    // What the widget holds once given Shown(), if it changed it (line ends, say).
    void SetHeld(const QString& held) { fHeld = held; }
    // The bytes for what the widget holds now.
    BString BytesFor(const QString& current) const;

private:
    std::string fBytes;
    QString fShown;
    QString fHeld;
};
