/*
 * Reads a script's text into entries, writes the entries left back as text, and answers each call
 * of a function with its scripted status. `next` counts calls per function name in `m_calls`. A
 * numbered entry that matches the count is erased and sets `m_usedUp`, which `takeUsedUp` reports
 * once and clears. '*' entries stay for every call.
 */
#include "simulators/posnet/script.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace dob::sim::posnet {

namespace {

// Calls are counted up to this number (a script cannot name a later one).
constexpr uint32_t kMostCalls = 1000000;

// A leading 0x or 0X is dropped first, so "0x" alone leaves an empty text and fails, while
// "43038E" and "0x8" both pass.
bool parseHex(std::string text, uint32_t& value) {
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text.erase(0, 2);
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
  return !text.empty() && error == std::errc() && stop == end;
}

// "*" yields 0, the every-call mark; a number outside 1 to kMostCalls is refused.
bool parseCall(const std::string& text, uint32_t& call) {
  if (text == "*") {
    call = 0;
    return true;
  }
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, call);
  return !text.empty() && error == std::errc() && stop == end && call >= 1 && call <= kMostCalls;
}

}  // namespace

std::optional<StatusScript> StatusScript::parse(std::string_view text, std::string& error) {
  std::vector<ScriptEntry> entries;
  std::istringstream lines{std::string(text)};
  size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Skips lines of only spaces and tabs, and lines whose first other byte is '#'.
    if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
    std::istringstream words(line);
    ScriptEntry entry;
    std::string call;
    std::string status;
    std::string more;
    if (!(words >> entry.function >> call >> status) || (words >> more) || !parseCall(call, entry.call) ||
        !parseHex(status, entry.status)) {
      error = "line " + std::to_string(number) + ": not FUNCTION CALL STATUS";
      return std::nullopt;
    }
    entries.push_back(std::move(entry));
  }
  return StatusScript(std::move(entries));
}

std::string StatusScript::text() const {
  std::string text;
  for (const ScriptEntry& entry : m_entries) {
    char status[16];
    std::snprintf(status, sizeof status, "%X", entry.status);
    text += entry.function + ' ' + (entry.call == 0 ? std::string("*") : std::to_string(entry.call)) + ' ' + status + '\n';
  }
  return text;
}

std::optional<uint32_t> StatusScript::next(const std::string& function) {
  uint32_t& calls = m_calls[function];
  // The count stops at kMostCalls so it cannot wrap. The first matching entry in file order wins:
  // with "F * 8" above "F 3 5", call 3 gets 8 and the numbered entry stays.
  if (calls < kMostCalls) ++calls;
  for (auto at = m_entries.begin(); at != m_entries.end(); ++at) {
    if (at->function != function || (at->call != 0 && at->call != calls)) continue;
    const uint32_t status = at->status;
    if (at->call != 0) {
      m_entries.erase(at);
      m_usedUp = true;
    }
    return status;
  }
  return std::nullopt;
}

bool StatusScript::takeUsedUp() {
  const bool usedUp = m_usedUp;
  m_usedUp = false;
  return usedUp;
}

}  // namespace dob::sim::posnet
