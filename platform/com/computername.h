// The name of another computer the runtime reaches (the factory's moniker, the SSH transport, a host's command
// line): a host name of letters, digits, '-' and '.', 1 to 253 characters, not starting with '-', so that it can
// never read as an option of the program that reaches the computer, nor carry more of a display name.
#pragma once

#include <cstddef>
#include <string_view>

namespace dob::com {

inline constexpr std::size_t kMaxComputerName = 253;

constexpr bool isComputerName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxComputerName || name.front() == u'-') return false;
  for (char16_t c : name) {
    const bool allowed =
        (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace dob::com
