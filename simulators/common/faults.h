// Faults a test scripts into a simulated device's answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulators/common/device.h"

namespace dob::sim {

struct Fault {
  enum class Kind {
    delay,       // the answer leaves after `delay` (later answers wait behind it)
    silence,     // the answer is never sent
    badCheck,    // the answer's check code is spoiled (DeviceModel::corruptCheck)
    extraBytes,  // `bytes` go out before or after the answer
    truncate,    // only the first `keep` bytes of the answer go out
    replace,     // the byte at `keep` is changed into bytes[0] (a byte changed on the line)
  };
  Kind kind = Kind::delay;
  std::chrono::milliseconds delay{0};
  std::vector<std::uint8_t> bytes;
  bool before = false;
  std::size_t keep = 0;

  static Fault delayBy(std::chrono::milliseconds delay);
  static Fault silence();
  static Fault badCheck();
  static Fault extraBytes(std::vector<std::uint8_t> bytes, bool before = false);
  static Fault truncate(std::size_t keep);
  static Fault replaceByte(std::size_t offset, std::uint8_t byte);
};

// The faults for answers by number (1 for the device's first answer). Not locked: the simulator guards it.
class FaultScript {
 public:
  void add(std::size_t replyNumber, Fault fault);
  // Takes (and forgets) the faults of one answer.
  std::vector<Fault> take(std::size_t replyNumber);
  bool empty() const { return faults_.empty(); }

 private:
  std::multimap<std::size_t, Fault> faults_;
};

// What the faults make of one answer: the bytes to send (none for silence) and the delay before them.
struct FaultedReply {
  std::vector<std::uint8_t> bytes;
  std::chrono::milliseconds delay{0};
  bool silenced = false;
};
FaultedReply applyFaults(Reply reply, const std::vector<Fault>& faults, const DeviceModel& model);

// One fault of a simulated line as a program option (--fault) or a test gives it in text:
//   lose:N           answer N (1 for the device's first) is never sent
//   delay:N:MS       answer N leaves MS milliseconds late (the answers after it wait behind it)
//   badcheck:N       answer N has its check code spoiled
//   cut-received:B   the line is cut once the device has received B bytes (the rest never reaches it)
//   cut-sent:B       the line is cut once the device has sent B bytes (the rest never leaves)
struct LineFault {
  enum class Cut { none, received, sent };
  std::size_t answer = 0;  // for a fault of one answer
  Fault fault;
  Cut cut = Cut::none;
  std::size_t bytes = 0;  // for a cut

  // The text form above.
  std::string text() const;
};
// nullopt with `error` set when the text is none of the forms above.
std::optional<LineFault> parseLineFault(std::string_view text, std::string& error);
// The forms, for a program's --help.
extern const char* const kLineFaultForms;

// A fault of one call of a maker's library in a stand-in that keeps its register in the data folder, as a line of
// the stand-in's fault file:
//   lose FUNCTION N STATUS   the Nth call of FUNCTION from now is carried out, but its caller gets STATUS (the
//                            register did it, its answer was lost)
//   cut FUNCTION N STATUS    the Nth call of FUNCTION from now, and every call after it of any function, gets
//                            STATUS without reaching the register (the line cut)
//   sell FUNCTION N PLU QUANTITY VALUE
//                            before the Nth call of FUNCTION from now reaches the register, a sale is rung up at its
//                            till: PLU, QUANTITY in thousandths, VALUE in hundredths (decimal)
// STATUS in hexadecimal ("15", "0x10003"). Lines starting with '#' and empty lines are kept as they are.
struct CallFault {
  enum class Kind { lose, cut, sell };
  Kind kind = Kind::lose;
  std::string function;  // "*" once a cut has happened: every call
  std::size_t call = 1;
  std::uint32_t status = 0;
  // A sale (kind sell).
  std::uint32_t plu = 0;
  std::int64_t quantity = 0;
  std::int64_t value = 0;

  std::string text() const;
};
std::optional<CallFault> parseCallFault(std::string_view line, std::string& error);
// The forms of a call fault, for a program's usage line, and their help (the lines of its --fault option).
extern const char* const kCallFaultUsage;
extern const char* const kCallFaultHelp;

// The call faults of a stand-in, kept in `file` across the processes that use the register (each device program
// run is one), counted and used up there.
class CallFaults {
public:
  explicit CallFaults(std::filesystem::path file) : m_file(std::move(file)) {}

  struct Sale {
    std::uint32_t plu = 0;
    std::int64_t quantity = 0;  // thousandths
    std::int64_t value = 0;     // hundredths
  };
  struct Decision {
    bool carryOut = true;                  // the call reaches the register
    std::optional<std::uint32_t> status;   // the status its caller gets instead of the register's
    std::vector<Sale> sales;               // rung up at the till before the call reaches the register
  };
  // Counts one call of `function` and says what becomes of it; the file is written again when that changed it.
  // A file that cannot be read or holds a line that is no fault changes nothing.
  Decision onCall(const std::string& function);

private:
  std::filesystem::path m_file;
};
}  // namespace dob::sim
