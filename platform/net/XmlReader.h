#pragma once

#include "XmlElement.h"

#include <support/SupportDefs.h>

#include <string>
#include <string_view>

// Reads a whole XML document into a tree of XmlElement, with namespaces resolved. It takes only
// well-formed XML: no external entity or DTD is fetched, entity expansion is bounded, and nesting
// deeper than kMaxDepth is refused, and so is a document of more than kMaxElements elements (each
// costs far more held than its few bytes of text), so that a hostile document costs no more than a
// small multiple of its size. Thread-safe: each call stands alone.
class XmlReader {
public:
    static constexpr int kMaxDepth = 256;
    static constexpr size_t kMaxElements = 1'000'000;

    // B_OK with the document element in *root; B_BAD_DATA with a line, column and reason in *error
    // (when given) for a document that is not well-formed, empty or too deep or too large.
    static status_t Parse(std::string_view text, XmlElement* root, std::string* error = nullptr);
};
