/*
 * Converts text between UTF-8 bytes and QString, and neutralises what Qt would read as mnemonics,
 * shortcut columns or markup. PlainTextCopy keeps the bytes beside their decoded form, so unedited
 * text returns byte for byte.
 */
#include "PlainText_p.h"

#include <QTextDocumentFragment>

#include <cstring>

namespace {

const QLatin1String kPlainTipStart("<p style=\"white-space:pre-wrap\">");
const QLatin1String kPlainTipEnd("</p>");

} // namespace

QString to_qstring(const char* text)
{
    if (text == nullptr)
        return QString();
    return QString::fromUtf8(text, static_cast<qsizetype>(strlen(text)));
}

QString to_qstring(const BString& text)
{
    return QString::fromUtf8(text.String(), text.Length());
}

BString to_bstring(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return BString(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

QString escape_mnemonic(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

QString menu_text(const QString& label)
{
    QString text = escape_mnemonic(label);
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

QString plain_tool_tip(const QString& text)
{
    if (text.isEmpty() || !Qt::mightBeRichText(text))
        return text;
    return kPlainTipStart + text.toHtmlEscaped() + kPlainTipEnd;
}

QString tool_tip_text(const QString& toolTip)
{
    // Only text with both wrapper ends is parsed as HTML; other tips come back as they are.
    if (!toolTip.startsWith(kPlainTipStart) || !toolTip.endsWith(kPlainTipEnd))
        return toolTip;
    return QTextDocumentFragment::fromHtml(toolTip).toPlainText();
}

void PlainTextCopy::Set(const char* bytes, int32 length)
{
    if (bytes == nullptr)
        bytes = "";
    // A negative length reads to the terminator; otherwise a zero byte can end the copy sooner.
    const size_t size = length < 0 ? strlen(bytes) : strnlen(bytes, static_cast<size_t>(length));
    fBytes.assign(bytes, size);
    fShown = QString::fromUtf8(fBytes.data(), static_cast<qsizetype>(fBytes.size()));
    // Set resets the held text, so SetHeld must come after it.
    fHeld = fShown;
}

BString PlainTextCopy::BytesFor(const QString& current) const
{
    // Invalid UTF-8 decodes to replacement characters, which cannot be encoded back to the
    // original bytes.
    if (current == fHeld)
        return BString(fBytes);
    return to_bstring(current);
}
