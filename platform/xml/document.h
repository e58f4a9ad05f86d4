// XML documents on libxml2: loading from a file or from memory, the first error of a failed load or
// validation, XPath 1.0 queries with bound namespace prefixes and values passed as variables, and the nodes
// they select.
//
// Every text that goes in or comes out (queries, variable values, names, node texts, error texts) is code page
// 1250; documents may declare windows-1250, iso-8859-2, UTF-8 or any other encoding libxml2 knows.
// Loading never touches the network, never reads a DTD and refuses a document type declaration, so no
// entity is ever expanded.
#pragma once

#include "platform/xml/error.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlNode;

namespace dob::xml {

class Schema;

// The first error of a load or of a validation (the parse error object of the callers).
struct ParseError {
    bool failed = false;
    std::string reason;   // the engine's message, code page 1250, without a trailing line break
    int line = 0;         // 1-based line of the error, 0 when unknown
    int column = 0;       // 1-based column, 0 when unknown
    std::string srcText;  // the source line the error is on, as its bytes stand in the file (no line end)
    std::string url;      // the file or resource name the document was loaded from
};

// Values that a query refers to as $name. Each value becomes an XPath string, so it matches itself and
// nothing else, whatever quotes or operators it holds.
using XPathVariables = std::vector<std::pair<std::string, std::string>>;

namespace detail {
struct DocumentState;
}

// A node of a loaded document (element, attribute, text, or the document itself). Keeps its document alive.
// An empty Node (no document) converts to false.
class Node {
public:
    Node() = default;

    explicit operator bool() const { return node_ != nullptr; }
    bool isElement() const;
    bool isAttribute() const;

    // The node's name as the document writes it, prefix included ("x:Model"); empty for text nodes.
    std::string name() const;
    // The name without its prefix.
    std::string localName() const;
    // The namespace URI of the node's name, empty when it has none.
    std::string namespaceUri() const;
    // The text of the node: its own value for an attribute or text, the concatenated text of its
    // descendants for an element.
    std::string text() const;
    // The value of an unqualified attribute of an element.
    std::optional<std::string> attribute(std::string_view name) const;
    // The line of the node in its source, 0 when unknown.
    long line() const;

    Node parent() const;
    std::vector<Node> childElements() const;

    // XPath 1.0 relative to this node, with the document's selection namespaces. Throw XmlError when the
    // query is not valid XPath or does not give a node set.
    std::vector<Node> selectNodes(std::string_view query, const XPathVariables& variables = {}) const;
    Node selectSingleNode(std::string_view query, const XPathVariables& variables = {}) const;

    bool operator==(const Node& other) const { return node_ == other.node_; }

private:
    friend class Document;
    Node(std::shared_ptr<detail::DocumentState> document, _xmlNode* node)
        : document_(std::move(document)), node_(node) {}

    std::shared_ptr<detail::DocumentState> document_;
    _xmlNode* node_ = nullptr;
};

// One XML document. Copies share the same document.
class Document {
public:
    Document();

    // Largest input accepted (bytes).
    static constexpr std::size_t kMaxInputSize = 64u * 1024u * 1024u;

    // Parses a file (read without following a symbolic link). False with parseError() filled on failure;
    // the document then holds nothing.
    bool loadFile(const std::filesystem::path& path);
    // Parses bytes exactly as given (no terminator needed); `name` is used in error texts.
    bool loadMemory(std::string_view bytes, std::string_view name = {});

    bool isLoaded() const;
    const ParseError& parseError() const;
    // Drops the tree (if any) and keeps `error` as the reason of a failed load (for loads that fail before or
    // after parsing, such as a missing resource or a document that is not valid).
    void setLoadFailure(ParseError error);

    // Validates the whole document against a schema. False with parseError() set to the first validity error.
    bool validate(const Schema& schema);

    // Binds prefixes for XPath queries (the "SelectionNamespaces" property); replaces earlier bindings.
    void setSelectionNamespaces(std::vector<std::pair<std::string, std::string>> prefixToUri);

    Node documentNode() const;
    Node rootElement() const;
    std::vector<Node> selectNodes(std::string_view query, const XPathVariables& variables = {}) const;
    Node selectSingleNode(std::string_view query, const XPathVariables& variables = {}) const;

    // The source bytes the document was parsed from (empty when not loaded).
    const std::string& sourceBytes() const;

private:
    friend class Schema;
    std::shared_ptr<detail::DocumentState> state_;
};

// Makes sure libxml2 is initialised (done by every entry point; callable from any thread).
void initialiseLibrary();

}  // namespace dob::xml
