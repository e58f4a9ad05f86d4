/*
 * Forwards the code page 1250 services of platform/os to platform/text. Only the UTF-8 conversion
 * adds anything: a lossy conversion yields nullopt instead of text with '?' substitutes.
 */
#include "platform/os/cp1250_internal.h"

#include "platform/text/casefold.h"
#include "platform/text/codepage.h"

namespace dob::os::detail {

std::string foldName1250(std::string_view name) { return text::upper1250(name); }

bool equalsNoCase1250(std::string_view a, std::string_view b) { return text::equalsNoCase1250(a, b); }

std::string cp1250ToUtf8(std::string_view text) { return text::cp1250ToUtf8(text); }

std::optional<std::string> utf8ToCp1250(std::string_view text) {
    bool lossy = false;
    std::string converted = text::utf8ToCp1250(text, '?', &lossy);
    if (lossy) return std::nullopt;
    return converted;
}

}  // namespace dob::os::detail
