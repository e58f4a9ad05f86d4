/*
 * Builds scripted faults and applies them to a simulated device's answers, and parses and prints
 * the two text forms of faults. Line faults name one numbered answer or a cut after some bytes;
 * call faults are lines of a file. FaultScript holds faults by answer number until take removes
 * them, and applyFaults turns one answer and its faults into the bytes to send. CallFaults::onCall
 * rereads the fault file on every call, counts the matching lines down and writes the file back,
 * so the counts carry across processes.
 */
#include "simulators/common/faults.h"

#include <algorithm>
#include <system_error>

#include "platform/os/files.h"
#include "platform/text/fields.h"

namespace dob::sim {

Fault Fault::delayBy(std::chrono::milliseconds delay) {
  Fault fault;
  fault.kind = Kind::delay;
  fault.delay = delay;
  return fault;
}

Fault Fault::silence() {
  Fault fault;
  fault.kind = Kind::silence;
  return fault;
}

Fault Fault::badCheck() {
  Fault fault;
  fault.kind = Kind::badCheck;
  return fault;
}

Fault Fault::extraBytes(std::vector<std::uint8_t> bytes, bool before) {
  Fault fault;
  fault.kind = Kind::extraBytes;
  fault.bytes = std::move(bytes);
  fault.before = before;
  return fault;
}

Fault Fault::truncate(std::size_t keep) {
  Fault fault;
  fault.kind = Kind::truncate;
  fault.keep = keep;
  return fault;
}

Fault Fault::replaceByte(std::size_t offset, std::uint8_t byte) {
  Fault fault;
  fault.kind = Kind::replace;
  // The replace kind reuses keep as the byte offset and takes bytes[0] as the new byte.
  fault.keep = offset;
  fault.bytes = {byte};
  return fault;
}

// A multimap, so several faults for the same answer number are all kept, in the order they were
// added.
void FaultScript::add(std::size_t replyNumber, Fault fault) { faults_.emplace(replyNumber, std::move(fault)); }

std::vector<Fault> FaultScript::take(std::size_t replyNumber) {
  std::vector<Fault> taken;
  auto [first, last] = faults_.equal_range(replyNumber);
  for (auto it = first; it != last; ++it) {
    taken.push_back(std::move(it->second));
  }
  // Erasing the range makes each fault apply once; a later take of the same number returns an
  // empty list.
  faults_.erase(first, last);
  return taken;
}

namespace {

bool has(const std::vector<Fault>& faults, Fault::Kind kind) {
  return std::any_of(faults.begin(), faults.end(), [kind](const Fault& fault) { return fault.kind == kind; });
}

}  // namespace

FaultedReply applyFaults(Reply reply, const std::vector<Fault>& faults, const DeviceModel& model) {
  FaultedReply result;
  // Silence wins over every other fault in the list: nothing else is applied, and bytes stays
  // empty.
  if (has(faults, Fault::Kind::silence)) {
    result.silenced = true;
    return result;
  }
  if (has(faults, Fault::Kind::badCheck)) {
    model.corruptCheck(reply);
  }
  // Replacements run before truncation, so offsets count in the full answer: on an 8-byte answer,
  // replace at 5 then truncate to 3 changes byte 5 and then cuts it off, and 3 bytes go out. An
  // offset at or past the end is ignored.
  for (const Fault& fault : faults) {
    if (fault.kind == Fault::Kind::replace && fault.keep < reply.bytes.size() && !fault.bytes.empty()) {
      reply.bytes[fault.keep] = fault.bytes.front();
    }
  }
  // Several truncations apply in list order, and each shortens only when keep is below the current
  // size, so the smallest keep wins: 8 bytes with keeps 5 and 3 end at 3 in either order.
  for (const Fault& fault : faults) {
    if (fault.kind == Fault::Kind::truncate && fault.keep < reply.bytes.size()) {
      reply.bytes.resize(fault.keep);
    }
  }
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
  // Extra bytes gather in list order into before or after; delays add up, so delays of 100 and 50
  // ms give 150 ms.
  for (const Fault& fault : faults) {
    if (fault.kind == Fault::Kind::extraBytes) {
      auto& target = fault.before ? before : after;
      target.insert(target.end(), fault.bytes.begin(), fault.bytes.end());
    }
    if (fault.kind == Fault::Kind::delay) {
      result.delay += fault.delay;
    }
  }
  // The bytes go out as the before bytes, then the faulted answer, then the after bytes; badCheck
  // was applied to the whole answer before any replacement or truncation.
  result.bytes = std::move(before);
  result.bytes.insert(result.bytes.end(), reply.bytes.begin(), reply.bytes.end());
  result.bytes.insert(result.bytes.end(), after.begin(), after.end());
  return result;
}

const char* const kLineFaultForms =
    "lose:N (answer N never sent), delay:N:MS (answer N late by MS ms), badcheck:N (answer N with a spoiled check), "
    "cut-received:B (line cut after B bytes received), cut-sent:B (line cut after B bytes sent)";

std::optional<LineFault> parseLineFault(std::string_view text, std::string& error) {
  // Every part after the kind must be a whole number, so 'delay:2:x' is refused as a bad number
  // before the kind is even looked at.
  const std::vector<std::string_view> parts = dob::text::splitAt(text, ':');
  std::vector<std::size_t> values;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const auto value = dob::text::wholeNumber<std::size_t>(parts[i]);
    if (!value) {
      error = "bad number in fault '" + std::string(text) + "'";
      return std::nullopt;
    }
    values.push_back(*value);
  }
  const std::string_view kind = parts[0];
  LineFault fault;
  // Answer numbers start at 1, so 'lose:0' falls through to the unknown-fault error; a cut may be
  // at 0 bytes.
  if (kind == "lose" && values.size() == 1 && values[0] > 0) {
    fault.answer = values[0];
    fault.fault = Fault::silence();
  } else if (kind == "delay" && values.size() == 2 && values[0] > 0) {
    fault.answer = values[0];
    fault.fault = Fault::delayBy(std::chrono::milliseconds(values[1]));
  } else if (kind == "badcheck" && values.size() == 1 && values[0] > 0) {
    fault.answer = values[0];
    fault.fault = Fault::badCheck();
  } else if ((kind == "cut-received" || kind == "cut-sent") && values.size() == 1) {
    fault.cut = kind == "cut-received" ? LineFault::Cut::received : LineFault::Cut::sent;
    fault.bytes = values[0];
  } else {
    error = "unknown fault '" + std::string(text) + "'; the forms are " + kLineFaultForms;
    return std::nullopt;
  }
  return fault;
}

std::string LineFault::text() const {
  // A cut prints first because it carries no answer number; the kinds with no text form (extra
  // bytes, truncate, replace) come out as 'answer N'.
  if (cut != Cut::none) return (cut == Cut::received ? "cut-received:" : "cut-sent:") + std::to_string(bytes);
  const std::string number = std::to_string(answer);
  switch (fault.kind) {
    case Fault::Kind::silence:
      return "lose:" + number;
    case Fault::Kind::delay:
      return "delay:" + number + ":" + std::to_string(fault.delay.count());
    case Fault::Kind::badCheck:
      return "badcheck:" + number;
    default:
      return "answer " + number;
  }
}

namespace {

std::optional<std::uint32_t> hexNumber(std::string_view text) {
  // A 0x or 0X prefix is dropped only when digits follow it, and the rest is read in base 16: '15'
  // gives 21 and '0x10003' gives 65539.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  return dob::text::wholeNumber<std::uint32_t>(text, 16);
}

// Takes the low four bits at each step and inserts that digit at the front; the do-while gives
// '0x0' for zero, and 21 gives '0x15'.
std::string hexText(std::uint32_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

// Lines with no words, and lines whose first word starts with '#', are skipped by onCall and never
// counted.
bool ignoredLine(std::string_view line) {
  const auto parts = dob::text::words(line);
  return parts.empty() || parts[0][0] == '#';
}

}  // namespace

const char* const kCallFaultUsage = "lose|cut FUNCTION N STATUS|sell FUNCTION N PLU QUANTITY VALUE";

const char* const kCallFaultHelp =
    "  --fault LINE     appends a fault of the line: lose FUNCTION N STATUS (the Nth call carried out, its caller\n"
    "                   gets STATUS), cut FUNCTION N STATUS (the Nth call and every later one get STATUS without\n"
    "                   reaching the register); STATUS in hexadecimal; or a sale at the till,\n"
    "                   sell FUNCTION N PLU QUANTITY VALUE (rung up before the Nth call reaches the register:\n"
    "                   QUANTITY in thousandths, VALUE in hundredths)\n";

std::optional<CallFault> parseCallFault(std::string_view line, std::string& error) {
  const auto parts = dob::text::words(line);
  const bool sale = !parts.empty() && parts[0] == "sell";
  const auto refused = [&] {
    error = "not a call fault: '" + std::string(line) +
            "' (" + kCallFaultUsage + ")";
    return std::optional<CallFault>();
  };
  // A sale takes six words, lose and cut four each; 'cut * 0 15', the form a fired cut leaves
  // behind, is accepted here.
  if (parts.size() != (sale ? 6u : 4u) || !(sale || parts[0] == "lose" || parts[0] == "cut")) return refused();
  CallFault fault;
  fault.kind = sale ? CallFault::Kind::sell : parts[0] == "lose" ? CallFault::Kind::lose : CallFault::Kind::cut;
  fault.function = std::string(parts[1]);
  // Call 0 stands only for "every call" after a cut ("*").
  const auto call = dob::text::wholeNumber<std::size_t>(parts[2]);
  // Call 0 is refused unless the function is '*' on a lose or cut line; a sell always needs a call
  // number of 1 or more.
  if (!call || (*call == 0 && (sale || parts[1] != "*"))) return refused();
  fault.call = *call;
  if (!sale) {
    const auto status = hexNumber(parts[3]);
    if (!status) return refused();
    fault.status = *status;
    return fault;
  }
  const auto plu = dob::text::wholeNumber<std::uint32_t>(parts[3]);
  const auto quantity = dob::text::wholeNumber<std::int64_t>(parts[4]);
  const auto value = dob::text::wholeNumber<std::int64_t>(parts[5]);
  if (!plu || !quantity || !value) return refused();
  fault.plu = *plu;
  fault.quantity = *quantity;
  fault.value = *value;
  return fault;
}

std::string CallFault::text() const {
  if (kind == Kind::sell) {
    return "sell " + function + " " + std::to_string(call) + " " + std::to_string(plu) + " " +
           std::to_string(quantity) + " " + std::to_string(value);
  }
  return std::string(kind == Kind::lose ? "lose " : "cut ") + function + " " + std::to_string(call) + " " +
         hexText(status);
}

CallFaults::Decision CallFaults::onCall(const std::string& function) {
  std::error_code error;
  // A missing or unreadable file gives the default decision: the call reaches the register and its
  // caller gets the register's own status.
  const std::optional<std::string> text = dob::os::readWholeFile(m_file, error);
  if (!text) return {};
  std::vector<std::string> lines;
  // Splits on newlines; a last line without a newline is still taken, and a trailing newline adds
  // no empty line.
  for (std::size_t start = 0; start < text->size();) {
    const std::size_t end = text->find('\n', start);
    lines.emplace_back(text->substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text->size() : end + 1;
  }
  Decision decision;
  bool changed = false;
  for (std::string& line : lines) {
    if (ignoredLine(line)) continue;
    std::string ignored;
    std::optional<CallFault> fault = parseCallFault(line, ignored);
    // One line that is no fault leaves the call unaffected and the file as it was, even when
    // earlier lines were already counted down in memory.
    if (!fault) return {};
    // A fired cut stops the scan, so the lines after it are not counted, and the call gets the
    // cut's status without reaching the register.
    if (fault->function == "*") {  // the line is down: nothing reaches the register
      decision.carryOut = false;
      decision.status = fault->status;
      break;
    }
    if (fault->function != function) continue;
    // Each matching call counts the line down by one, so 'lose f 3 15' becomes 'lose f 2 15' and
    // then 'lose f 1 15', and it fires on the third call.
    if (fault->call > 1) {
      --fault->call;
    } else if (fault->kind == CallFault::Kind::sell) {
      decision.sales.push_back({fault->plu, fault->quantity, fault->value});
      line.clear();
      changed = true;
      continue;
    } else if (!decision.status) {
      decision.carryOut = fault->kind == CallFault::Kind::lose;
      decision.status = fault->status;
      // A cut rewrites itself as 'cut * 0 STATUS', which the '*' check above then matches on every
      // later call of any function; a lose is used up.
      if (fault->kind == CallFault::Kind::cut) {
        fault->function = "*";
        fault->call = 0;
      } else {
        line.clear();
        changed = true;
        continue;
      }
    }
    line = fault->text();
    changed = true;
  }
  // The file is written again only when some line changed, and empty lines, used-up ones among
  // them, are left out of it.
  if (changed) {
    std::string rewritten;
    for (const std::string& line : lines) {
      if (!line.empty()) rewritten += line + "\n";
    }
    dob::os::writeWholeFile(m_file, rewritten, error);
  }
  return decision;
}

}  // namespace dob::sim
