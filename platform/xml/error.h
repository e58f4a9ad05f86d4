// The exception of the XML layer: a failure of the XML engine itself (not a document that fails to load or
// validate, which is reported through ParseError), with an HRESULT-style code and a code page 1250
// description, so that callers can hand it on as a COM error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace dob::xml {

// HRESULT values the XML layer reports (same numbers as their Windows names).
inline constexpr std::int32_t kXmlEFail = static_cast<std::int32_t>(0x80004005);             // E_FAIL
inline constexpr std::int32_t kXmlEInvalidArg = static_cast<std::int32_t>(0x80070057);       // E_INVALIDARG
inline constexpr std::int32_t kXmlTypeMismatch = static_cast<std::int32_t>(0x80020005);      // DISP_E_TYPEMISMATCH
inline constexpr std::int32_t kXmlOverflow = static_cast<std::int32_t>(0x8002000A);          // DISP_E_OVERFLOW
inline constexpr std::int32_t kXmlOutOfMemory = static_cast<std::int32_t>(0x8007000E);       // E_OUTOFMEMORY

class XmlError : public std::runtime_error {
public:
    XmlError(std::int32_t hresult, std::string description)
        : std::runtime_error(description), hresult_(hresult), description_(std::move(description)) {}

    std::int32_t hresult() const { return hresult_; }
    // Code page 1250 text; may be empty.
    const std::string& description() const { return description_; }

private:
    std::int32_t hresult_;
    std::string description_;
};

}  // namespace dob::xml
