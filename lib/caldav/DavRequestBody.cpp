/*
 * Writes each XML request body with an XmlWriter that lives for one call: the prefixes are
 * declared first, then the root and its content follow, and Finish gives the text. The query and
 * multiget reports share an opening that asks for ETag and data, and differ in what they add after
 * it.
 */
#include "caldav/DavRequestBody.h"

#include "caldav/DavNames_p.h"

#include <net/XmlWriter.h>

namespace {

// A REPORT on the items of a collection, opened up to its request for each item's ETag and data.
void StartItemReport(XmlWriter* writer, const char* report)
{
    writer->DeclareNamespace("d", kDav);
    writer->DeclareNamespace("c", kCalDav);
    writer->StartElement(kCalDav, report);
    writer->StartElement(kDav, "prop");
    writer->Element(kDav, "getetag");
    writer->Element(kCalDav, "calendar-data");
    // Closes only prop. The report element stays open, so what the caller writes next becomes a
    // sibling of prop.
    writer->EndElement();
}

} // namespace

std::string DavRequestBody::Propfind(const std::vector<Property>& properties)
{
    XmlWriter writer;
    writer.DeclareNamespace("d", kDav);
    writer.DeclareNamespace("c", kCalDav);
    writer.DeclareNamespace("cs", kCalendarServer);
    writer.StartElement(kDav, "propfind");
    writer.StartElement(kDav, "prop");
    for (const auto& [namespaceUri, name] : properties)
        writer.Element(namespaceUri, name);
    writer.EndElement();
    writer.EndElement();
    return writer.Finish();
}

std::string DavRequestBody::MakeCalendar(const std::string& displayName, bool tasks, bool events)
{
    XmlWriter writer;
    writer.DeclareNamespace("d", kDav);
    writer.DeclareNamespace("c", kCalDav);
    writer.StartElement(kCalDav, "mkcalendar");
    writer.StartElement(kDav, "set");
    writer.StartElement(kDav, "prop");
    writer.Element(kDav, "displayname", displayName);
    writer.StartElement(kCalDav, "supported-calendar-component-set");
    // With tasks true and events false this gives one comp, VTODO; with both false the component
    // set stays empty.
    for (const auto& [wanted, name] : { std::pair { tasks, "VTODO" }, std::pair { events, "VEVENT" } }) {
        if (!wanted)
            continue;
        writer.StartElement(kCalDav, "comp");
        writer.Attribute("name", name);
        writer.EndElement();
    }
    // The component set, prop, set and mkcalendar are still open here and are left to Finish.
    return writer.Finish();
}

std::string DavRequestBody::CalendarQuery()
{
    // Every calendar object resource holds a VCALENDAR: this filter matches each item of the collection.
    XmlWriter writer;
    StartItemReport(&writer, "calendar-query");
    writer.StartElement(kCalDav, "filter");
    writer.StartElement(kCalDav, "comp-filter");
    writer.Attribute("name", "VCALENDAR");
    return writer.Finish();
}

std::string DavRequestBody::SyncCollection(const std::string& token, bool withData)
{
    XmlWriter writer;
    writer.DeclareNamespace("d", kDav);
    // The c prefix serves only calendar-data here, so both depend on withData and must change
    // together.
    if (withData)
        writer.DeclareNamespace("c", kCalDav);
    writer.StartElement(kDav, "sync-collection");
    writer.Element(kDav, "sync-token", token);
    // Level 1 keeps the report to the collection's direct members.
    writer.Element(kDav, "sync-level", "1");
    writer.StartElement(kDav, "prop");
    writer.Element(kDav, "getetag");
    // Any property may be asked (RFC 6578 3.2): with the data, the answer is all a sync has to read.
    if (withData)
        writer.Element(kCalDav, "calendar-data");
    return writer.Finish();
}

std::string DavRequestBody::CalendarMultiget(const std::vector<std::string>& paths)
{
    XmlWriter writer;
    StartItemReport(&writer, "calendar-multiget");
    // The hrefs follow prop in the caller's order, repeats included; an empty list gives a report
    // that names no item.
    for (const std::string& path : paths)
        writer.Element(kDav, "href", path);
    return writer.Finish();
}
