/*
 * Turns a multistatus body into a flat list of responses, one for each usable href. Parse reads
 * the XML into fRoot and fills fResponses with pointers into that tree, so a response's properties
 * must not be used after the next Parse or once the object is gone. Property and PropertyText look
 * values up through those pointers, passing over propstats whose number from StatusCode is not a
 * success.
 */
#include "caldav/Multistatus.h"

#include "caldav/DavNames_p.h"

#include <net/Url.h>
#include <net/XmlReader.h>

#include <cstdlib>

// Takes the first match among the propstats with a 2xx status, by integer division: 200 gives 2,
// 404 gives 4. A propstat without a readable status holds 0 and is passed over.
const XmlElement* Multistatus::Response::Property(std::string_view namespaceUri, std::string_view name) const
{
    for (const PropStat& propStat : propStats) {
        if (propStat.status / 100 != 2 || propStat.prop == nullptr)
            continue;
        if (const XmlElement* found = propStat.prop->Child(namespaceUri, name))
            return found;
    }
    return nullptr;
}

// An absent property and one with blank text both give an empty string; Property tells them apart.
std::string Multistatus::Response::PropertyText(std::string_view namespaceUri, std::string_view name) const
{
    const XmlElement* found = Property(namespaceUri, name);
    return found != nullptr ? found->TrimmedText() : std::string();
}

int Multistatus::StatusCode(const std::string& line)
{
    // "HTTP/1.1 200 OK": the number after the first space.
    const size_t space = line.find(' ');
    if (line.compare(0, 5, "HTTP/") != 0 || space == std::string::npos)
        return 0;
    // In "HTTP/1.1 404 Not Found" the space is at 8, so atoi reads from 9 and stops after 404.
    // Text that is no number gives 0, which fails the range check.
    const int code = atoi(line.c_str() + space + 1);
    return code >= 100 && code <= 599 ? code : 0;
}

CalDavResult Multistatus::Parse(const std::string& body, const std::string& requestUrl)
{
    // Cleared before the tree is read again, since the old responses point into it.
    fResponses.clear();
    fSyncToken.clear();
    std::string error;
    if (XmlReader::Parse(body, &fRoot, &error) != B_OK)
        return CalDavResult::Failure(
            CalDavResult::Kind::kMalformed, "the server's answer cannot be read as XML (" + error + ")");
    if (!fRoot.Is(kDav, "multistatus"))
        return CalDavResult::Failure(CalDavResult::Kind::kMalformed,
            "the server's answer is not a WebDAV multistatus (it is <" + fRoot.Name() + ">)");
    if (const XmlElement* token = fRoot.Child(kDav, "sync-token"))
        fSyncToken = token->TrimmedText();
    for (const XmlElement* element : fRoot.ChildrenNamed(kDav, "response")) {
        Response response;
        // A response names one href, or several sharing one status; each becomes its own.
        std::vector<std::string> hrefs;
        // Set even for an href dropped below: a response whose hrefs all lie on another server
        // adds nothing, but does not fail the answer.
        bool named = false;
        for (const XmlElement* href : element->ChildrenNamed(kDav, "href")) {
            named = true;
            const std::string resolved = Url::Resolve(requestUrl, href->TrimmedText());
            const std::string path = Url::Path(resolved);
            if (!resolved.empty() && Url::SameOrigin(requestUrl, resolved) && !path.empty())
                hrefs.push_back(path);
        }
        const std::vector<const XmlElement*> propStats = element->ChildrenNamed(kDav, "propstat");
        // The limit is tested before anything is added: 199,999 responses and two more hrefs make
        // 200,001 and are refused, while exactly 200,000 pass.
        std::string problem;
        if (!named)
            problem = "the server's answer holds a response without an href";
        // RFC 4918 14.24: several hrefs share a status, never properties (nor their data, copied for each).
        else if (hrefs.size() > 1 && !propStats.empty())
            problem = "the server's answer gives properties for " + std::to_string(hrefs.size()) + " hrefs at once";
        else if (fResponses.size() + hrefs.size() > kMaxResponses)
            problem = "the server's answer names more than " + std::to_string(kMaxResponses) + " items";
        if (!problem.empty()) {
            fResponses.clear();
            fSyncToken.clear();
            return CalDavResult::Failure(CalDavResult::Kind::kMalformed, problem);
        }
        if (const XmlElement* status = element->Child(kDav, "status"))
            response.status = StatusCode(status->TrimmedText());
        for (const XmlElement* propStat : propStats) {
            const XmlElement* status = propStat->Child(kDav, "status");
            response.propStats.push_back(
                { status != nullptr ? StatusCode(status->TrimmedText()) : 0, propStat->Child(kDav, "prop") });
        }
        for (std::string& href : hrefs) {
            fResponses.push_back(response);
            fResponses.back().href = std::move(href);
        }
    }
    return CalDavResult::Success();
}
