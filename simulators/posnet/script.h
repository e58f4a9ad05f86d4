// Statuses injected into the simulated POSNET register's commands: the script file in the data folder,
// one entry a line:
//   FUNCTION CALL STATUS
// FUNCTION is a library function ("POSS_PLUIns", "POS_OpenDevice"), CALL the number of its call in this
// opening of the device (1 for the first) or '*' for every call, STATUS a status in hexadecimal ("43038E",
// "0x8"). The call that an entry names gets the status instead of being carried out; a numbered entry is
// used up by it (the script file is written again without it). Lines starting with '#' and empty lines are
// skipped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dob::sim::posnet {

struct ScriptEntry {
  std::string function;
  uint32_t call = 0;  // 0: every call
  uint32_t status = 0;
  bool operator==(const ScriptEntry&) const = default;
};

class StatusScript {
public:
  StatusScript() = default;
  explicit StatusScript(std::vector<ScriptEntry> entries) : m_entries(std::move(entries)) {}

  // The script of a file's text; nullopt with `error` set for a line that is not an entry.
  static std::optional<StatusScript> parse(std::string_view text, std::string& error);
  // The text of the entries left.
  std::string text() const;

  // Counts a call of `function`: the status scripted for it, if any.
  std::optional<uint32_t> next(const std::string& function);
  // Whether an entry was used up since the last call of this function.
  bool takeUsedUp();

  const std::vector<ScriptEntry>& entries() const { return m_entries; }

private:
  std::vector<ScriptEntry> m_entries;
  std::map<std::string, uint32_t> m_calls;
  bool m_usedUp = false;
};

}  // namespace dob::sim::posnet
