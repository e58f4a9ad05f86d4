// A streaming writer of XML text in code page 1250, byte for byte under the caller's control: no declaration,
// line breaks or indentation unless asked for; attributes in the order given; escaping as an MSXML SAX writer
// does it (text: & < >, attribute values: & < > ").
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dob::xml {

using Attributes = std::vector<std::pair<std::string, std::string>>;

class XmlWriter {
public:
    // Appends the declaration <?xml version="1.0" encoding="windows-1250"?> (or with the given encoding).
    void declaration(std::string_view encoding = "windows-1250", bool blankBeforeEnd = false);
    // Appends raw bytes (line breaks, indentation, anything the caller prescribes).
    void raw(std::string_view bytes);

    void startElement(std::string_view name, const Attributes& attributes = {});
    void endElement();
    // An element with only text: <name attrs>text</name>; `emptyTag` writes <name attrs/> when text is empty.
    void element(std::string_view name, std::string_view text, const Attributes& attributes = {},
                 bool emptyTag = false);
    void characters(std::string_view text);

    // Names of the elements still open, innermost last.
    const std::vector<std::string>& openElements() const { return open_; }
    const std::string& str() const { return out_; }
    std::string take();

    // Escaping used by the writer. Characters XML 1.0 forbids (bytes 0x00-0x1F other than tab, line feed
    // and carriage return) are left out.
    static std::string escapeText(std::string_view text);
    static std::string escapeAttribute(std::string_view text);

private:
    void writeStartTag(std::string_view name, const Attributes& attributes, bool empty);

    std::string out_;
    std::vector<std::string> open_;
};

// Text-mode line ends: every line feed becomes carriage return and line feed, exactly as a Windows text-mode
// stream writes it (a carriage return already before it stays, giving CR CR LF).
std::string toCrLf(std::string_view text);

}  // namespace dob::xml
