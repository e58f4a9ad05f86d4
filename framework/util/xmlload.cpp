#include "framework/util/xmlload.h"

#include "platform/xml/stream.h"

#include "framework/util/lasterror.h"
#include "framework/util/textpath.h"
#include "platform/os/files.h"
#include "platform/os/resources.h"
#include "platform/text/format.h"
#include "platform/xml/schema.h"
#include "platform/xml/typed.h"

#include <cstdint>
#include <filesystem>

using dob::xml::Document;
using dob::xml::Node;
using dob::xml::ParseError;

namespace {

// Used by invalidFileText when resourceString returns an empty text for this id.
constexpr unsigned kInvalidFormatStringId = 5066;
// "Nieprawidłowy format pliku \"%s\"" (code page 1250): the text of string 5066 when the chain lacks it.
constexpr const char* kInvalidFormatText = "Nieprawid\xB3owy format pliku \"%s\"";
// "Błąd pliku '%s':\n%s\n%s" (code page 1250).
constexpr const char* kFileErrorFormat = "B\xB3\xB9" "d pliku '%s':\n%s\n%s";
constexpr std::string_view kResPrefix = "res://";

// Kinds 2 and 8 look at one library only and may give null. Every other kind tries the register,
// printer and scale files in that order, and the first loaded one wins.
const dob::os::ResourceModule* configurationLibrary(int deviceKind) {
    auto loaded = [](const char* fileName) { return dob::os::findResourceModuleByFileName(fileName); };
    if (deviceKind == 2) return loaded(kPrinterConfigFile);
    if (deviceKind == 8) return loaded(kScaleConfigFile);
    if (const auto* module = loaded(kRegisterConfigFile)) return module;
    if (const auto* module = loaded(kPrinterConfigFile)) return module;
    return loaded(kScaleConfigFile);
}

// Only the file name is shown: "cfg/a.xml" appears as "a.xml", followed by ": " and the cleaned
// reason.
std::string invalidFileText(const std::string& pathOrUrl, const ParseError& error) {
    std::string format = dob::os::resourceString(kInvalidFormatStringId);
    if (format.empty()) format = kInvalidFormatText;
    return dob::text::format(format.c_str(), getFileNamePart(pathOrUrl).c_str()) + ": " +
           cleanErrorText(error.reason);
}

// The compiled schema of a resource, compiled once per resource of a loaded module. Nothing (with the last
// error set) when the resource is missing or not well-formed.
std::shared_ptr<const dob::xml::Schema> schemaFor(int schemaResourceId, const std::string& namespaceUri) {
    std::string url;
    // Device kind 0 means the URL follows the register, printer, scale fallback chain.
    ResUrl(schemaResourceId, url, 0);
    std::optional<std::string_view> bytes = dob::os::resolveResourceUrl(dob::util::toFileSystemPath(url));
    std::string key;
    if (bytes) {
        // The key holds the address and size of the resource bytes as well as the URL and
        // namespace. A module mapped again at another place, or with other bytes, therefore
        // compiles a new schema, while repeated calls against the same mapping hit the cache.
        key = url + "\n" + namespaceUri + "\n" + std::to_string(reinterpret_cast<std::uintptr_t>(bytes->data())) +
              ":" + std::to_string(bytes->size());
        if (auto cached = dob::xml::SchemaCache::processWide().find(key)) return cached;
    }
    Document schemaDocument;
    // report is true, so a missing or malformed schema has already set the "file error" text
    // before null is returned.
    if (LoadXmlResource(schemaDocument, schemaResourceId, true) == 0) return nullptr;
    // The key is empty only when the bytes could not be resolved; the bare URL is used then.
    return dob::xml::SchemaCache::processWide().add(key.empty() ? url : key, namespaceUri, schemaDocument);
}

}  // namespace

std::string& ResUrl(int resourceId, std::string& url, int deviceKind) {
    const dob::os::ResourceModule* library = configurationLibrary(deviceKind);
    // Without a loaded library, the URL names a resource of the running program itself.
    std::filesystem::path modulePath = library != nullptr ? library->path() : dob::os::programPath();
    url = dob::util::fromFileSystemPath(
        dob::os::makeResourceUrl(modulePath, "XML", static_cast<unsigned>(resourceId)));
    return url;
}

bool loadXmlDocument(Document& document, const std::string& pathOrUrl) {
    // This test is case-sensitive, unlike isResUrl; a text shorter than the prefix compares
    // unequal and is treated as a path.
    if (pathOrUrl.compare(0, kResPrefix.size(), kResPrefix) == 0) {
        std::optional<std::string_view> bytes =
            dob::os::resolveResourceUrl(dob::util::toFileSystemPath(pathOrUrl));
        // The failure is stored on the document, so callers read it through parseError just as
        // they would a parse failure.
        if (!bytes) {
            ParseError error;
            error.reason = "the resource is not in a loaded module";
            error.url = pathOrUrl;
            document.setLoadFailure(std::move(error));
            return false;
        }
        return document.loadMemory(*bytes, pathOrUrl);
    }
    if (pathOrUrl.empty()) {
        ParseError error;
        error.reason = "no file name";
        document.setLoadFailure(std::move(error));
        return false;
    }
    // If loading fails, the error's URL is replaced with the caller's code page 1250 text rather
    // than the converted UTF-8 path.
    bool loaded = document.loadFile(dob::util::toFileSystemPath(pathOrUrl));
    if (!loaded) {
        ParseError error = document.parseError();
        error.url = pathOrUrl;
        document.setLoadFailure(std::move(error));
    }
    return loaded;
}

int LoadXmlResource(Document& document, int resourceId, bool report) {
    std::string url;
    ResUrl(resourceId, url, 0);
    if (loadXmlDocument(document, url)) return 1;
    if (report) {
        const ParseError& error = document.parseError();
        setLastErrorText(
            dob::text::format(kFileErrorFormat, url.c_str(), error.reason.c_str(), error.srcText.c_str()));
    }
    return 0;
}

HRESULT LoadXmlWithSchema(Document& document, const std::string& pathOrUrl, int schemaResourceId,
                          const std::string& namespaceUri) {
    try {
        // Resetting first means a failure never leaves content from an earlier load in the
        // document.
        document = Document();
        std::shared_ptr<const dob::xml::Schema> schema = schemaFor(schemaResourceId, namespaceUri);
        // schemaFor has already set the last error, so nothing more is reported here.
        if (!schema) return E_FAIL;
        // Because of short-circuiting, validation runs only after a successful load. Either
        // failure is read from parseError, reported as the 5066 text with kXmlFileErrorCode, and
        // stored back on the document.
        if (!loadXmlDocument(document, pathOrUrl) || !document.validate(*schema)) {
            ParseError error = document.parseError();
            setLastError(invalidFileText(pathOrUrl, error), kXmlFileErrorCode);
            document.setLoadFailure(std::move(error));
            return E_FAIL;
        }
        // The "DobDvcUni" prefix is bound only on success; the Child readers' XPaths rely on it.
        document.setSelectionNamespaces({{"DobDvcUni", namespaceUri}});
        return S_OK;
    } catch (const dob::xml::XmlError& error) {
        // An exception from the engine also clears the document. XmlLoadFinish then sets the last
        // error and supplies the returned HRESULT.
        document = Document();
        return XmlLoadFinish(error);
    } catch (const _com_error& error) {
        document = Document();
        return XmlLoadFinish(error);
    }
}

bool ReadXmlChildTextsWithSchema(const std::filesystem::path& file, int schemaResourceId,
                                 const std::string& namespaceUri, std::string_view name, std::string_view child,
                                 const std::function<void(const std::string*)>& onText) {
    try {
        std::shared_ptr<const dob::xml::Schema> schema = schemaFor(schemaResourceId, namespaceUri);
        // A missing schema returns false without opening the file.
        return schema && dob::xml::readChildTexts(file, *schema, name, child, onText);
    } catch (const dob::xml::XmlError&) {
        return false;
    } catch (const _com_error&) {
        return false;
    }
}

HRESULT XmlLoadFinish(const dob::xml::XmlError& error) {
    // An empty description leaves the earlier last error in place; the HRESULT is returned either
    // way.
    if (!error.description().empty()) setLastErrorText(cleanErrorText(error.description()));
    return error.hresult();
}

HRESULT XmlLoadFinish(const _com_error& error) {
    if (!error.Description().empty()) setLastErrorText(cleanErrorText(error.Description()));
    return error.Error();
}

void raiseXmlComError(const dob::xml::XmlError& error) {
    _com_issue_errorex(error.hresult(), GUID_NULL, error.description());
}

namespace {

// Runs a reader, raising a failure of the XML layer as a COM error.
template <typename Reader>
bool comReader(Reader reader) {
    try {
        // Only XmlError is converted, and raiseXmlComError throws, so control never falls off the
        // end. Any other exception passes through unchanged.
        return reader();
    } catch (const dob::xml::XmlError& error) {
        raiseXmlComError(error);
    }
}

Node firstChild(const Node& node, std::string_view xpath) {
    // A null parent gives a null node, so the readers' single null test covers both a null parent
    // and an XPath that finds nothing.
    if (!node) return {};
    return node.selectSingleNode(xpath);
}

}  // namespace

bool XmlNodeText(const Node& node, std::string& text) {
    return comReader([&] {
        if (!node) return false;
        text = node.text();
        return true;
    });
}

bool XmlChildText(const Node& node, std::string_view xpath, std::string& text) {
    return comReader([&] {
        Node child = firstChild(node, xpath);
        if (!child) {
            // This is the only Child reader that changes its output on a miss: it empties the
            // text.
            text.clear();
            return false;
        }
        return XmlNodeText(child, text);
    });
}

bool XmlNodeLong(const Node& node, std::int32_t& value) {
    return comReader([&] {
        if (!node) return false;
        value = dob::xml::toInt32(node.text());
        return true;
    });
}

bool XmlChildLong(const Node& node, std::string_view xpath, std::int32_t& value) {
    return comReader([&] {
        // When nothing matches, XmlNodeLong gets a null node and returns false, leaving value
        // unchanged.
        return XmlNodeLong(firstChild(node, xpath), value);
    });
}

bool XmlChildShort(const Node& node, std::string_view xpath, std::int16_t& value) {
    return comReader([&] {
        Node child = firstChild(node, xpath);
        if (!child) return false;
        value = dob::xml::toInt16(child.text());
        return true;
    });
}

bool XmlChildBool(const Node& node, std::string_view xpath, bool& value) {
    return comReader([&] {
        Node child = firstChild(node, xpath);
        if (!child) return false;
        value = dob::xml::toBool(child.text());
        return true;
    });
}

bool XmlNodeCurrency(const Node& node, CUfCurrency& value) {
    return comReader([&] {
        if (!node) return false;
        value = CUfCurrency::FromRaw(dob::xml::toCurrency(node.text()), valid);
        return true;
    });
}

bool XmlChildCurrency(const Node& node, std::string_view xpath, CUfCurrency& value) {
    return comReader([&] {
        return XmlNodeCurrency(firstChild(node, xpath), value);
    });
}

bool XmlChildDate(const Node& node, std::string_view xpath, double& date, std::string_view typeName) {
    return comReader([&] {
        Node child = firstChild(node, xpath);
        if (!child) return false;
        // typeName decides how the text is parsed before it is turned into an OLE date.
        date = dob::xml::toOleDate(dob::xml::toDateTime(child.text(), typeName));
        return true;
    });
}

bool XmlChildTyp(const Node& node, std::string_view xpath, std::int32_t& goodsType) {
    return comReader([&] {
        Node child = firstChild(node, xpath);
        if (!child) return false;
        // The match is exact and case-sensitive: "o" or " O" gives 1.
        goodsType = child.text() == "O" ? 4 : 1;
        return true;
    });
}
