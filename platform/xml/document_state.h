// Internal state shared by the XML layer's sources (not for callers).
#pragma once

#include "platform/xml/document.h"

#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlerror.h>

#include <string>
#include <utility>
#include <vector>

namespace dob::xml::detail {

struct DocumentState {
    DocumentState() = default;
    ~DocumentState();
    DocumentState(const DocumentState&) = delete;
    DocumentState& operator=(const DocumentState&) = delete;

    xmlDocPtr doc = nullptr;
    std::string source;
    ParseError error;
    std::vector<std::pair<std::string, std::string>> namespaces;
};

// Keeps the first error (level error or fatal) that libxml2 reports.
struct FirstError {
    bool set = false;
    std::string message;  // UTF-8 as libxml2 gives it
    int line = 0;
    int column = 0;
    // Keeps the error when none is kept yet. Warnings are ignored.
    void take(const xmlError* error);
    void take(std::string text, int atLine, int atColumn = 0);
};

// Routes libxml2's thread-wide structured errors of the current thread into a collector while alive.
class ErrorScope {
public:
    explicit ErrorScope(FirstError& collector);
    ~ErrorScope();
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;

private:
    xmlStructuredErrorFunc previousHandler_;
    void* previousContext_;
};

void collectError(void* collector, xmlErrorPtr error);

// Fills a ParseError from a collected error and the document's source bytes.
ParseError makeParseError(const FirstError& error, const std::string& source, const std::string& url,
                          std::string_view fallbackReason);

// The line `line` (1-based) of a text, without its line end; empty when there is no such line.
std::string sourceLine(const std::string& source, int line);

std::string toUtf8(std::string_view cp1250);
std::string fromUtf8(std::string_view utf8);
std::string fromXmlChars(const xmlChar* text);
// Removes trailing white space (libxml2's messages end with a line break).
std::string trimRight(std::string text);

// Frees a schema validation context: a document validated whole, or a file validated as it is read.
struct ValidContextDeleter {
    void operator()(xmlSchemaValidCtxt* context) const { xmlSchemaFreeValidCtxt(context); }
};

}  // namespace dob::xml::detail
