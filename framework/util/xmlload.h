// XML loading of the drivers: res:// URLs of the configuration library's XML resources, loading a file or a
// resource, loading with validation against a schema resource, and the typed readers of nodes.
//
// Failures are reported in the framework's last error (framework/util/lasterror.h):
//  - a schema resource that is missing or not well-formed: text "Błąd pliku '%s':\n%s\n%s" (URL, reason,
//    source line), code unchanged;
//  - a file that is missing, not well-formed or not valid: text of string 5066 "Nieprawidłowy format pliku
//    \"%s\"" with the file name, ": " and the reason; code 0x80000042;
//  - a failure of the XML engine (XmlError): its description, cleaned; code unchanged.
#pragma once

#include <filesystem>
#include <functional>

#include "framework/currency/currency.h"
#include "platform/com/comerror.h"
#include "platform/com/hresult.h"
#include "platform/xml/document.h"
#include "platform/xml/error.h"

#include <cstdint>
#include <string>
#include <string_view>

// Status code of a file that fails to load or validate (string 5066).
inline constexpr std::uint32_t kXmlFileErrorCode = 0x80000042u;

// File names of the configuration libraries, by device kind.
inline constexpr const char* kRegisterConfigFile = "registerconfig.cfx";
inline constexpr const char* kPrinterConfigFile = "printerconfig.cfx";
inline constexpr const char* kScaleConfigFile = "scaleconfig.cfx";

// "res://<path>/XML/#<id>" for an XML resource of the configuration library of the device kind: 2 the
// fiscal-printer library, 8 the scale library, any other kind the cash-register library if loaded, else the
// fiscal-printer library if loaded, else the scale library. When the chosen library is not loaded, the path
// of the running program is used (loading the resource then fails). Returns `url`.
std::string& ResUrl(int resourceId, std::string& url, int deviceKind);

// Loads a document from a path, or from a loaded module's resource when the text begins with exactly
// "res://" (case-sensitive). True when it parsed; otherwise document.parseError() tells why.
bool loadXmlDocument(dob::xml::Document& document, const std::string& pathOrUrl);

// Loads the XML resource `resourceId` of the configuration library (ResUrl with device kind 0). 1 when
// loaded, 0 when not; with `report`, a failure sets the last error text to the "Błąd pliku" text.
int LoadXmlResource(dob::xml::Document& document, int resourceId, bool report);

// Loads a file or res:// URL validated against the schema resource `schemaResourceId`, whose target
// namespace must be `namespaceUri`. On S_OK the document binds the prefix "DobDvcUni" to the namespace for
// its queries. E_FAIL when the schema or the document fails (last error as above); the XmlError's HRESULT
// when the XML engine fails (dob::xml::XmlError or _com_error, handed to XmlLoadFinish).
HRESULT LoadXmlWithSchema(dob::xml::Document& document, const std::string& pathOrUrl, int schemaResourceId,
                          const std::string& namespaceUri);

// Reads a large file once without loading it as a document, validated against the schema resource as
// LoadXmlWithSchema does, handing `onText` the text of the first child `child` of each of the root's children
// `name` (dob::xml::readChildTexts). False when the schema cannot be had or the file is not read whole and
// valid: LoadXmlWithSchema then tells why.
bool ReadXmlChildTextsWithSchema(const std::filesystem::path& file, int schemaResourceId,
                                 const std::string& namespaceUri, std::string_view name, std::string_view child,
                                 const std::function<void(const std::string*)>& onText);

// Hands a failure of the XML engine on: the last error text becomes its description (cleaned) when it has
// one; returns its HRESULT.
HRESULT XmlLoadFinish(const _com_error& error);
HRESULT XmlLoadFinish(const dob::xml::XmlError& error);

// The COM error of a failure of the XML layer (its HRESULT and description), for code that raises failures
// of the XML engine as COM errors.
[[noreturn]] void raiseXmlComError(const dob::xml::XmlError& error);

// Typed readers. The Node form reads the node itself; the Child form first selects the first node that the
// XPath (relative to the node, with the document's "DobDvcUni" prefix) finds and returns false, leaving the
// output unchanged, when there is none (XmlChildText empties its text instead). A value that cannot be
// converted, and an XPath the engine refuses, raise _com_error (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, E_FAIL)
// with the engine's description.
bool XmlNodeText(const dob::xml::Node& node, std::string& text);
bool XmlChildText(const dob::xml::Node& node, std::string_view xpath, std::string& text);
bool XmlNodeLong(const dob::xml::Node& node, std::int32_t& value);
bool XmlChildLong(const dob::xml::Node& node, std::string_view xpath, std::int32_t& value);
bool XmlChildShort(const dob::xml::Node& node, std::string_view xpath, std::int16_t& value);
// "true" and "1" are true, "false" and "0" false.
bool XmlChildBool(const dob::xml::Node& node, std::string_view xpath, bool& value);
// A decimal with '.' as its point, rounded to ten-thousandths; the result is valid.
bool XmlNodeCurrency(const dob::xml::Node& node, CUfCurrency& value);
bool XmlChildCurrency(const dob::xml::Node& node, std::string_view xpath, CUfCurrency& value);
// The value read as the given XML Schema type ("date", "dateTime" or "time") into an OLE DATE.
bool XmlChildDate(const dob::xml::Node& node, std::string_view xpath, double& date,
                  std::string_view typeName = "date");
// Goods type: the text exactly "O" gives 4 (packaging), any other text 1 (goods).
bool XmlChildTyp(const dob::xml::Node& node, std::string_view xpath, std::int32_t& goodsType);
