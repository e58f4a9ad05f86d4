/*
 * Streams a file through libxml2's text reader with a schema validator plugged in. For each record
 * element among the root's children it takes the text of the record's first matching child and
 * hands it to the callback when the record ends. Errors from both the reader and the validator go
 * to one FirstError, and the loop stops at the first one. Three locals track the position: inside
 * a record, whether its first child has been seen, and whether the reader is inside that child.
 */
#include "platform/xml/stream.h"

#include <libxml/xmlreader.h>
#include <libxml/xmlschemas.h>

#include <memory>
#include <optional>

#include "platform/xml/document_state.h"
#include "platform/xml/schema.h"

namespace dob::xml {

namespace {

struct ReaderDeleter {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

// A null string from the reader becomes empty, so an element with no namespace matches a schema
// with no targetNamespace.
std::string_view chars(const xmlChar* text) {
    return text != nullptr ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

void collectReaderError(void* collector, xmlErrorPtr error) { detail::collectError(collector, error); }

}  // namespace

bool readChildTexts(const std::filesystem::path& file, const Schema& schema, std::string_view name,
                    std::string_view child, const std::function<void(const std::string*)>& onText) {
    initialiseLibrary();
    detail::FirstError collector;
    detail::ErrorScope scope(collector);
    // The reader goes first: it unplugs the validator when it is freed.
    std::unique_ptr<xmlSchemaValidCtxt, detail::ValidContextDeleter> validator(xmlSchemaNewValidCtxt(schema.compiled()));
    if (!validator) return false;
    std::unique_ptr<xmlTextReader, ReaderDeleter> reader(
        xmlReaderForFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_BIG_LINES));
    if (!reader) return false;
    xmlTextReaderSetStructuredErrorHandler(reader.get(), &collectReaderError, &collector);
    xmlSchemaSetValidStructuredErrors(validator.get(), &detail::collectError, &collector);
    if (xmlTextReaderSchemaValidateCtxt(reader.get(), validator.get(), 0) != 0) return false;

    const std::string_view namespaceUri = schema.targetNamespace();
    bool inRecord = false;                // within an element `name`
    std::optional<std::string> text;      // the first `child` of the record, once seen
    bool inChild = false;                 // within that first `child`
    int result = 0;
    while ((result = xmlTextReaderRead(reader.get())) == 1 && !collector.set) {
        const int type = xmlTextReaderNodeType(reader.get());
        const int depth = xmlTextReaderDepth(reader.get());
        // A document type declaration ends the read with false, before any later record is handed
        // on.
        if (type == XML_READER_TYPE_DOCUMENT_TYPE) return false;
        const bool ours = chars(xmlTextReaderConstNamespaceUri(reader.get())) == namespaceUri;
        const std::string_view local = chars(xmlTextReaderConstLocalName(reader.get()));
        if (type == XML_READER_TYPE_ELEMENT) {
            const bool empty = xmlTextReaderIsEmptyElement(reader.get()) == 1;
            // Depth 1 is a child of the root. An empty record such as <name/> has no end tag, so
            // control falls through to the record's end and onText gets null.
            if (depth == 1 && ours && local == name) {
                inRecord = true;
                text.reset();
                if (!empty) continue;
            } else if (inRecord && depth == 2 && ours && local == child && !text) {
                text.emplace();
                inChild = !empty;
                continue;
            } else {
                continue;
            }
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            // Elements nested in the child sit at depth 3 or deeper, so their texts are appended
            // too, and only the child's own end tag clears inChild.
            if (inChild && depth == 2) inChild = false;
            if (!(inRecord && depth == 1)) continue;
        } else {
            if (inChild && (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
                            type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE))
                text->append(detail::fromUtf8(chars(xmlTextReaderConstValue(reader.get()))));
            continue;
        }
        // The end of a record.
        inRecord = false;
        onText(text ? &*text : nullptr);
    }
    // When the loop stops on a collected error, result is still 1, so such a run returns false; a
    // read error (-1) returns false too.
    return result == 0 && !collector.set && xmlTextReaderIsValid(reader.get()) == 1;
}

}  // namespace dob::xml
