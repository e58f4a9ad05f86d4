/*
 * Builds XML text in one string buffer, `out_`. The stack `open_` records each started element so
 * that `endElement` closes the innermost one. `element` is either a self-closing tag or a start
 * tag, escaped text and an end tag. Text and attribute values are escaped as they are appended,
 * while names pass through unchanged. `take` hands over the buffer and clears both the buffer and
 * the stack; `toCrLf` is a separate helper.
 */
#include "platform/xml/writer.h"

#include "platform/xml/error.h"

namespace dob::xml {

namespace {

// Bytes at or above 0x80 count as ordinary characters here, so code page 1250 letters pass
// through.
bool isForbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// '>' is escaped everywhere, the quote only in attribute values, and the apostrophe never.
std::string escape(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (attribute) {
                    out += "&quot;";
                } else {
                    out += c;
                }
                break;
            default:
                // Forbidden control bytes are dropped without any error.
                if (!isForbiddenControl(static_cast<unsigned char>(c))) out += c;
        }
    }
    return out;
}

}  // namespace

std::string XmlWriter::escapeText(std::string_view text) { return escape(text, false); }
std::string XmlWriter::escapeAttribute(std::string_view text) { return escape(text, true); }

void XmlWriter::declaration(std::string_view encoding, bool blankBeforeEnd) {
    out_ += "<?xml version=\"1.0\" encoding=\"";
    out_ += encoding;
    out_ += blankBeforeEnd ? "\" ?>" : "\"?>";
}

void XmlWriter::raw(std::string_view bytes) { out_ += bytes; }

void XmlWriter::writeStartTag(std::string_view name, const Attributes& attributes, bool empty) {
    // An empty name is the only check; element and attribute names are written as given, without
    // escaping.
    if (name.empty()) throw XmlError(kXmlEInvalidArg, "an element needs a name");
    out_ += '<';
    out_ += name;
    for (const auto& [attributeName, value] : attributes) {
        out_ += ' ';
        out_ += attributeName;
        out_ += "=\"";
        out_ += escapeAttribute(value);
        out_ += '"';
    }
    out_ += empty ? "/>" : ">";
}

void XmlWriter::startElement(std::string_view name, const Attributes& attributes) {
    writeStartTag(name, attributes, false);
    // The name is pushed only after the tag is written, so a refused empty name leaves the stack
    // unchanged.
    open_.emplace_back(name);
}

void XmlWriter::endElement() {
    // Closing with nothing open throws instead of writing an unmatched end tag.
    if (open_.empty()) throw XmlError(kXmlEFail, "no element is open");
    out_ += "</";
    out_ += open_.back();
    out_ += '>';
    open_.pop_back();
}

void XmlWriter::element(std::string_view name, std::string_view text, const Attributes& attributes,
                        bool emptyTag) {
    // `emptyTag` has no effect when the text is not empty.
    if (text.empty() && emptyTag) {
        writeStartTag(name, attributes, true);
        return;
    }
    startElement(name, attributes);
    characters(text);
    endElement();
}

void XmlWriter::characters(std::string_view text) { out_ += escapeText(text); }

std::string XmlWriter::take() {
    std::string result = std::move(out_);
    // A moved-from string has an unspecified value, so it is cleared explicitly before reuse.
    out_.clear();
    open_.clear();
    return result;
}

std::string toCrLf(std::string_view text) {
    std::string out;
    // Reserves room for one carriage return per sixteen bytes; more line feeds just make the
    // string grow.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace dob::xml
