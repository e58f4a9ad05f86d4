// Compiled XML Schema (XSD 1.0) documents and a process-wide cache of them.
#pragma once

#include "platform/xml/document.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct _xmlSchema;

namespace dob::xml {

// One compiled schema. Immutable once compiled; may validate on several threads at once.
class Schema {
public:
    // Compiles a loaded schema document. Throws XmlError (E_FAIL, with the engine's first message) when
    // the document is not a valid schema.
    static std::shared_ptr<const Schema> compile(const Document& schemaDocument);

    ~Schema();
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    // The schema's targetNamespace attribute (empty when it has none).
    const std::string& targetNamespace() const { return targetNamespace_; }
    // The engine's compiled schema (for the streaming reader).
    _xmlSchema* compiled() const { return schema_; }

private:
    friend class Document;
    Schema() = default;

    Document document_;  // the compiled schema refers to its source tree
    _xmlSchema* schema_ = nullptr;
    std::string targetNamespace_;
};

// Compiled schemas keyed by a caller's key (a resource id and the module it came from). Thread-safe.
class SchemaCache {
public:
    // The schema stored under the key, or null.
    std::shared_ptr<const Schema> find(const std::string& key) const;

    // Compiles the schema document and stores it under the key. Throws XmlError when the document is not a
    // valid schema or when its target namespace is not `namespaceUri` (the schema must describe the
    // namespace it is added for).
    std::shared_ptr<const Schema> add(const std::string& key, std::string_view namespaceUri,
                                      const Document& schemaDocument);

    void clear();

    // The cache that the framework's loaders share.
    static SchemaCache& processWide();

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Schema>> schemas_;
};

}  // namespace dob::xml
