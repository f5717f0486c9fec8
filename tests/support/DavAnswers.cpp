/*
 * Builds HTTP and CalDAV answers as strings, from the inside out: properties go into a propstat,
 * that into a response, and the responses into a multistatus body, which XmlAnswer and HttpAnswer
 * give its headers. Only DavCalendarData escapes its text; the other functions paste their
 * arguments in as they are, so a caller must escape an href or token that holds & or <.
 */
#include "tests/support/DavAnswers.h"

std::string HttpAnswer(const std::string& status, const std::string& headers, const std::string& body)
{
    // The length is in bytes, not characters, as HTTP counts it: a body of one "é" in UTF-8 gives
    // 2.
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

std::string XmlAnswer(const std::string& status, const std::string& body, const std::string& headers)
{
    return HttpAnswer(status, "Content-Type: application/xml\r\n" + headers, body);
}

std::string MultistatusAnswer(const std::string& responses, const std::string& token)
{
    return XmlAnswer("207 Multi-Status",
        "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">" + responses
            + (token.empty() ? "" : "<d:sync-token>" + token + "</d:sync-token>") + "</d:multistatus>");
}

std::string DavResponse(const std::string& href, const std::string& inside)
{
    return "<d:response><d:href>" + href + "</d:href>" + inside + "</d:response>";
}

std::string DavItem(const std::string& href, const std::string& etag, const std::string& moreProperties)
{
    return DavResponse(href, DavPropstat("<d:getetag>" + etag + "</d:getetag>" + moreProperties));
}

std::string DavCalendarData(const std::string& text)
{
    return "<c:calendar-data>" + XmlEscaped(text) + "</c:calendar-data>";
}

std::string DavPropstat(const std::string& properties, const std::string& status)
{
    return "<d:propstat><d:prop>" + properties + "</d:prop><d:status>HTTP/1.1 " + status + "</d:status></d:propstat>";
}

std::string DavStatus(const std::string& href, const std::string& status)
{
    return DavResponse(href, "<d:status>HTTP/1.1 " + status + "</d:status>");
}

std::string XmlEscaped(const std::string& text)
{
    std::string out;
    // Going character by character keeps the & of an inserted entity from being escaped again.
    // Text that is escaped already is escaped a second time.
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}
