/*
 * Wraps QXmlStreamWriter, which appends to a byte buffer in memory, behind an interface free of Qt
 * types. Declared namespaces are held back until the first StartElement writes them, so
 * DeclareNamespace has no effect after that. Finish closes the document and hands out the buffer.
 */
#include "XmlWriter.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>

#include <utility>
#include <vector>

namespace {

QString Q(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

struct XmlWriter::Private {
    // Must be declared before writer, which is built with its address and destroyed first.
    QByteArray buffer;
    QXmlStreamWriter writer { &buffer };
    std::vector<std::pair<QString, QString>> namespaces;
    bool started = false;
    bool finished = false;
};

XmlWriter::XmlWriter()
    : fPrivate(std::make_unique<Private>())
{
    fPrivate->writer.writeStartDocument();
}

XmlWriter::~XmlWriter() = default;

void XmlWriter::DeclareNamespace(std::string_view prefix, std::string_view namespaceUri)
{
    fPrivate->namespaces.emplace_back(Q(prefix), Q(namespaceUri));
}

void XmlWriter::StartElement(std::string_view namespaceUri, std::string_view name)
{
    // Qt attaches a namespace written before a start tag to the element that follows, so declaring
    // them here puts all of them on the document element.
    if (!fPrivate->started) {
        fPrivate->started = true;
        for (const auto& [prefix, uri] : fPrivate->namespaces) {
            if (prefix.isEmpty())
                fPrivate->writer.writeDefaultNamespace(uri);
            else
                fPrivate->writer.writeNamespace(uri, prefix);
        }
    }
    fPrivate->writer.writeStartElement(Q(namespaceUri), Q(name));
}

void XmlWriter::Attribute(std::string_view name, std::string_view value)
{
    fPrivate->writer.writeAttribute(Q(name), Q(value));
}

void XmlWriter::Text(std::string_view text)
{
    fPrivate->writer.writeCharacters(Q(text));
}

void XmlWriter::EndElement()
{
    fPrivate->writer.writeEndElement();
}

void XmlWriter::Element(std::string_view namespaceUri, std::string_view name, std::string_view text)
{
    // Text is not called for an empty string, so the end follows the start at once and the writer
    // can put out an empty element.
    if (text.empty()) {
        StartElement(namespaceUri, name);
        EndElement();
        return;
    }
    StartElement(namespaceUri, name);
    Text(text);
    EndElement();
}

std::string XmlWriter::Finish()
{
    // The document is ended only once; a second call returns the same text.
    if (!fPrivate->finished) {
        fPrivate->writer.writeEndDocument();
        fPrivate->finished = true;
    }
    return fPrivate->buffer.toStdString();
}
