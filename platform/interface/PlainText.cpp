/*
 * Converts between UTF-8 byte strings and QString, and alters text for widgets that give '&' or a
 * tab a meaning. PlainTextCopy keeps the original bytes beside their decoded form: Set stores
 * both, and BytesFor picks between the stored bytes and a fresh encoding.
 */
#include "PlainText_p.h"

#include <cstring>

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

void PlainTextCopy::Set(const char* bytes, int32 length)
{
    if (bytes == nullptr)
        bytes = "";
    // A given length is an upper limit: "abc" with length 10 yields 3 bytes.
    const size_t size = length < 0 ? strlen(bytes) : strnlen(bytes, static_cast<size_t>(length));
    fBytes.assign(bytes, size);
    fShown = QString::fromUtf8(fBytes.data(), static_cast<qsizetype>(fBytes.size()));
    // This replaces what SetHeld recorded, so SetHeld must follow Set.
    fHeld = fShown;
}

BString PlainTextCopy::BytesFor(const QString& current) const
{
    // Decoding can lose invalid bytes, so unedited text is not encoded again.
    if (current == fHeld)
        return BString(fBytes);
    return to_bstring(current);
}
