// The simulated Elzab register's database and counters (see register.h).
#include "simulators/elzab/register.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "simulators/elzab/text.h"

namespace dob::sim::elzab {

namespace {

// Statuses the register answers with (the library's numbering).
constexpr uint8_t kNameError = 102;
constexpr uint8_t kVatError = 103;
constexpr uint8_t kNoPackagePlace = 104;
constexpr uint8_t kGroupError = 105;
constexpr uint8_t kNoLinkPlace = 107;
constexpr uint8_t kBarcodeTooLong = 108;
constexpr uint8_t kPriceTooHigh = 109;
constexpr uint8_t kUnitError = 110;
constexpr uint8_t kPriceError = 111;
constexpr uint8_t kNoGoodsPlace = 112;
constexpr uint8_t kNotAPackage = 114;
constexpr uint8_t kPackageLinked = 115;
constexpr uint8_t kPackageFlagError = 116;
constexpr uint8_t kBadPlu = 201;
constexpr uint8_t kNoGoods = 202;
constexpr uint8_t kHasSales = 209;
constexpr uint8_t kNoCodePlace = 211;
constexpr uint8_t kBadBarcode = 212;
constexpr uint8_t kNameTaken = 222;
constexpr size_t kBarcodeWidth = 13;

// Reads `text` with wholeNumber and accepts it only within the inclusive bounds. For example,
// range("7", 0, 6) and a text wholeNumber cannot read both give nothing.
std::optional<int64_t> range(const std::string& text, int64_t lowest, int64_t highest) {
  const std::optional<int64_t> value = wholeNumber(text);
  if (!value || *value < lowest || *value > highest) return std::nullopt;
  return value;
}

// Accepts only PLUs 1 to kHighestPlu, so "0" and "100000" give nothing and callers answer kBadPlu.
std::optional<uint32_t> pluOf(const std::string& text) {
  const std::optional<int64_t> value = range(text, 1, kHighestPlu);
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// 0 for a bar code of at most thirteen digits, else the register's status.
uint8_t barcodeStatus(const std::string& code) {
  // Length is checked before the digits, so a fourteen-character code with letters is 108, not
  // 212. An empty code passes both tests and means no bar code.
  if (code.size() > kBarcodeWidth) return kBarcodeTooLong;
  if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) return kBadBarcode;
  return 0;
}

// Turns thousandths into text. For example, 2000 gives "2", 1500 gives "1.500" and -1500 gives
// "-1.500". The fraction comes from the absolute value because C++ division truncates toward zero.
std::string quantityText(int64_t thousandths) {
  const int64_t whole = thousandths / 1000;
  const int64_t fraction = (thousandths < 0 ? -thousandths : thousandths) % 1000;
  if (fraction == 0) return std::to_string(whole);
  char text[48];
  // For -500 the whole part is 0, which %lld prints without a sign, so the minus is added
  // explicitly to give "-0.500".
  std::snprintf(text, sizeof text, "%s%lld.%03lld", thousandths < 0 && whole == 0 ? "-" : "",
                static_cast<long long>(whole), static_cast<long long>(fraction));
  return text;
}

// Always at least five digits, e.g. 42 gives "00042". Every valid PLU fits, since the highest is
// 99999.
std::string paddedPlu(uint32_t plu) {
  char text[16];
  std::snprintf(text, sizeof text, "%05u", plu);
  return text;
}

std::string flag(bool on) { return on ? "1" : "0"; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Functions

uint8_t ElzabRegister::programGoods(const std::vector<std::string>& line) {
  // Ten fields are required, but fields 4 and 6 are never read. The checks run field by field, so
  // with several bad fields the status of the first one is returned.
  if (line.size() != 10) return kBadInput;
  const std::optional<uint32_t> plu = pluOf(line[0]);
  if (!plu) return kBadPlu;
  Goods entry;
  // Trailing spaces are dropped before the empty test, so a name of only spaces is 102.
  entry.name = withoutTrailingSpaces(line[1]);
  if (entry.name.empty()) return kNameError;
  const std::optional<int64_t> vat = range(line[2], 0, 6);
  if (!vat) return kVatError;
  const std::optional<int64_t> group = range(line[3], 1, 99);
  if (!group) return kGroupError;
  const std::optional<int64_t> unit = range(line[5], 0, 3);
  if (!unit) return kUnitError;
  if (const uint8_t status = barcodeStatus(line[7])) return status;
  // Prices are whole hundredths, so "9999999" (99999.99) is the highest accepted and "10000000" is
  // 109.
  const std::optional<int64_t> price = wholeNumber(line[8]);
  if (!price || *price < 0) return kPriceError;
  if (*price > kHighestPrice) return kPriceTooHigh;
  if (line[9] != "0" && line[9] != "1") return kPackageFlagError;
  entry.vat = static_cast<int>(*vat);
  entry.group = static_cast<int>(*group);
  entry.unit = static_cast<int>(*unit);
  entry.barcode = line[7];
  entry.price = *price;
  entry.package = line[9] == "1";

  // The name check covers every other PLU and runs before the capacity checks. Re-programming a
  // PLU under its own name is allowed.
  for (const auto& [other, goodsThere] : goods) {
    if (other != *plu && goodsThere.name == entry.name) return kNameTaken;
  }
  const auto held = goods.find(*plu);
  // The goods and package limits apply only to a PLU not yet held. Replacing an entry never needs
  // a goods place.
  if (held == goods.end()) {
    if (goods.size() >= kMostGoods) return kNoGoodsPlace;
    if (entry.package && packageCount() >= kMostPackages) return kNoPackagePlace;
    goods[*plu] = entry;
    return 0;
  }
  Goods& current = held->second;
  // With sales recorded, only the fields other than name, VAT and package flag may change.
  if (current.hasSales() &&
      (current.name != entry.name || current.vat != entry.vat || current.package != entry.package)) {
    return kHasSales;
  }
  // A package place is needed only when an existing non-package becomes a package.
  if (entry.package && !current.package && packageCount() >= kMostPackages) return kNoPackagePlace;
  // The new entry's counters are zero, so the held sales and returns are carried over before the
  // replacement.
  entry.sold = current.sold;
  entry.returned = current.returned;
  current = entry;
  return 0;
}

uint8_t ElzabRegister::changePrice(const std::vector<std::string>& line) {
  // All ten fields must be present, although only the PLU (field 0) and the price (field 8) are
  // read.
  if (line.size() != 10) return kBadInput;
  const std::optional<uint32_t> plu = pluOf(line[0]);
  if (!plu) return kBadPlu;
  const auto held = goods.find(*plu);
  // The goods must exist before the price is looked at, so an unknown PLU with a bad price answers
  // 202.
  if (held == goods.end()) return kNoGoods;
  const std::optional<int64_t> price = wholeNumber(line[8]);
  if (!price || *price < 0) return kPriceError;
  if (*price > kHighestPrice) return kPriceTooHigh;
  held->second.price = *price;
  return 0;
}

uint8_t ElzabRegister::deleteGoods(const std::vector<std::string>& line) {
  if (line.size() != 1) return kBadInput;
  const std::optional<uint32_t> plu = pluOf(line[0]);
  if (!plu) return kBadPlu;
  const auto held = goods.find(*plu);
  if (held == goods.end()) return kNoGoods;
  if (held->second.hasSales()) return kHasSales;
  // Removing a package drops every link that points to it. Extra bar codes kept under this PLU
  // stay in `codes`.
  if (held->second.package) std::erase_if(linked, [&](const auto& link) { return link.second == *plu; });
  goods.erase(held);
  return 0;
}

uint8_t ElzabRegister::deleteCodes(const std::vector<std::string>& line) {
  if (line.size() != 1) return kBadInput;
  const std::optional<uint32_t> plu = pluOf(line[0]);
  if (!plu) return kBadPlu;
  // Erasing a PLU with no codes is not an error, and the goods need not exist.
  codes.erase(*plu);
  return 0;
}

uint8_t ElzabRegister::addCodes(const std::vector<std::vector<std::string>>& lines) {
  // Lines are applied in order and the first failing line stops the call. Codes from the earlier
  // lines stay added.
  for (const std::vector<std::string>& line : lines) {
    if (line.size() != 2) return kBadInput;
    const std::optional<uint32_t> plu = pluOf(line[0]);
    if (!plu) return kBadPlu;
    if (goods.count(*plu) == 0) return kNoGoods;
    if (const uint8_t status = barcodeStatus(line[1])) return status;
    // The limit counts codes across all PLUs and is recounted for every line.
    if (extraCodeCount() >= kMostExtraCodes) return kNoCodePlace;
    codes[*plu].push_back(line[1]);
  }
  return 0;
}

uint8_t ElzabRegister::deleteLinks(const std::vector<std::string>& line) {
  if (line.size() != 1) return kBadInput;
  const std::optional<uint32_t> plu = pluOf(line[0]);
  if (!plu) return kBadPlu;
  // Only the link keyed by this goods PLU is removed. Links of other goods to this PLU as a
  // package remain.
  linked.erase(*plu);
  return 0;
}

uint8_t ElzabRegister::addLink(const std::vector<std::string>& line) {
  if (line.size() != 2) return kBadInput;
  const std::optional<uint32_t> plu = pluOf(line[0]);
  // Both PLUs are read before the test, so either one being invalid gives 201.
  const std::optional<uint32_t> package = pluOf(line[1]);
  if (!plu || !package) return kBadPlu;
  const auto goodsThere = goods.find(*plu);
  const auto packageThere = goods.find(*package);
  if (goodsThere == goods.end() || packageThere == goods.end()) return kNoGoods;
  if (goodsThere->second.package) return kPackageLinked;
  if (!packageThere->second.package) return kNotAPackage;
  // Re-linking a goods that already has a link replaces it and needs no free link place.
  if (linked.count(*plu) == 0 && linked.size() >= kMostLinks) return kNoLinkPlace;
  linked[*plu] = *package;
  return 0;
}

uint8_t ElzabRegister::deleteAllCodes() {
  codes.clear();
  return 0;
}

// All or nothing: one goods with sales refuses the whole deletion before anything is cleared.
// Extra bar codes are left for deleteAllCodes.
uint8_t ElzabRegister::deleteAllGoods() {
  for (const auto& entry : goods) {
    if (entry.second.hasSales()) return kHasSales;
  }
  goods.clear();
  linked.clear();
  return 0;
}

// Goods, codes and links stay; only the sales and return counters of every goods are zeroed.
void ElzabRegister::closePeriod() {
  for (auto& entry : goods) {
    entry.second.sold = {};
    entry.second.returned = {};
  }
  ++period;
}

void ElzabRegister::sell(uint32_t plu, int64_t quantity, int64_t value) {
  // map::operator[] adds a default Goods for a PLU the register does not hold, so a sale always
  // lands somewhere.
  Counter& counter = goods[plu].sold;
  counter.quantity += quantity;
  counter.value += value;
}

void ElzabRegister::takeBack(uint32_t plu, int64_t quantity, int64_t value) {
  Counter& counter = goods[plu].returned;
  counter.quantity += quantity;
  counter.value += value;
}

size_t ElzabRegister::packageCount() const {
  // Counted by a full scan on each call rather than kept as a running number.
  return static_cast<size_t>(
      std::count_if(goods.begin(), goods.end(), [](const auto& entry) { return entry.second.package; }));
}

size_t ElzabRegister::extraCodeCount() const {
  size_t count = 0;
  for (const auto& entry : codes) count += entry.second.size();
  return count;
}

// ---------------------------------------------------------------------------------------------
// Output lines

std::vector<std::string> ElzabRegister::goodsLines() const {
  std::vector<std::string> lines;
  for (const auto& [plu, g] : goods) {
    // Output fields are never empty, so a missing bar code is written as kBarcodeWidth zeros.
    const std::string barcode = g.barcode.empty() ? std::string(kBarcodeWidth, '0') : g.barcode;
    // Fields five and seven are always the constants "3" and "0"; programGoods never stores the
    // input's fields 4 and 6.
    lines.push_back(joinFields({std::to_string(plu), g.name, std::to_string(g.vat), std::to_string(g.group), "3",
                                std::to_string(g.unit), "0", barcode, std::to_string(g.price), flag(g.package)}));
  }
  return lines;
}

std::vector<std::string> ElzabRegister::linkLines() const {
  std::vector<std::string> lines;
  // Ordered by goods PLU, as the map keeps them.
  for (const auto& [plu, package] : linked) lines.push_back(joinFields({std::to_string(plu), std::to_string(package)}));
  return lines;
}

std::vector<std::string> ElzabRegister::codeLines() const {
  std::vector<std::string> lines;
  for (const auto& [plu, list] : codes) {
    // One line per code, by PLU and then in the order the codes were added.
    for (const std::string& code : list) lines.push_back(joinFields({std::to_string(plu), code}));
  }
  return lines;
}

std::vector<std::string> ElzabRegister::summaryLines() const {
  // Only sold values are summed; returns are not subtracted. The result is always a single line.
  int64_t total = 0;
  for (const auto& entry : goods) total += entry.second.sold.value;
  return {joinFields({std::to_string(period), std::to_string(total)})};
}

std::vector<std::string> ElzabRegister::salesLines() const {
  std::vector<std::string> lines;
  for (const auto& [plu, g] : goods) {
    // Goods whose sold counter is zero are left out, even when they have returns.
    if (g.sold.zero()) continue;
    lines.push_back(joinFields({paddedPlu(plu), quantityText(g.sold.quantity), std::to_string(g.sold.value)}));
  }
  return lines;
}

std::vector<std::string> ElzabRegister::returnLines() const {
  std::vector<std::string> lines;
  for (const auto& [plu, g] : goods) {
    // Every package is listed, so one without returns gives "0" quantity and value.
    if (!g.package) continue;
    lines.push_back(
        joinFields({paddedPlu(plu), quantityText(g.returned.quantity), std::to_string(g.returned.value)}));
  }
  return lines;
}

std::vector<std::string> ElzabRegister::freeSpaceLines() const {
  // The min keeps the unsigned subtraction from wrapping when more than kMostGoods entries are
  // held, which load or sell can cause.
  return {std::to_string(kMostGoods - std::min(kMostGoods, goods.size()))};
}

// ---------------------------------------------------------------------------------------------
// State file

std::string ElzabRegister::save() const {
  std::ostringstream out;
  // Each setting is written as "key value", the form readSetting and load expect.
  out << "number " << number << "\nperiod " << period << "\nmodem-password " << modemPassword
      << "\nmodem-session " << flag(modemSession) << "\nextra-codes " << flag(extraCodes) << "\nlinks "
      << flag(links) << "\n";
  // The twelve fields are in the order readGoods reads them. The bar code is written as stored, so
  // an empty one leaves an empty field.
  for (const auto& [plu, g] : goods) {
    out << "goods "
        << joinFields({std::to_string(plu), g.name, std::to_string(g.vat), std::to_string(g.group),
                       std::to_string(g.unit), g.barcode, std::to_string(g.price), flag(g.package),
                       std::to_string(g.sold.quantity), std::to_string(g.sold.value),
                       std::to_string(g.returned.quantity), std::to_string(g.returned.value)})
        << "\n";
  }
  // Codes and links reuse the output lines, TAB-joined "PLU, second" pairs that readPair reads
  // back.
  for (const std::string& line : codeLines()) out << "code " << line << "\n";
  for (const std::string& line : linkLines()) out << "link " << line << "\n";
  return out.str();
}

namespace {

bool readGoods(const std::vector<std::string>& f, ElzabRegister& device) {
  // The field count must match save's twelve fields exactly.
  if (f.size() != 12) return false;
  std::vector<std::optional<int64_t>> n;
  // n[0] is the PLU, n[1] to n[3] are VAT, group and unit, n[4] is the price, and n[5] to n[8] are
  // the sold and returned quantity and value.
  for (size_t i : {0, 2, 3, 4, 6, 8, 9, 10, 11}) n.push_back(wholeNumber(f[i]));
  if (std::any_of(n.begin(), n.end(), [](const auto& v) { return !v; }) || (f[7] != "0" && f[7] != "1")) return false;
  // Only the PLU is range-checked. The other numbers are taken as they stand, and the name is not
  // trimmed.
  if (*n[0] < 1 || *n[0] > kHighestPlu) return false;
  // operator[] means a repeated goods line overwrites the earlier one for that PLU.
  Goods& g = device.goods[static_cast<uint32_t>(*n[0])];
  g.name = f[1];
  g.vat = static_cast<int>(*n[1]);
  g.group = static_cast<int>(*n[2]);
  g.unit = static_cast<int>(*n[3]);
  g.barcode = f[5];
  g.price = *n[4];
  g.package = f[7] == "1";
  g.sold = {*n[5], *n[6]};
  g.returned = {*n[7], *n[8]};
  return true;
}

// "PLU<TAB>text" of a state line: the PLU, or nothing.
std::optional<uint32_t> readPair(const std::vector<std::string>& f, std::string& second) {
  if (f.size() != 2) return std::nullopt;
  // `second` is filled even when the PLU turns out invalid.
  second = f[1];
  return pluOf(f[0]);
}

bool readSetting(const std::string& key, const std::string& value, ElzabRegister& device) {
  if (key == "modem-password") {
    // The password is taken verbatim, including any spaces after the first and an empty value.
    device.modemPassword = value;
    return true;
  }
  const std::optional<int64_t> n = wholeNumber(value);
  // Every other setting must be a whole number from 0 to 1000000; an unknown key fails.
  if (!n || *n < 0 || *n > 1000000) return false;
  if (key == "number") device.number = static_cast<int>(*n);
  else if (key == "period") device.period = static_cast<int>(*n);
  else if (key == "modem-session") device.modemSession = *n != 0;
  else if (key == "extra-codes") device.extraCodes = *n != 0;
  else if (key == "links") device.links = *n != 0;
  else return false;
  return true;
}

}  // namespace

std::optional<ElzabRegister> ElzabRegister::load(const std::string& text) {
  // Starts from the defaults, so a state file missing a setting keeps the default value.
  ElzabRegister device;
  for (const std::string& raw : splitLines(text)) {
    if (raw.empty()) continue;
    // The key ends at the first space, and the rest of the line, spaces included, is the value.
    const size_t space = raw.find(' ');
    if (space == std::string::npos) return std::nullopt;
    const std::string key = raw.substr(0, space);
    const std::string value = raw.substr(space + 1);
    std::string second;
    bool understood = false;
    if (key == "goods") {
      understood = readGoods(splitFields(value), device);
    } else if (key == "code") {
      const std::optional<uint32_t> plu = readPair(splitFields(value), second);
      understood = plu.has_value();
      if (understood) device.codes[plu.value()].push_back(second);
    } else if (key == "link") {
      const std::optional<uint32_t> plu = readPair(splitFields(value), second);
      const std::optional<uint32_t> package = pluOf(second);
      understood = plu.has_value() && package.has_value();
      if (understood) device.linked[plu.value()] = package.value();
    } else {
      understood = readSetting(key, value, device);
    }
    // One line not understood rejects the whole file rather than giving a partial register.
    if (!understood) return std::nullopt;
  }
  return device;
}

// ---------------------------------------------------------------------------------------------
// Script

StatusScript StatusScript::parse(const std::string& text) {
  StatusScript script;
  // Every line is kept, entry or not, so text() can write comments and blank lines back unchanged.
  for (const std::string& raw : splitLines(text)) {
    Line line;
    line.raw = raw;
    std::istringstream words(raw);
    std::string function;
    std::string status;
    std::string count;
    // A line with fewer than two words is kept as raw text and leaves status at -1, which marks it
    // as not an entry.
    if (raw.empty() || raw[0] == '#' || !(words >> function >> status)) {
      script.m_lines.push_back(line);
      continue;
    }
    words >> count;
    // "idle" becomes kIdleAnswer (256), above any real status, so take's callers can tell it apart
    // from 0 to 255.
    const std::optional<int64_t> statusValue = status == "idle" ? kIdleAnswer : range(status, 0, 255);
    // A missing count means one call. "*" fails range here but is let through by the next test.
    const std::optional<int64_t> countValue = count.empty() ? std::optional<int64_t>(1) : range(count, 0, 1000000);
    if (!statusValue || (count != "*" && !countValue)) {
      script.m_lines.push_back(line);  // not an entry: kept, never applied
      continue;
    }
    line.function = function;
    line.status = static_cast<int>(*statusValue);
    // For example, "ZBPTowar 209 2" gives status 209 for two calls, and "* 0 *" lets every call
    // through.
    line.count = count == "*" ? -1 : static_cast<int>(*countValue);
    script.m_lines.push_back(line);
  }
  return script;
}

std::optional<int> StatusScript::take(const std::string& function) {
  for (Line& line : m_lines) {
    // Lines are searched in file order. Non-entries and exhausted lines (count 0) are skipped but
    // stay in the list.
    if (line.status < 0 || line.count == 0 || (line.function != function && line.function != "*")) continue;
    // A count of -1 is never decremented, so such a line applies to every later call. For example,
    // with "ZBPTowar 209 1" above "* 0 *", the first ZBPTowar call gets 209 and later ones get 0.
    if (line.count > 0) --line.count;
    return line.status;
  }
  return std::nullopt;
}

std::string StatusScript::text() const {
  std::string out;
  for (const Line& line : m_lines) {
    if (line.status < 0) {
      out += line.raw + "\n";
    } else {
      // Entries are rewritten in normal form with their remaining counts, so a used-up line reads
      // "... 0". Any extra words of the original line are lost.
      out += line.function + " " + (line.status == kIdleAnswer ? std::string("idle") : std::to_string(line.status)) + " " +
             (line.count < 0 ? std::string("*") : std::to_string(line.count)) + "\n";
    }
  }
  return out;
}

}  // namespace dob::sim::elzab
