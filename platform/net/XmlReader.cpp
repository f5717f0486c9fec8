/*
 * Turns XML text into a tree of XmlElement in one pass over a pull parser's tokens. A stack of the
 * elements still open says where each new child or piece of text belongs. The first problem ends
 * the pass, and the caller then gets an empty root and B_BAD_DATA.
 */
#include "XmlReader.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <vector>

namespace {

std::string Std(QStringView text)
{
    return text.toString().toStdString();
}

} // namespace

status_t XmlReader::Parse(std::string_view text, XmlElement* root, std::string* error)
{
    // The bytes are not copied, so text must stay unchanged until Parse returns.
    QXmlStreamReader reader(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    reader.setNamespaceProcessing(true);
    // These pointers stay good while children are added: only the innermost open element's child
    // list grows, and the elements in it are already closed.
    std::vector<XmlElement*> open;
    bool haveRoot = false;
    size_t elements = 0;
    std::string problem;
    *root = XmlElement();
    while (!reader.atEnd() && problem.empty()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // With 256 elements open, a 257th level is refused before it is built.
            if (open.size() >= static_cast<size_t>(kMaxDepth)) {
                problem = "elements nested too deeply";
                break;
            }
            if (++elements > kMaxElements) {
                problem = "more than " + std::to_string(kMaxElements) + " elements";
                break;
            }
            XmlElement element(Std(reader.namespaceUri()), Std(reader.name()));
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element.AddAttribute({ Std(attribute.namespaceUri()), Std(attribute.name()), Std(attribute.value()) });
            if (open.empty()) {
                *root = std::move(element);
                haveRoot = true;
                open.push_back(root);
            } else {
                open.push_back(&open.back()->AddChild(std::move(element)));
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty())
                open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Text outside the root element, such as line breaks around it, has no owner and is
            // dropped.
            if (!open.empty())
                open.back()->AppendText(reader.text().toString().toStdString());
            break;
        case QXmlStreamReader::DTD:
            // A DAV answer has no business declaring entities of its own.
            problem = "a document type declaration";
            break;
        default:
            break;
        }
    }
    // A problem found above comes first; malformed or truncated input ends the loop through atEnd
    // and is reported here.
    if (problem.empty() && reader.hasError())
        problem = reader.errorString().toStdString();
    if (problem.empty() && !haveRoot)
        problem = "no document element";
    if (problem.empty())
        return B_OK;
    if (error != nullptr) {
        *error = "XML at line " + std::to_string(reader.lineNumber()) + ", column "
            + std::to_string(reader.columnNumber()) + ": " + problem;
    }
    *root = XmlElement();
    return B_BAD_DATA;
}
