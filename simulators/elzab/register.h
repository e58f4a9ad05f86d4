// The simulated Elzab register behind the WinIP stand-in (winip.h): its goods database with extra bar codes,
// links of goods to their returnable packaging and sales counters, the modem session, and the script of
// statuses a test injects. Every call of the library is one device-program process, so the register lives in
// a state file of the data folder, read before each call and written after it.
//
// What the register does where the plug-in leaves it open (the stand-in's choices):
// - Input lines are split at every TAB, empty fields kept; a data line with the wrong number of fields is
//   status 11. The register number of EZB_IN.TXT's header must be one the configuration associates
//   (KONFIG.TXT's "$n"), else 14; 1 to 99, else 19; and the register's own, else 22.
// - The line is never opened (the register lives in the data folder), but a port another process holds (KONFIG.TXT's
//   "COMp", its lock listed by the kernel) is refused with 58 ("the port is busy") once the files are read and the
//   number found associated (19, 14), before the register is reached.
// - With the modem part in KONFIG.TXT, ModStart needs MODKONF.TXT (else 38) and the register's modem password
//   (else 39) and opens the session; every other function then needs the open session (else 30). ModStop
//   closes it.
// - ZBPTowar programs or replaces a goods: PLU 1 to 99999 (201), a name (102), VAT 0 to 6 (103), group 1 to
//   99 (105), unit 0 to 3 (110), a bar code of at most 13 digits (108 longer, 212 not digits), a price of
//   at most 99999.99 (109), package flag 0 or 1 (116); at most 64 packages (104) and 5000 goods (112); a
//   name another PLU holds is 222; a goods with sales may be re-programmed only with its own name, VAT and
//   kind (209).
// - ZCTowar sets the price of a goods the register holds (202 when none); KTowar deletes a goods without
//   sales (202, 209) and drops the links of goods to it when it is a package; KTBarkod and KWiaz delete the
//   extra bar codes and links kept under a PLU, whether or not the goods is still there.
// - ZDBarkod adds extra bar codes to a goods it holds (202), at most 2000 in all (211); ZWiaz links a goods
//   to a package, both held (202), the first no package (115), the second a package (114), at most 256
//   links (107).
// - KDBarMax drops every extra bar code; KTowMax drops every goods and link, refused with 209 while any goods
//   has sales.
// - A register "of an older program" (extraCodes or links off) answers 25 to the extra bar code or link
//   functions.
// - Output files have three header lines ("#n", "#", "#") and CR LF line ends, and never an empty field: a
//   goods without a bar code has thirteen '0'. TowarMax lists goods by PLU with prices in hundredths; OWiaz
//   "goods PLU, package PLU"; ODBarkod "PLU, code" as the code was stored (thirteen characters).
// - OSpOpMax writes the three files named in EZB_IN.TXT: the first holds the period number and the value
//   of all sales; the second every PLU with sales (issued packages among them), the third every package
//   with its returns (0 when none); PLUs are five digits with leading zeros, quantities whole ("2") or
//   with three decimals ("1.500"), values in hundredths. ZDataAkt zeroes every counter and starts the next
//   period.
// - OBajty writes "$" and the number of free goods places.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dob::sim::elzab {

// The files of the data folder that hold the simulated register.
inline constexpr const char* kStateFile = "elzab-register.txt";
inline constexpr const char* kScriptFile = "elzab-script.txt";
inline constexpr const char* kJournalFile = "elzab-journal.txt";
// Faults of the line (simulators/common/faults.h, CallFaults): a lost answer, a cut line.
inline constexpr const char* kFaultFile = "elzab-faults.txt";

inline constexpr uint32_t kHighestPlu = 99999;
inline constexpr size_t kMostGoods = 5000;
inline constexpr size_t kMostPackages = 64;
inline constexpr size_t kMostExtraCodes = 2000;
inline constexpr size_t kMostLinks = 256;
inline constexpr int64_t kHighestPrice = 9999999;  // hundredths

// The status of an input line that cannot be read, for the library and the register alike (the library's numbering).
inline constexpr uint8_t kBadInput = 11;

struct Counter {
  int64_t quantity = 0;  // thousandths
  int64_t value = 0;     // hundredths
  bool zero() const { return quantity == 0 && value == 0; }
};

struct Goods {
  std::string name;  // code page 852, without trailing spaces
  int vat = 0;
  int group = 1;
  int unit = 0;
  std::string barcode;  // as the plug-in wrote it (thirteen characters), empty for none
  int64_t price = 0;    // hundredths
  bool package = false;
  Counter sold;      // sales; issues of a package
  Counter returned;  // returns of a package
  bool hasSales() const { return !sold.zero() || !returned.zero(); }
};

class ElzabRegister {
public:
  int number = 1;
  std::string modemPassword;
  bool modemSession = false;
  bool extraCodes = true;  // the program version has the extra bar code functions
  bool links = true;       // ... and the link functions
  int period = 1;
  std::map<uint32_t, Goods> goods;
  std::map<uint32_t, std::vector<std::string>> codes;  // extra bar codes by PLU
  std::map<uint32_t, uint32_t> linked;                 // goods PLU -> package PLU

  // The functions on the data lines of EZB_IN.TXT (each split into its fields); the status.
  uint8_t programGoods(const std::vector<std::string>& line);
  uint8_t changePrice(const std::vector<std::string>& line);
  uint8_t deleteGoods(const std::vector<std::string>& line);
  uint8_t deleteCodes(const std::vector<std::string>& line);
  uint8_t addCodes(const std::vector<std::vector<std::string>>& lines);
  uint8_t deleteLinks(const std::vector<std::string>& line);
  uint8_t addLink(const std::vector<std::string>& line);
  uint8_t deleteAllCodes();
  uint8_t deleteAllGoods();
  void closePeriod();

  // The data lines of the output files (without '$' and line end, fields joined by TAB).
  std::vector<std::string> goodsLines() const;
  std::vector<std::string> linkLines() const;
  std::vector<std::string> codeLines() const;
  std::vector<std::string> summaryLines() const;
  std::vector<std::string> salesLines() const;
  std::vector<std::string> returnLines() const;
  std::vector<std::string> freeSpaceLines() const;

  // A sale as the register's keyboard would record it (quantity in thousandths, value in hundredths).
  void sell(uint32_t plu, int64_t quantity, int64_t value);
  void takeBack(uint32_t plu, int64_t quantity, int64_t value);

  // The state file's text, and the register read from one (nothing when a line is not understood).
  std::string save() const;
  static std::optional<ElzabRegister> load(const std::string& text);

private:
  size_t packageCount() const;
  size_t extraCodeCount() const;
};

// The injected statuses: lines "<function or *> <status> [<count> or *]" (count 1 when left out). A call
// takes the first line naming its function (or '*') that has calls left; status 0 lets the call through to
// the register, "idle" answers 0 without doing anything (no output written). Blank lines and lines starting
// with '#' are kept as they are.
inline constexpr int kIdleAnswer = 256;

class StatusScript {
public:
  static StatusScript parse(const std::string& text);
  // The status injected for one call of `function` (0 to 255, or kIdleAnswer), and one call less on its line;
  // nothing when no line applies.
  std::optional<int> take(const std::string& function);
  std::string text() const;

private:
  struct Line {
    std::string raw;  // kept for lines that are not entries
    std::string function;
    int status = -1;
    int count = 0;  // -1: every call
  };
  std::vector<Line> m_lines;
};

// One call of a library function in the data folder: reads the register and the script, runs the function
// on the files of `fileList`, writes back the register and the script and appends "<function> <status>" to
// the journal. The status.
uint8_t runFunction(const std::string& function, const char* fileList, const std::filesystem::path& folder);

// The register of a data folder (a new one when it has no state file yet; nothing when the file is damaged).
std::optional<ElzabRegister> readRegister(const std::filesystem::path& folder);
bool writeRegister(const std::filesystem::path& folder, const ElzabRegister& device);

}  // namespace dob::sim::elzab
