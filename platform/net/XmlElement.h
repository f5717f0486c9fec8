#pragma once

#include <string>
#include <string_view>
#include <vector>

// One element of an XML document read by XmlReader: its namespace URI and local name (prefixes are
// resolved away), its attributes, its text and its child elements in document order. A plain value:
// copies are deep, and any thread may read one that nobody changes.
class XmlElement {
public:
    struct Attribute {
        std::string namespaceUri;
        std::string name;
        std::string value;
    };

    XmlElement() = default;
    XmlElement(std::string namespaceUri, std::string name);

    const std::string& NamespaceUri() const { return fNamespaceUri; }
    const std::string& Name() const { return fName; }
    bool Is(std::string_view namespaceUri, std::string_view name) const;

    // The character data directly inside it (CDATA included, entities expanded), all pieces joined.
    const std::string& Text() const { return fText; }
    // The same without white space at either end.
    std::string TrimmedText() const;

    const std::vector<Attribute>& Attributes() const { return fAttributes; }
    // The value of an attribute without a namespace; empty when absent.
    std::string AttributeValue(std::string_view name) const;

    const std::vector<XmlElement>& Children() const { return fChildren; }
    // The first child of that name, or null.
    const XmlElement* Child(std::string_view namespaceUri, std::string_view name) const;
    // Every child of that name.
    std::vector<const XmlElement*> ChildrenNamed(std::string_view namespaceUri, std::string_view name) const;

    // Building, for the reader and for tests.
    XmlElement& AddChild(XmlElement child);
    void AddAttribute(Attribute attribute);
    void AppendText(std::string_view text) { fText.append(text); }

private:
    std::string fNamespaceUri;
    std::string fName;
    std::string fText;
    std::vector<Attribute> fAttributes;
    std::vector<XmlElement> fChildren;
};
