#include <net/XmlReader.h>
#include <net/XmlWriter.h>

#include <gtest/gtest.h>

#include <string>

TEST(XmlReader, ResolvesPrefixesToNamespaces)
{
    // The same names under other prefixes, and a default namespace changed on the way down.
    const std::string text = R"(<?xml version="1.0"?>
<D:multistatus xmlns:D="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav">
  <D:response><href xmlns="DAV:">/a/b.ics</href>
    <D:propstat><D:prop><cal:calendar-data><![CDATA[BEGIN:VCALENDAR
END:VCALENDAR]]></cal:calendar-data><x:getetag xmlns:x="DAV:">"1&amp;2"</x:getetag></D:prop></D:propstat>
  </D:response>
</D:multistatus>)";
    XmlElement root;
    std::string error;
    ASSERT_EQ(XmlReader::Parse(text, &root, &error), B_OK) << error;
    EXPECT_TRUE(root.Is("DAV:", "multistatus"));
    const XmlElement* response = root.Child("DAV:", "response");
    ASSERT_NE(response, nullptr);
    ASSERT_NE(response->Child("DAV:", "href"), nullptr);
    EXPECT_EQ(response->Child("DAV:", "href")->Text(), "/a/b.ics");
    const XmlElement* prop = response->Child("DAV:", "propstat")->Child("DAV:", "prop");
    ASSERT_NE(prop, nullptr);
    const XmlElement* data = prop->Child("urn:ietf:params:xml:ns:caldav", "calendar-data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Text(), "BEGIN:VCALENDAR\nEND:VCALENDAR");
    EXPECT_EQ(prop->Child("DAV:", "getetag")->Text(), "\"1&2\"");
    EXPECT_EQ(prop->Child("DAV:", "calendar-data"), nullptr) << "a name in another namespace is another name";
}

TEST(XmlReader, KeepsAttributesAndOrder)
{
    XmlElement root;
    ASSERT_EQ(XmlReader::Parse(R"(<s xmlns="urn:x"><c name="VTODO"/><c name="VEVENT"/><d/></s>)", &root), B_OK);
    const auto children = root.ChildrenNamed("urn:x", "c");
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->AttributeValue("name"), "VTODO");
    EXPECT_EQ(children[1]->AttributeValue("name"), "VEVENT");
    EXPECT_EQ(children[1]->AttributeValue("other"), "");
    EXPECT_EQ(root.Children().size(), 3u);
}

TEST(XmlReader, RefusesWhatIsNotWellFormed)
{
    const std::string deep = std::string(XmlReader::kMaxDepth + 1, 'x');
    std::string nested;
    for (int i = 0; i <= XmlReader::kMaxDepth; i++)
        nested += "<a>";
    for (int i = 0; i <= XmlReader::kMaxDepth; i++)
        nested += "</a>";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        { "empty", "" },
        { "only white space", "  \n" },
        { "cut short", "<a xmlns=\"DAV:\"><b>" },
        { "mismatched", "<a><b></a></b>" },
        { "two roots", "<a/><b/>" },
        { "unbound prefix", "<x:a/>" },
        { "not XML at all", "HTTP/1.1 200 OK\r\n" },
        { "a declared entity", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>" },
        { "an external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>" },
        { "nested too deeply", nested },
    };
    for (const auto& c : cases) {
        XmlElement root;
        std::string error;
        EXPECT_EQ(XmlReader::Parse(c.text, &root, &error), B_BAD_DATA) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_TRUE(root.Name().empty()) << c.name << ": nothing is left of a refused document";
    }
}

// Each element held costs far more than its four bytes of text: a document of too many is refused.
TEST(XmlReader, RefusesMoreElementsThanItsBound)
{
    for (const size_t count : { XmlReader::kMaxElements, XmlReader::kMaxElements + 1 }) {
        std::string text = "<a>";
        text.reserve(count * 4 + 8);
        for (size_t i = 1; i < count; i++)
            text += "<b/>";
        text += "</a>";
        XmlElement root;
        std::string error;
        const bool fits = count <= XmlReader::kMaxElements;
        EXPECT_EQ(XmlReader::Parse(text, &root, &error), fits ? B_OK : B_BAD_DATA) << count;
        EXPECT_EQ(root.Children().size(), fits ? count - 1 : 0u) << count;
        if (!fits) {
            EXPECT_NE(error.find("more than 1000000 elements"), std::string::npos) << error;
        }
    }
}

TEST(XmlWriter, EscapesTextAndDeclaresNamespacesOnce)
{
    XmlWriter writer;
    writer.DeclareNamespace("d", "DAV:");
    writer.DeclareNamespace("c", "urn:ietf:params:xml:ns:caldav");
    writer.StartElement("urn:ietf:params:xml:ns:caldav", "calendar-multiget");
    writer.Element("DAV:", "href", "/a/<b>&\"c\".ics");
    writer.Element("DAV:", "getetag");
    writer.Element("urn:other", "x", "é");
    const std::string text = writer.Finish();

    XmlElement root;
    std::string error;
    ASSERT_EQ(XmlReader::Parse(text, &root, &error), B_OK) << error << "\n" << text;
    EXPECT_TRUE(root.Is("urn:ietf:params:xml:ns:caldav", "calendar-multiget"));
    ASSERT_NE(root.Child("DAV:", "href"), nullptr);
    EXPECT_EQ(root.Child("DAV:", "href")->Text(), "/a/<b>&\"c\".ics");
    EXPECT_NE(root.Child("DAV:", "getetag"), nullptr);
    ASSERT_NE(root.Child("urn:other", "x"), nullptr);
    EXPECT_EQ(root.Child("urn:other", "x")->Text(), "é");
    EXPECT_EQ(text.find("<b>"), std::string::npos) << text;
}
