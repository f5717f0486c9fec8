/*
 * Checks, compares and rewrites http and https addresses, parsing each text afresh into a QUrl.
 * Resolve, SameOrigin and IsLoopback go on only once IsHttpUrl has accepted the parsed address,
 * while Path and Display ask no more than a valid QUrl, so relative hrefs pass there. Nothing is
 * kept between calls.
 */
#include "Url.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

namespace {

QUrl Parse(const std::string& text)
{
    return QUrl(QString::fromStdString(text), QUrl::TolerantMode);
}

bool IsHttpUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

int PortOf(const QUrl& url)
{
    return url.port(url.scheme().toLower() == "https" ? 443 : 80);
}

} // namespace

bool Url::IsHttp(const std::string& text)
{
    return IsHttpUrl(Parse(text));
}

std::string Url::Resolve(const std::string& base, const std::string& reference)
{
    const QUrl baseUrl = Parse(base);
    const QUrl relative = Parse(reference);
    if (!IsHttpUrl(baseUrl) || !relative.isValid())
        return {};
    // The result is checked again because an absolute reference replaces the base, scheme
    // included: "mailto:x" resolves to itself and is refused.
    const QUrl resolved = baseUrl.resolved(relative);
    if (!IsHttpUrl(resolved))
        return {};
    return resolved.toString(QUrl::FullyEncoded).toStdString();
}

std::string Url::Path(const std::string& text)
{
    const QUrl url = Parse(text);
    if (!url.isValid())
        return {};
    // QUrl keeps unreserved characters decoded and the rest encoded in upper case: "%7e" and "~",
    // "%c3%a9" and "%C3%A9" give the same path, while "%2F" stays apart from "/".
    const QString path = url.path(QUrl::FullyEncoded);
    // "//host/x" read as a reference would name another server.
    if (path.startsWith("//"))
        return {};
    // A relative href gets a leading slash ("a/b" gives "/a/b"), so results can be compared as
    // absolute paths.
    return (path.startsWith('/') ? path : "/" + path).toStdString();
}

bool Url::SameOrigin(const std::string& a, const std::string& b)
{
    const QUrl first = Parse(a);
    const QUrl second = Parse(b);
    return IsHttpUrl(first) && IsHttpUrl(second) && first.scheme().toLower() == second.scheme().toLower()
        && first.host().toLower() == second.host().toLower() && PortOf(first) == PortOf(second);
}

bool Url::IsLoopback(const std::string& text)
{
    const QUrl url = Parse(text);
    if (!IsHttpUrl(url))
        return false;
    const QString host = url.host().toLower();
    if (host == "localhost")
        return true;
    // setAddress parses literal addresses only, so no name is looked up: a host name other than
    // "localhost" gives false.
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool Url::HasCredentials(const std::string& text)
{
    const QUrl url = Parse(text);
    return !url.userName().isEmpty() || !url.password().isEmpty();
}

std::string Url::Display(const std::string& text)
{
    QUrl url = Parse(text);
    if (!url.isValid())
        return "(not an address)";
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

std::string Url::EncodeSegment(const std::string& name)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(name))).toStdString();
}

std::string Url::LastSegment(const std::string& href)
{
    const QUrl url = Parse(href);
    QString path = url.path(QUrl::FullyDecoded);
    if (path.endsWith('/'))
        return {};
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and returns the whole path.
    return path.mid(path.lastIndexOf('/') + 1).toStdString();
}
