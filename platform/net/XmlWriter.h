#pragma once

#include <memory>
#include <string>
#include <string_view>

// Writes a small XML document (a request body) with namespaces: names are given as namespace URI and
// local name, prefixes are declared once on the document element. Text and attribute values are
// escaped. One thread at a time uses a writer.
class XmlWriter {
public:
    XmlWriter();
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    // Before the first element: names in namespaceUri are written with this prefix ("" for the
    // default namespace).
    void DeclareNamespace(std::string_view prefix, std::string_view namespaceUri);

    void StartElement(std::string_view namespaceUri, std::string_view name);
    void Attribute(std::string_view name, std::string_view value);
    void Text(std::string_view text);
    void EndElement();
    // An element holding only text (nothing when text is empty: an empty element).
    void Element(std::string_view namespaceUri, std::string_view name, std::string_view text = {});

    // The document, UTF-8, with its XML declaration; open elements are closed.
    std::string Finish();

private:
    struct Private;
    std::unique_ptr<Private> fPrivate;
};
