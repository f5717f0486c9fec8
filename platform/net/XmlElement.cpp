/*
 * A tree node that owns its children by value and is searched by linear scans in document order.
 * Lookups hand out pointers into the parent's own vector, so they hold only while that parent
 * lives and gains no further child.
 */
#include "XmlElement.h"

XmlElement::XmlElement(std::string namespaceUri, std::string name)
    : fNamespaceUri(std::move(namespaceUri))
    , fName(std::move(name))
{
}

bool XmlElement::Is(std::string_view namespaceUri, std::string_view name) const
{
    return fName == name && fNamespaceUri == namespaceUri;
}

std::string XmlElement::TrimmedText() const
{
    const char* space = " \t\r\n";
    // For " ab " first is 1 and the last kept character is at 2, so two characters are copied.
    // Text of white space alone has no first and gives an empty string.
    const size_t first = fText.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return fText.substr(first, fText.find_last_not_of(space) - first + 1);
}

std::string XmlElement::AttributeValue(std::string_view name) const
{
    for (const Attribute& attribute : fAttributes) {
        if (attribute.namespaceUri.empty() && attribute.name == name)
            return attribute.value;
    }
    return {};
}

const XmlElement* XmlElement::Child(std::string_view namespaceUri, std::string_view name) const
{
    for (const XmlElement& child : fChildren) {
        if (child.Is(namespaceUri, name))
            return &child;
    }
    return nullptr;
}

std::vector<const XmlElement*> XmlElement::ChildrenNamed(std::string_view namespaceUri, std::string_view name) const
{
    std::vector<const XmlElement*> found;
    for (const XmlElement& child : fChildren) {
        if (child.Is(namespaceUri, name))
            found.push_back(&child);
    }
    return found;
}

// The reference is good until the next AddChild on this element, which may move the children.
XmlElement& XmlElement::AddChild(XmlElement child)
{
    fChildren.push_back(std::move(child));
    return fChildren.back();
}

void XmlElement::AddAttribute(Attribute attribute)
{
    fAttributes.push_back(std::move(attribute));
}
