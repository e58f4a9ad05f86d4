// The sales clearing journal: the file zerowanie_sprzedazy.txt in a device configuration's data folder, through which
// the sales a register may have cleared are known after a sales read ended before its report (the device program
// killed, crashed or cut off by a power cut). One definition for the cash-register driver and the device program.
//
// Lines of text (code page 1250), the first "zerowanie sprzedazy 1", then one line a sales line:
//   <state> TAB <kind> TAB <quantity> TAB <value> TAB <code>
// quantity and value in ten-thousandths (signed), the code with '\', TAB, CR and LF written as \\, \t, \r and \n.
//   C  the line left the register with an earlier read and has not reached the host yet: handed over by the next read
//   P  the line of this read that the register may clear (written for every line of the result file, synced, before
//      the result file is reported closed, and before a register that clears as it is acknowledged gets the answer)
//   A  the register cleared the line in this read (its acknowledgement went out)
// The device program writes it; a read that finds it settles it (a pending line the register's counters no longer
// hold left the register) and hands the lines that left over with its own. A read whose report ends with an outcome
// that hands its results over ("OK", "I", "W") deletes it last of all; the driver deletes it once it has taken a
// result file of a read that ended (should that read have ended before deleting it), and whenever it finds it beside
// the kept copy obroty.xml.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dob::schemas::sales {

inline constexpr const char* kJournalFile = "zerowanie_sprzedazy.txt";

// A sales code as a field of a line of this journal or of the sales ledger: '\', TAB, LF and CR are written as \\,
// \t, \n and \r, so that every code, whatever it holds, comes back exactly.
inline std::string escapedCode(std::string_view code) {
  std::string text;
  for (const char c : code) {
    switch (c) {
      case '\\': text += "\\\\"; break;
      case '\t': text += "\\t"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      default: text += c;
    }
  }
  return text;
}

// The code of a field written by escapedCode; nothing for a field no code gives (a lone or unknown escape).
inline std::optional<std::string> unescapedCode(std::string_view text) {
  std::string code;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      code += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': code += '\\'; break;
      case 't': code += '\t'; break;
      case 'n': code += '\n'; break;
      case 'r': code += '\r'; break;
      default: return std::nullopt;
    }
  }
  return code;
}

}  // namespace dob::schemas::sales
