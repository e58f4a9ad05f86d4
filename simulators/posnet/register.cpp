/*
 * Keeps the simulated register's goods and package records, their sales counters, the set of
 * usable groups and the login state, and turns them into tab-separated text and back. Programming
 * and deleting check the register's rules in a fixed order. They return the first POSNET status
 * that fails and leave the records as they were. Sales and package moves only add to counters.
 * save writes settings lines and then one line per record, escaping text so tabs and newlines
 * survive. load parses that text into a fresh register and stops at the first bad line.
 */
#include "simulators/posnet/register.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "plugins/posnet/libposnet.h"

namespace dob::sim::posnet {

namespace {

// A new register enables groups 1 to 20, while a saved groups line may name any group from 1 up to
// kHighestGroup.
constexpr uint32_t kFirstGroup = 1;
constexpr uint32_t kLastGroup = 20;
// Groups are numbers of 8 bits.
constexpr uint32_t kHighestGroup = 255;

// Splits at every tab without unescaping, so an empty line still gives one empty field and two
// adjacent tabs give an empty field between them; load depends on there being at least one field.
std::vector<std::string> splitFields(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// Succeeds only when the whole text is a decimal number that fits the type; empty text, trailing
// characters or an out-of-range number fail, though with trailing characters the parsed prefix is
// already in value.
template <typename Number>
bool parseNumber(const std::string& text, Number& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && !text.empty();
}

bool parseFlag(const std::string& text, bool& value) {
  if (text != "0" && text != "1") return false;
  value = text == "1";
  return true;
}

// Collapses runs of consecutive groups into ranges: {1,2,3,5,7,8} becomes "1-3,5,7-8", which
// parseGroups reads back to the same set.
std::string groupsText(const std::set<uint32_t>& groups) {
  std::string text;
  for (auto at = groups.begin(); at != groups.end();) {
    uint32_t last = *at;
    auto next = std::next(at);
    while (next != groups.end() && *next == last + 1) last = *next++;
    if (!text.empty()) text += ',';
    text += std::to_string(*at);
    if (last != *at) text += '-' + std::to_string(last);
    at = next;
  }
  return text;
}

// Reads comma-separated numbers and inclusive ranges; an empty text gives an empty set, leaving no
// group usable, so programGoods then fails for every group. Each item must lie within 1 to
// kHighestGroup with its end not below its start, and overlapping items simply merge.
bool parseGroups(const std::string& text, std::set<uint32_t>& groups) {
  groups.clear();
  if (text.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t dash = item.find('-');
    uint32_t first = 0;
    uint32_t last = 0;
    if (!parseNumber(item.substr(0, dash), first)) return false;
    last = first;
    if (dash != std::string::npos && !parseNumber(item.substr(dash + 1), last)) return false;
    if (first < 1 || last < first || last > kHighestGroup) return false;
    for (uint32_t group = first; group <= last; ++group) groups.insert(group);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

std::vector<std::string> allCodes(const std::string& barcode, const std::vector<std::string>& extra) {
  std::vector<std::string> codes;
  if (!barcode.empty()) codes.push_back(barcode);
  codes.insert(codes.end(), extra.begin(), extra.end());
  return codes;
}

}  // namespace

// Backslash is doubled, and tab, newline and carriage return become two-character escapes, so a
// field never holds a raw separator and unescapeField restores the text exactly.
std::string escapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Fails on a lone trailing backslash or on any escape other than the four escapeField writes; load
// reports either as a bad escape.
std::optional<std::string> unescapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

Goods goodsRecord(uint32_t plu, std::string name, int64_t price, std::string barcode) {
  Goods goods;
  goods.plu = plu;
  goods.name = std::move(name);
  goods.price = price;
  goods.barcode = std::move(barcode);
  return goods;
}

Package packageRecord(uint32_t plu, std::string name, int64_t price, std::string barcode) {
  Package package;
  package.plu = plu;
  package.name = std::move(name);
  package.price = price;
  package.barcode = std::move(barcode);
  return package;
}

// Only the groups are set here; the PLU limits, login state and address keep their declared
// defaults.
PosnetRegister::PosnetRegister() {
  for (uint32_t group = kFirstGroup; group <= kLastGroup; ++group) groups.insert(group);
}

const Goods* PosnetRegister::findGoods(uint32_t plu) const {
  const auto at = m_goods.find(plu);
  return at == m_goods.end() ? nullptr : &at->second;
}

const Package* PosnetRegister::findPackage(uint32_t plu) const {
  const auto at = m_packages.find(plu);
  return at == m_packages.end() ? nullptr : &at->second;
}

// True when any record other than the one named by kind and plu already holds code as its primary
// or an extra barcode; leaving that record out lets it be reprogrammed with its own barcodes.
bool PosnetRegister::barcodeTaken(const std::string& code, RecordKind kind, uint32_t plu) const {
  const auto holds = [&code](const std::string& barcode, const std::vector<std::string>& extra) {
    return barcode == code || std::find(extra.begin(), extra.end(), code) != extra.end();
  };
  for (const auto& [number, goods] : m_goods) {
    if ((kind != RecordKind::goods || number != plu) && holds(goods.barcode, goods.extraBarcodes)) return true;
  }
  for (const auto& [number, package] : m_packages) {
    if ((kind != RecordKind::package || number != plu) && holds(package.barcode, package.extraBarcodes)) return true;
  }
  return false;
}

bool PosnetRegister::barcodesTaken(const std::vector<std::string>& codes, RecordKind kind, uint32_t plu) const {
  return std::any_of(codes.begin(), codes.end(),
                     [&](const std::string& code) { return barcodeTaken(code, kind, plu); });
}

// Checks in order: PLU within 1 to highestGoodsPlu, no statistics on a record being replaced, a
// name no other goods record uses, a primary barcode free across goods and packages, an existing
// package when packagePlu is not zero, and an enabled group. On success the record replaces any
// earlier one, with its extra barcodes and sales counters cleared whatever the caller passed.
uint32_t PosnetRegister::programGoods(Goods goods) {
  if (goods.plu < 1 || goods.plu > highestGoodsPlu) return POSNET_STATUS_RECORD_NUMBER;
  if (const Goods* old = findGoods(goods.plu); old != nullptr && old->hasStatistics()) {
    return POSNET_STATUS_NONZERO_STATISTICS;
  }
  for (const auto& [number, other] : m_goods) {
    if (number != goods.plu && other.name == goods.name) return POSNET_STATUS_NAME_NOT_UNIQUE;
  }
  if (!goods.barcode.empty() && barcodeTaken(goods.barcode, RecordKind::goods, goods.plu)) {
    return POSNET_STATUS_BARCODE_NOT_UNIQUE;
  }
  if (goods.packagePlu != 0 && findPackage(goods.packagePlu) == nullptr) return POSNET_STATUS_NO_PACKAGE;
  if (groups.count(goods.group) == 0) return POSNET_STATUS_NO_GROUP;
  goods.extraBarcodes.clear();
  goods.soldValue = 0;
  goods.soldQuantity = 0;
  m_goods[goods.plu] = std::move(goods);
  return POSNET_STATUS_OK;
}

// The same checks as programGoods except the package and group tests; a new or replaced package
// starts with no extra barcodes and zeroed issue and return counters.
uint32_t PosnetRegister::programPackage(Package package) {
  if (package.plu < 1 || package.plu > highestPackagePlu) return POSNET_STATUS_RECORD_NUMBER;
  if (const Package* old = findPackage(package.plu); old != nullptr && old->hasStatistics()) {
    return POSNET_STATUS_NONZERO_STATISTICS;
  }
  for (const auto& [number, other] : m_packages) {
    if (number != package.plu && other.name == package.name) return POSNET_STATUS_NAME_NOT_UNIQUE;
  }
  if (!package.barcode.empty() && barcodeTaken(package.barcode, RecordKind::package, package.plu)) {
    return POSNET_STATUS_BARCODE_NOT_UNIQUE;
  }
  package.extraBarcodes.clear();
  package.issuedQuantity = package.returnedQuantity = package.issuedValue = package.returnedValue = 0;
  m_packages[package.plu] = std::move(package);
  return POSNET_STATUS_OK;
}

// Takes newline-separated codes. The first line becomes the primary barcode even when it is empty,
// and later empty lines are dropped, so a list of code A, an empty line and code B gives primary A
// and the single extra B. The whole list is refused before anything changes if it has more than
// kMostBarcodes codes, repeats a code, names no record or clashes with another record.
uint32_t PosnetRegister::setBarcodes(RecordKind kind, uint32_t plu, std::string_view list) {
  std::string barcode;
  std::vector<std::string> extra;
  size_t start = 0;
  for (bool first = true;; first = false) {
    const size_t end = list.find('\n', start);
    const std::string line(list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (first) {
      barcode = line;
    } else if (!line.empty()) {
      extra.push_back(line);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::vector<std::string> codes = allCodes(barcode, extra);
  if (codes.size() > kMostBarcodes) return POSNET_STATUS_TOO_MANY_BARCODES;
  // Each code is compared only with those before it, so a code repeated inside the list fails even
  // when no other record holds it.
  for (size_t i = 0; i < codes.size(); ++i) {
    if (std::find(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(i), codes[i]) !=
        codes.begin() + static_cast<std::ptrdiff_t>(i)) {
      return POSNET_STATUS_BARCODE_NOT_UNIQUE;
    }
  }
  if (kind == RecordKind::goods) {
    const auto at = m_goods.find(plu);
    if (at == m_goods.end()) return POSNET_STATUS_NO_RECORD;
    if (barcodesTaken(codes, kind, plu)) return POSNET_STATUS_BARCODE_NOT_UNIQUE;
    at->second.barcode = barcode;
    at->second.extraBarcodes = extra;
    return POSNET_STATUS_OK;
  }
  const auto at = m_packages.find(plu);
  if (at == m_packages.end()) return POSNET_STATUS_NO_RECORD;
  if (barcodesTaken(codes, kind, plu)) return POSNET_STATUS_BARCODE_NOT_UNIQUE;
  at->second.barcode = barcode;
  at->second.extraBarcodes = extra;
  return POSNET_STATUS_OK;
}

uint32_t PosnetRegister::changePrice(RecordKind kind, uint32_t plu, int64_t price) {
  if (kind == RecordKind::goods) {
    const auto at = m_goods.find(plu);
    if (at == m_goods.end()) return POSNET_STATUS_NO_RECORD;
    at->second.price = price;
    return POSNET_STATUS_OK;
  }
  const auto at = m_packages.find(plu);
  if (at == m_packages.end()) return POSNET_STATUS_NO_RECORD;
  at->second.price = price;
  return POSNET_STATUS_OK;
}

uint32_t PosnetRegister::deleteGoods(uint32_t plu) {
  const auto at = m_goods.find(plu);
  if (at == m_goods.end()) return POSNET_STATUS_NO_RECORD;
  if (at->second.hasStatistics()) return POSNET_STATUS_NONZERO_STATISTICS;
  m_goods.erase(at);
  return POSNET_STATUS_OK;
}

// A package stays while it has statistics or while any goods record links to it, in which case
// POSNET_STATUS_LINKED_PACKAGE comes back.
uint32_t PosnetRegister::deletePackage(uint32_t plu) {
  const auto at = m_packages.find(plu);
  if (at == m_packages.end()) return POSNET_STATUS_NO_RECORD;
  if (at->second.hasStatistics()) return POSNET_STATUS_NONZERO_STATISTICS;
  for (const auto& [number, goods] : m_goods) {
    if (goods.packagePlu == plu) return POSNET_STATUS_LINKED_PACKAGE;
  }
  m_packages.erase(at);
  return POSNET_STATUS_OK;
}

// All or nothing: a single goods record with statistics keeps every record.
uint32_t PosnetRegister::deleteAllGoods() {
  for (const auto& [number, goods] : m_goods) {
    if (goods.hasStatistics()) return POSNET_STATUS_NONZERO_STATISTICS;
  }
  m_goods.clear();
  return POSNET_STATUS_OK;
}

// All or nothing: any goods record linked to any package keeps every package, even when no package
// has statistics.
uint32_t PosnetRegister::deleteAllPackages() {
  for (const auto& [number, package] : m_packages) {
    if (package.hasStatistics()) return POSNET_STATUS_NONZERO_STATISTICS;
  }
  for (const auto& [number, goods] : m_goods) {
    if (goods.packagePlu != 0) return POSNET_STATUS_LINKED_PACKAGE;
  }
  m_packages.clear();
  return POSNET_STATUS_OK;
}

void PosnetRegister::clearGoodsStatistics() {
  for (auto& [number, goods] : m_goods) goods.soldValue = goods.soldQuantity = 0;
}

void PosnetRegister::clearPackageStatistics() {
  for (auto& [number, package] : m_packages) {
    package.issuedQuantity = package.returnedQuantity = package.issuedValue = package.returnedValue = 0;
  }
}

// A pending logout takes effect only after logoutReads further reads. With logoutReads at 2, the
// first two reads after logout() decrement it and still answer true, and the third clears the
// login and answers false. The counter stays at zero afterwards.
bool PosnetRegister::readUserLoggedIn() {
  if (m_logoutPending) {
    if (logoutReads > 0) {
      --logoutReads;
    } else {
      userLoggedIn = false;
      m_logoutPending = false;
    }
  }
  return userLoggedIn;
}

// Only marks the logout as pending, and only while a user is logged in; readUserLoggedIn completes
// it later.
void PosnetRegister::logout() {
  if (userLoggedIn) m_logoutPending = true;
}

// Adds to an existing goods record's counters and ignores an unknown PLU. main prints quantities
// in thousandths and values in hundredths, so sell(1, 2000, 900) reads as 2.000 sold for 9.00.
void PosnetRegister::sell(uint32_t plu, int64_t quantity, int64_t value) {
  if (auto at = m_goods.find(plu); at != m_goods.end()) {
    at->second.soldQuantity += quantity;
    at->second.soldValue += value;
  }
}

void PosnetRegister::issuePackage(uint32_t plu, int64_t quantity, int64_t value) {
  if (auto at = m_packages.find(plu); at != m_packages.end()) {
    at->second.issuedQuantity += quantity;
    at->second.issuedValue += value;
  }
}

void PosnetRegister::returnPackage(uint32_t plu, int64_t quantity, int64_t value) {
  if (auto at = m_packages.find(plu); at != m_packages.end()) {
    at->second.returnedQuantity += quantity;
    at->second.returnedValue += value;
  }
}

void PosnetRegister::setSkip(uint32_t plu, bool skip) {
  if (auto at = m_goods.find(plu); at != m_goods.end()) at->second.skip = skip;
}

// Writes a comment line, the six settings and then every package and goods record on its own line,
// with extra barcodes as trailing fields. Numbers are written in decimal and texts escaped, so
// load reads the result back.
std::string PosnetRegister::save() const {
  std::string text = "# The simulated POSNET register (sim-posnet): settings and records, fields separated by TAB.\n";
  // Fields in the braced list are written as given, so the caller escapes text there; the trailing
  // extra fields are escaped here.
  const auto line = [&text](std::initializer_list<std::string> fields, const std::vector<std::string>& more = {}) {
    bool first = true;
    for (const std::string& field : fields) {
      text += (first ? "" : "\t") + field;
      first = false;
    }
    for (const std::string& field : more) text += "\t" + escapeField(field);
    text += '\n';
  };
  const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
  line({"highest-goods-plu", std::to_string(highestGoodsPlu)});
  line({"highest-package-plu", std::to_string(highestPackagePlu)});
  line({"groups", groupsText(groups)});
  line({"user-logged-in", flag(userLoggedIn)});
  line({"logout-reads", std::to_string(logoutReads)});
  line({"address", escapeField(address)});
  for (const auto& [plu, p] : m_packages) {
    line({"package", std::to_string(plu), escapeField(p.name), escapeField(p.barcode), std::to_string(p.price),
          flag(p.fixedPrice), std::to_string(p.issuedQuantity), std::to_string(p.returnedQuantity),
          std::to_string(p.issuedValue), std::to_string(p.returnedValue)},
         p.extraBarcodes);
  }
  for (const auto& [plu, g] : m_goods) {
    line({"goods", std::to_string(plu), escapeField(g.name), escapeField(g.barcode), std::to_string(g.price),
          std::to_string(g.packagePlu), std::to_string(g.unit), std::to_string(g.vat), flag(g.fixedPrice),
          std::to_string(g.group), flag(g.skip), std::to_string(g.soldValue), std::to_string(g.soldQuantity)},
         g.extraBarcodes);
  }
  return text;
}

// Any setting that is absent keeps its constructor default. Blank lines and lines starting with #
// are skipped but still counted, so error names the 1-based line of the first malformed line when
// nullopt comes back.
std::optional<PosnetRegister> PosnetRegister::load(std::string_view text, std::string& error) {
  PosnetRegister loaded;
  size_t number = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> fields = splitFields(line);
    std::vector<std::string> texts;
    for (const std::string& field : fields) {
      std::optional<std::string> plain = unescapeField(field);
      if (!plain) {
        error = "line " + std::to_string(number) + ": a bad escape";
        return std::nullopt;
      }
      texts.push_back(std::move(*plain));
    }
    // splitFields always gives at least one field, so the key exists even for a line holding only
    // tabs.
    const std::string& key = texts[0];
    bool good = true;
    const auto extras = [&texts](size_t from) {
      return std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(std::min(from, texts.size())),
                                      texts.end());
    };
    // Each setting needs exactly one value, and a later line with the same key replaces the
    // earlier one.
    if (key == "highest-goods-plu" && texts.size() == 2) {
      good = parseNumber(texts[1], loaded.highestGoodsPlu);
    } else if (key == "highest-package-plu" && texts.size() == 2) {
      good = parseNumber(texts[1], loaded.highestPackagePlu);
    } else if (key == "groups" && texts.size() == 2) {
      good = parseGroups(texts[1], loaded.groups);
    } else if (key == "user-logged-in" && texts.size() == 2) {
      good = parseFlag(texts[1], loaded.userLoggedIn);
    } else if (key == "logout-reads" && texts.size() == 2) {
      good = parseNumber(texts[1], loaded.logoutReads);
    } else if (key == "address" && texts.size() == 2) {
      loaded.address = texts[1];
    } else if (key == "package" && texts.size() >= 10) {
      Package p;
      p.name = texts[2];
      p.barcode = texts[3];
      good = parseNumber(texts[1], p.plu) && parseNumber(texts[4], p.price) && parseFlag(texts[5], p.fixedPrice) &&
             parseNumber(texts[6], p.issuedQuantity) && parseNumber(texts[7], p.returnedQuantity) &&
             parseNumber(texts[8], p.issuedValue) && parseNumber(texts[9], p.returnedValue);
      p.extraBarcodes = extras(10);
      loaded.m_packages[p.plu] = std::move(p);
    } else if (key == "goods" && texts.size() >= 13) {
      Goods g;
      g.name = texts[2];
      g.barcode = texts[3];
      good = parseNumber(texts[1], g.plu) && parseNumber(texts[4], g.price) && parseNumber(texts[5], g.packagePlu) &&
             parseNumber(texts[6], g.unit) && parseNumber(texts[7], g.vat) && parseFlag(texts[8], g.fixedPrice) &&
             parseNumber(texts[9], g.group) && parseFlag(texts[10], g.skip) && parseNumber(texts[11], g.soldValue) &&
             parseNumber(texts[12], g.soldQuantity);
      g.extraBarcodes = extras(13);
      loaded.m_goods[g.plu] = std::move(g);
    } else {
      good = false;
    }
    if (!good) {
      error = "line " + std::to_string(number) + ": not a setting or record of the register";
      return std::nullopt;
    }
  }
  return loaded;
}

}  // namespace dob::sim::posnet
