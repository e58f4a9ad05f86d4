// Helpers of the descriptor readers: XPath steps in the descriptor namespace, element-presence words, and the
// two ways a failure of the XML engine leaves a query (caught into the last error, or raised as a COM error).
#pragma once

#include "framework/util/xmlload.h"
#include "platform/com/comerror.h"
#include "platform/os/wintypes.h"
#include "platform/xml/document.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace dob::descriptor::detail {

// "DobDvcUni:A/DobDvcUni:B/..." for the element names given (code page 1250).
std::string path(std::initializer_list<std::string_view> elements);

// True when the text can only be an element or attribute name (letters, digits, '_', '-', '.'; bytes of code
// page 1250 letters above 0x7F), so that placing it in a query can never change what the query does. Names
// that fail it name no element of a descriptor.
bool isPlainName(std::string_view name);

// True when the node is an element named exactly "Model" (prefix included).
bool isModelNode(const dob::xml::Node& node);

// True when the XPath selects a node under `node`.
bool has(const dob::xml::Node& node, std::string_view xpath);

// An element name and the bit its presence sets.
struct NamedBit {
    const char* element;  // code page 1250
    DWORD bit;
};

// The OR of the bits of the elements present as children of the element at `parentPath` under `node`;
// 0 when that element is missing.
DWORD presentBits(const dob::xml::Node& node, const std::string& parentPath, std::span<const NamedBit> table);

// Runs a query; a failure of the XML engine is handed to XmlLoadFinish and the query answers 0.
template <typename Query>
int catchingXmlFailure(Query query) {
    try {
        return query();
    } catch (const dob::xml::XmlError& error) {
        XmlLoadFinish(error);
    } catch (const _com_error& error) {
        XmlLoadFinish(error);
    }
    return 0;
}

// Runs a query; a failure of the XML engine leaves it as a _com_error.
template <typename Query>
auto raisingXmlFailure(Query query) {
    try {
        return query();
    } catch (const dob::xml::XmlError& error) {
        raiseXmlComError(error);
    }
}

}  // namespace dob::descriptor::detail
