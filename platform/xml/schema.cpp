/*
 * Compiles XML Schema documents into libxml2 schemas, validates loaded Documents against them, and
 * keeps compiled schemas in a map guarded by a mutex. Compile works on its own copy of the schema
 * tree, which the Schema holds. Compile and validate both send the engine's errors into a
 * FirstError, through an ErrorScope and the context's own structured handler, and keep only the
 * first. A failed compile throws XmlError; a failed validation is stored as the document's
 * ParseError and returns false.
 */
#include "platform/xml/schema.h"

#include "platform/xml/document_state.h"

#include <libxml/xmlschemas.h>

namespace dob::xml {

using detail::FirstError;

namespace {

// Lets a unique_ptr free the parser context on every exit, including each throw below.
struct SchemaParserDeleter {
    void operator()(xmlSchemaParserCtxt* context) const { xmlSchemaFreeParserCtxt(context); }
};

}  // namespace

std::shared_ptr<const Schema> Schema::compile(const Document& schemaDocument) {
    initialiseLibrary();
    if (!schemaDocument.isLoaded()) throw XmlError(kXmlEInvalidArg, "the schema document is not loaded");
    // Built with new because make_shared cannot reach the private constructor.
    std::shared_ptr<Schema> schema(new Schema());
    // The schema parser may change the tree it reads, so it gets a copy of its own.
    schema->document_.state_->source = schemaDocument.sourceBytes();
    schema->document_.state_->doc = xmlCopyDoc(schemaDocument.state_->doc, 1);
    if (schema->document_.state_->doc == nullptr) throw XmlError(kXmlOutOfMemory, "the schema cannot be copied");
    // Read from the caller's document; a schema without targetNamespace gets an empty string,
    // which add then compares with the namespace asked for.
    schema->targetNamespace_ = schemaDocument.rootElement().attribute("targetNamespace").value_or(std::string());

    FirstError collector;
    detail::ErrorScope scope(collector);
    std::unique_ptr<xmlSchemaParserCtxt, SchemaParserDeleter> parser(
        xmlSchemaNewDocParserCtxt(schema->document_.state_->doc));
    if (!parser) throw XmlError(kXmlOutOfMemory, "the schema parser cannot be created");
    xmlSchemaSetParserStructuredErrors(parser.get(), &detail::collectError, &collector);
    schema->schema_ = xmlSchemaParse(parser.get());
    // Any collected error fails the compile even when a schema came back; the throw drops the
    // shared_ptr, and the destructor frees whatever was parsed.
    if (schema->schema_ == nullptr || collector.set) {
        std::string reason = collector.set ? detail::trimRight(detail::fromUtf8(collector.message))
                                           : std::string("the schema cannot be compiled");
        throw XmlError(kXmlEFail, reason);
    }
    return schema;
}

Schema::~Schema() {
    if (schema_ != nullptr) xmlSchemaFree(schema_);
}

bool Document::validate(const Schema& schema) {
    if (!isLoaded()) throw XmlError(kXmlEInvalidArg, "no document is loaded");
    FirstError collector;
    detail::ErrorScope scope(collector);
    // A new validation context on each call keeps the run's state out of the shared Schema, which
    // the threads test validates with from four threads at once.
    std::unique_ptr<xmlSchemaValidCtxt, detail::ValidContextDeleter> validator(xmlSchemaNewValidCtxt(schema.schema_));
    if (!validator) throw XmlError(kXmlOutOfMemory, "the schema validator cannot be created");
    xmlSchemaSetValidStructuredErrors(validator.get(), &detail::collectError, &collector);
    int result = xmlSchemaValidateDoc(validator.get(), state_->doc);
    // Negative means the engine itself failed; positive means the document is not valid and is
    // handled below.
    if (result < 0) throw XmlError(kXmlEFail, "internal error of the schema validator");
    if (result == 0 && !collector.set) return true;
    // The url of the earlier load is kept, and the fallback reason is used only when nothing was
    // collected.
    state_->error = detail::makeParseError(collector, state_->source, state_->error.url,
                                           "the document is not valid against its schema");
    return false;
}

std::shared_ptr<const Schema> SchemaCache::find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = schemas_.find(key);
    return found != schemas_.end() ? found->second : nullptr;
}

std::shared_ptr<const Schema> SchemaCache::add(const std::string& key, std::string_view namespaceUri,
                                               const Document& schemaDocument) {
    // Compiled outside the lock; a namespace mismatch throws before anything is stored, so the
    // cache stays as it was. A key already present is replaced.
    std::shared_ptr<const Schema> schema = Schema::compile(schemaDocument);
    if (schema->targetNamespace() != namespaceUri)
        throw XmlError(kXmlEFail, "the schema's target namespace \"" + schema->targetNamespace() +
                                      "\" is not the namespace \"" + std::string(namespaceUri) + "\"");
    std::lock_guard lock(mutex_);
    schemas_[key] = schema;
    return schema;
}

void SchemaCache::clear() {
    std::lock_guard lock(mutex_);
    schemas_.clear();
}

// A function-local static is initialised once, even when several threads reach it first.
SchemaCache& SchemaCache::processWide() {
    static SchemaCache cache;
    return cache;
}

}  // namespace dob::xml
