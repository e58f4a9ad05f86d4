/*
 * Parses XML bytes with libxml2 into a DocumentState and answers XPath queries over it. Strings
 * cross the API in code page 1250 and are converted to and from the UTF-8 that libxml2 uses. While
 * a parse or a query runs, an ErrorScope sends libxml2's structured errors to a FirstError, which
 * keeps only the first error of level error or worse. A failed load leaves a state with no doc but
 * with a ParseError that carries the reason, the position and the text of the offending source
 * line. Each load replaces the Document's state instead of editing it, and Node values are built
 * from that same state pointer.
 */
#include "platform/xml/document.h"

#include "platform/os/files.h"
#include "platform/text/codepage.h"
#include "platform/xml/document_state.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <mutex>

namespace dob::xml {

namespace detail {

// A state owns its doc and frees it here; a failed load leaves doc null, so nothing is freed.
DocumentState::~DocumentState() {
    if (doc != nullptr) xmlFreeDoc(doc);
}

void FirstError::take(const xmlError* error) {
    // Warnings, whose level is below XML_ERR_ERROR, are ignored, and once an error is kept every
    // later one is dropped; libxml2 puts the column of a structured error in int2.
    if (set || error == nullptr || error->level < XML_ERR_ERROR) return;
    take(error->message != nullptr ? std::string(error->message) : std::string("XML error"), error->line,
         error->int2);
}

// Only the first call takes effect, so the earliest failure is the one reported, even when libxml2
// reports further errors that follow from it.
void FirstError::take(std::string text, int atLine, int atColumn) {
    if (set) return;
    set = true;
    message = std::move(text);
    line = atLine;
    column = atColumn;
}

// The callback shape libxml2 expects; collector is the FirstError that ErrorScope registered as
// the handler's context.
void collectError(void* collector, xmlErrorPtr error) {
    if (collector != nullptr) static_cast<FirstError*>(collector)->take(error);
}

// Saves the current global handler and its context before installing collectError, and the
// destructor puts them back, so scopes can nest and the caller's handler returns even when an
// exception leaves the scope.
ErrorScope::ErrorScope(FirstError& collector)
    : previousHandler_(xmlStructuredError), previousContext_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(&collector, &collectError);
}

ErrorScope::~ErrorScope() { xmlSetStructuredErrorFunc(previousContext_, previousHandler_); }

std::string sourceLine(const std::string& source, int line) {
    if (line < 1) return {};
    std::size_t start = 0;
    for (int current = 1; current < line; ++current) {
        std::size_t end = source.find('\n', start);
        if (end == std::string::npos) return {};
        start = end + 1;
    }
    std::size_t end = source.find('\n', start);
    std::string text = source.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

std::string toUtf8(std::string_view cp1250) { return dob::text::cp1250ToUtf8(cp1250); }
std::string fromUtf8(std::string_view utf8) { return dob::text::utf8ToCp1250(utf8); }

// A null libxml2 string becomes empty; any other is converted from UTF-8 to code page 1250.
std::string fromXmlChars(const xmlChar* text) {
    if (text == nullptr) return {};
    return fromUtf8(reinterpret_cast<const char*>(text));
}

// Strips trailing newlines, carriage returns, spaces and tabs, such as the newline libxml2 puts at
// the end of its messages.
std::string trimRight(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.pop_back();
    return text;
}

// Without a recorded error the reason is fallbackReason and the position is 0, so srcText is
// empty.
ParseError makeParseError(const FirstError& error, const std::string& source, const std::string& url,
                          std::string_view fallbackReason) {
    ParseError result;
    result.failed = true;
    result.url = url;
    result.reason = error.set ? trimRight(fromUtf8(error.message)) : std::string(fallbackReason);
    result.line = error.set ? error.line : 0;
    result.column = error.set ? error.column : 0;
    result.srcText = sourceLine(source, result.line);
    return result;
}

}  // namespace detail

using detail::DocumentState;
using detail::FirstError;

// xmlInitParser runs once per process, even when the first loads or queries start on several
// threads at once.
void initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

namespace {

// XML_PARSE_NONET stops libxml2 from fetching anything over the network; XML_PARSE_BIG_LINES keeps
// line numbers above 65535 exact.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_BIG_LINES;

struct ParserContextDeleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// SAX hook for <!DOCTYPE ...>: the documents of this system never have one, and refusing it keeps entity
// declarations (and any expansion of them) out.
void refuseDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    // parseBytes stores the FirstError in _private. Recording the error there makes collector.set
    // true, so parseBytes rejects the document even if libxml2 still returns one after
    // xmlStopParser.
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    auto* collector = static_cast<FirstError*>(parser->_private);
    if (collector != nullptr)
        collector->take("DOCTYPE declarations are not allowed", xmlSAX2GetLineNumber(context),
                        xmlSAX2GetColumnNumber(context));
    xmlStopParser(parser);
}

// Always returns a state; on failure its doc is null and its error is filled in. Only a parser
// that cannot be created throws. The size check runs before libxml2 sees the bytes and before the
// size is cast to int.
std::shared_ptr<DocumentState> parseBytes(std::string bytes, const std::string& name) {
    initialiseLibrary();
    auto state = std::make_shared<DocumentState>();
    state->source = std::move(bytes);
    FirstError collector;
    if (state->source.size() > Document::kMaxInputSize) {
        collector.take("document too large", 0);
        // The collector is already set, so no fallback reason is needed.
        state->error = detail::makeParseError(collector, state->source, name, {});
        return state;
    }
    // Installed only after the size check and kept until the function returns, so every libxml2
    // error raised while parsing reaches the collector.
    detail::ErrorScope scope(collector);
    std::unique_ptr<xmlParserCtxt, ParserContextDeleter> parser(xmlNewParserCtxt());
    if (!parser) throw XmlError(kXmlOutOfMemory, "XML parser could not be created");
    parser->_private = &collector;
    // libxml2 calls the internalSubset hook when it meets a DOCTYPE, which sends every document
    // with a DOCTYPE to refuseDoctype.
    parser->sax->internalSubset = &refuseDoctype;
    xmlDocPtr doc = xmlCtxtReadMemory(parser.get(), state->source.data(), static_cast<int>(state->source.size()),
                                      nullptr, nullptr, kParseOptions);
    // A document is accepted only when all four hold: a tree came back, it is well-formed, its
    // namespaces are well-formed, and no error was collected (a refused DOCTYPE counts as one).
    bool wellFormed = doc != nullptr && parser->wellFormed != 0 && parser->nsWellFormed != 0 && !collector.set;
    if (!wellFormed) {
        if (doc != nullptr) xmlFreeDoc(doc);
        // If the handler saw no error of level error or worse, the context's last error is tried;
        // if that is null too, take ignores it and the fallback reason is used.
        if (!collector.set) collector.take(xmlCtxtGetLastError(parser.get()));
        state->error = detail::makeParseError(collector, state->source, name, "the document is not well-formed");
        return state;
    }
    // The state takes ownership of doc. A fresh ParseError keeps the document's name so that later
    // reports can cite it.
    state->doc = doc;
    state->error = ParseError{};
    state->error.url = name;
    return state;
}

struct XPathContextDeleter {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectDeleter {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

// Used as the XPath context's own error callback, which libxml2 calls with userData, that is, the
// same FirstError.
void collectXPathError(void* collector, xmlErrorPtr error) {
    if (collector != nullptr) static_cast<FirstError*>(collector)->take(error);
}

// Evaluates query with contextNode as the starting point, after binding the state's namespace
// prefixes and the given variables as UTF-8 strings. Every failure throws XmlError; an empty
// selection returns an empty vector.
std::vector<xmlNodePtr> evaluate(const DocumentState& state, xmlNodePtr contextNode, std::string_view query,
                                 const XPathVariables& variables) {
    initialiseLibrary();
    if (state.doc == nullptr) throw XmlError(kXmlEFail, "no document is loaded");
    FirstError collector;
    detail::ErrorScope scope(collector);
    std::unique_ptr<xmlXPathContext, XPathContextDeleter> context(xmlXPathNewContext(state.doc));
    if (!context) throw XmlError(kXmlOutOfMemory, "XPath context could not be created");
    context->error = &collectXPathError;
    context->userData = &collector;
    // The prefixes come from setSelectionNamespaces; a binding that fails throws with the prefix
    // in its code page 1250 form.
    for (const auto& [prefix, uri] : state.namespaces) {
        std::string prefix8 = detail::toUtf8(prefix);
        std::string uri8 = detail::toUtf8(uri);
        if (xmlXPathRegisterNs(context.get(), BAD_CAST prefix8.c_str(), BAD_CAST uri8.c_str()) != 0)
            throw XmlError(kXmlEInvalidArg, "namespace prefix could not be bound: " + prefix);
    }
    for (const auto& [name, value] : variables) {
        std::string name8 = detail::toUtf8(name);
        std::string value8 = detail::toUtf8(value);
        if (xmlXPathRegisterVariable(context.get(), BAD_CAST name8.c_str(),
                                     xmlXPathNewString(BAD_CAST value8.c_str())) != 0)
            throw XmlError(kXmlEInvalidArg, "XPath variable could not be bound: " + name);
    }
    // Relative paths in query resolve from this node; Document's queries pass the document node.
    context->node = contextNode;
    std::string query8 = detail::toUtf8(query);
    std::unique_ptr<xmlXPathObject, XPathObjectDeleter> result(
        xmlXPathEvalExpression(BAD_CAST query8.c_str(), context.get()));
    // A null result means the expression could not be compiled or evaluated; the first collected
    // message becomes the reason, and the query is appended.
    if (!result) {
        std::string reason = collector.set ? detail::trimRight(detail::fromUtf8(collector.message))
                                           : std::string("invalid XPath expression");
        throw XmlError(kXmlEFail, reason + ": " + std::string(query));
    }
    // Only node sets are accepted; for example, "count(//a)" gives a number and throws.
    if (result->type != XPATH_NODESET)
        throw XmlError(kXmlEFail, "the XPath expression does not select nodes: " + std::string(query));
    std::vector<xmlNodePtr> nodes;
    // libxml2 may leave nodesetval null for an empty set, so this check covers that case.
    if (result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) nodes.push_back(result->nodesetval->nodeTab[i]);
    }
    // The XPath object is freed on return, but the node pointers point into the document's tree
    // and stay valid as long as the document does.
    return nodes;
}

}  // namespace

// Node

bool Node::isElement() const { return node_ != nullptr && node_->type == XML_ELEMENT_NODE; }
bool Node::isAttribute() const { return node_ != nullptr && node_->type == XML_ATTRIBUTE_NODE; }

// Elements and attributes with a prefixed namespace get "prefix:local", for example "cfg:item".
// Other node types fall back to localName.
std::string Node::name() const {
    if (node_ == nullptr) return {};
    if (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE) return localName();
    std::string local = detail::fromXmlChars(node_->name);
    if (node_->ns != nullptr && node_->ns->prefix != nullptr)
        return detail::fromXmlChars(node_->ns->prefix) + ":" + local;
    return local;
}

// Gives a name only for elements, attributes and processing instructions (their target); text,
// comment and document nodes get an empty string.
std::string Node::localName() const {
    if (node_ == nullptr) return {};
    switch (node_->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
        case XML_PI_NODE:
            return detail::fromXmlChars(node_->name);
        default:
            return {};
    }
}

std::string Node::namespaceUri() const {
    if (node_ == nullptr) return {};
    if ((node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE) && node_->ns != nullptr)
        return detail::fromXmlChars(node_->ns->href);
    return {};
}

// xmlNodeGetContent allocates the text, which for an element is the concatenated text of its
// descendants; the text is converted to code page 1250 and the copy is freed here.
std::string Node::text() const {
    if (node_ == nullptr) return {};
    xmlChar* content = xmlNodeGetContent(node_);
    std::string result = detail::fromXmlChars(content);
    if (content != nullptr) xmlFree(content);
    return result;
}

// xmlGetNoNsProp matches only attributes that have no namespace, and nodes that are not elements
// give nullopt.
std::optional<std::string> Node::attribute(std::string_view name) const {
    if (!isElement()) return std::nullopt;
    std::string name8 = detail::toUtf8(name);
    xmlChar* value = xmlGetNoNsProp(node_, BAD_CAST name8.c_str());
    if (value == nullptr) return std::nullopt;
    std::string result = detail::fromXmlChars(value);
    xmlFree(value);
    return result;
}

long Node::line() const { return node_ != nullptr ? xmlGetLineNo(node_) : 0; }

Node Node::parent() const {
    if (node_ == nullptr || node_->parent == nullptr) return {};
    return Node(document_, node_->parent);
}

// Skips text, comment and other non-element children, so whitespace between elements never shows
// up.
std::vector<Node> Node::childElements() const {
    std::vector<Node> result;
    if (node_ == nullptr) return result;
    for (xmlNodePtr child = node_->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) result.push_back(Node(document_, child));
    }
    return result;
}

// Querying an empty node throws instead of returning nothing; errors from evaluate propagate
// unchanged.
std::vector<Node> Node::selectNodes(std::string_view query, const XPathVariables& variables) const {
    if (node_ == nullptr) throw XmlError(kXmlEInvalidArg, "query on an empty node");
    std::vector<Node> result;
    for (xmlNodePtr node : evaluate(*document_, node_, query, variables)) result.push_back(Node(document_, node));
    return result;
}

// Returns the first node of the selection, or an empty Node when nothing matches; errors still
// throw.
Node Node::selectSingleNode(std::string_view query, const XPathVariables& variables) const {
    std::vector<Node> nodes = selectNodes(query, variables);
    return nodes.empty() ? Node() : nodes.front();
}

// Document

Document::Document() : state_(std::make_shared<DocumentState>()) {}

bool Document::loadFile(const std::filesystem::path& path) {
    std::error_code error;
    std::optional<std::string> bytes = dob::os::readWholeFile(path, error);
    std::string name = detail::fromUtf8(path.string());
    if (!bytes) {
        state_ = std::make_shared<DocumentState>();
        FirstError collector;
        collector.take("the file cannot be read: " + (error ? error.message() : std::string("unknown error")), 0);
        state_->error = detail::makeParseError(collector, {}, name, {});
        return false;
    }
    state_ = parseBytes(std::move(*bytes), name);
    // True only if parsing produced a tree; otherwise parseError() holds the reason.
    return isLoaded();
}

bool Document::loadMemory(std::string_view bytes, std::string_view name) {
    state_ = parseBytes(std::string(bytes), std::string(name));
    return isLoaded();
}

bool Document::isLoaded() const { return state_->doc != nullptr; }
const ParseError& Document::parseError() const { return state_->error; }
// Drops any loaded tree and forces failed to true, even if the caller passed a ParseError with
// failed false.
void Document::setLoadFailure(ParseError error) {
    state_ = std::make_shared<DocumentState>();
    error.failed = true;
    state_->error = std::move(error);
}

const std::string& Document::sourceBytes() const { return state_->source; }

// The prefixes are stored on the current state, so a later load, which replaces the state,
// discards them; set them after loading.
void Document::setSelectionNamespaces(std::vector<std::pair<std::string, std::string>> prefixToUri) {
    state_->namespaces = std::move(prefixToUri);
}

Node Document::documentNode() const {
    if (state_->doc == nullptr) return {};
    // The xmlDoc is used as the node for queries, so absolute paths and paths relative to the top
    // both start from the document itself.
    return Node(state_, reinterpret_cast<xmlNodePtr>(state_->doc));
}

Node Document::rootElement() const {
    if (state_->doc == nullptr) return {};
    xmlNodePtr root = xmlDocGetRootElement(state_->doc);
    return root != nullptr ? Node(state_, root) : Node();
}

// Throws rather than returning an empty list when nothing is loaded, including after a failed
// load.
std::vector<Node> Document::selectNodes(std::string_view query, const XPathVariables& variables) const {
    Node node = documentNode();
    if (!node) throw XmlError(kXmlEFail, "no document is loaded");
    return node.selectNodes(query, variables);
}

Node Document::selectSingleNode(std::string_view query, const XPathVariables& variables) const {
    Node node = documentNode();
    if (!node) throw XmlError(kXmlEFail, "no document is loaded");
    return node.selectSingleNode(query, variables);
}

}  // namespace dob::xml
