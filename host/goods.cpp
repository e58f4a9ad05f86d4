/*
 * Reads and writes the host's goods list as CSV text, converting between the UTF-8 of the file and
 * the code page 1250 texts of GoodsRecord. parseGoods maps the header's names to columns, then a
 * RecordReader fills one record in place per CSV record. Ids left as 0 are given after the highest
 * read id. goodsText writes every column in kColumns order, followed by Inne1 to Inne9, and each
 * price with its net, so a saved list parses back without working any net out again.
 */
#include "host/goods.h"

#include <algorithm>
#include <array>

#include "host/csv.h"
#include "host/money.h"
#include "platform/os/files.h"
#include "platform/text/codepage.h"

namespace dob::host {

// Linear search; null when the record has no price of that id.
const GoodsPrice* GoodsRecord::price(int32_t priceId) const {
  for (const auto& p : prices) {
    if (p.priceId == priceId) return &p;
  }
  return nullptr;
}

// Returns the existing entry for the id, or appends one with only priceId set. The reference is
// invalidated by the next append.
GoodsPrice& GoodsRecord::priceFor(int32_t priceId) {
  for (auto& p : prices) {
    if (p.priceId == priceId) return p;
  }
  prices.push_back({priceId});
  return prices.back();
}

namespace {

struct KindWord {
  uint8_t kind;
  const char* word;
};
// The words are code page 1250 bytes, compared after converting the file's UTF-8 field.
constexpr KindWord kKindWords[] = {{1, "Towar"}, {2, "Us\xB3uga"}, {4, "Opakowanie"}, {8, "Komplet"}};

// The columns of a goods file, in the order a written file has them; the own fields Inne1 ... Inne9 follow.
enum Column {
  // Values index kColumns and ColumnPlaces, so this order must match kColumns entry for entry.
  kId, kSymbol, kPlu, kPackagingPlu, kBarcode, kKind, kName, kVat, kUnit, kWeighed, kOpenPrice, kExpiry, kShelfLife,
  kDescription, kRemarks, kClassification, kCurrency, kPurchaseNet, kDiscountPercent, kDiscountKind, kStock, kPrices,
  kGroups, kExtraBarcodes, kPluTandems, kTandems, kDeviceId, kOwnFirst
};
const char* const kColumns[kOwnFirst] = {
    "Id", "Kod", "KodPLU", "KodOpak", "KodPask", "Typ", "Nazwa", "VAT", "JM", "Wagowy", "CenaOtwarta", "DataWaznosci",
    "OkresWaznosci", "Opis", "Uwagi", "SWW", "Waluta", "CenaZakupuNetto", "RabatProc", "RabatTyp", "Stan", "Ceny",
    "Grupy", "KodyDodatkowe", "PLUTandem", "Tandem", "TowarUF"};
constexpr int kOwnFields = 9;
constexpr int kColumnCount = kOwnFirst + kOwnFields;

// The column a header name is, or -1 for a name that is none of them.
int columnOf(const std::string& name) {
  for (int i = 0; i < kOwnFirst; ++i) {
    if (name == kColumns[i]) return i;
  }
  // Accepts exactly "Inne1" to "Inne9". "Inne9" maps to kOwnFirst + 8, the last slot of
  // ColumnPlaces. "Inne0" and "Inne10" give -1.
  const bool own = name.size() == 5 && name.rfind("Inne", 0) == 0 && name[4] >= '1' && name[4] <= '0' + kOwnFields;
  return own ? kOwnFirst + (name[4] - '1') : -1;
}

// Where each column stands in a file's header (-1: the file has no such column).
using ColumnPlaces = std::array<int, kColumnCount>;

// Reads the fields of one record into a goods record in place; a fault throws its text (the column and what is
// wrong).
class RecordReader {
 public:
  // Holds only references. One reader is made per record and must not outlive fields, places or
  // vat.
  RecordReader(const std::vector<std::string>& fields, const ColumnPlaces& places, const std::vector<HostEntry>& vat)
      : fields_(fields), places_(places), vat_(vat) {}

  // vatId is read before readPrices, because nets left out are worked out from that record's rate.
  void read(GoodsRecord& g) const {
    g.id = number(kId, 0);
    g.kind = kind();
    g.symbol = text(kSymbol);
    g.plu = text(kPlu);
    g.packagingPlu = text(kPackagingPlu);
    g.barcode = text(kBarcode);
    g.name = text(kName);
    g.vatId = number(kVat, 0);
    g.unit = text(kUnit);
    g.weighed = flag(kWeighed);
    g.openPrice = flag(kOpenPrice);
    g.expiry = date(kExpiry);
    // Out-of-range values are clamped rather than refused. For example, 40000 becomes 32767.
    g.shelfLife = static_cast<int16_t>(std::clamp(number(kShelfLife, 0), -32768, 32767));
    g.description = text(kDescription);
    g.remarks = text(kRemarks);
    g.classification = text(kClassification);
    g.currency = text(kCurrency);
    g.purchaseNet = amount(kPurchaseNet);
    g.discountPercent = amount(kDiscountPercent);
    g.discountKind = static_cast<uint8_t>(std::clamp(number(kDiscountKind, 0), 0, 255));
    g.stock = amount(kStock);
    g.deviceId = text(kDeviceId);
    // Group ids must parse as integers, otherwise the whole record throws. Code lists are only
    // converted.
    for (const auto& id : splitList(raw(kGroups))) g.groups.push_back(parsed(parseInt(id), kGroups, id));
    for (const auto& code : splitList(raw(kExtraBarcodes))) g.extraBarcodes.push_back(dob::text::utf8ToCp1250(code));
    for (const auto& code : splitList(raw(kPluTandems))) g.pluTandems.push_back(dob::text::utf8ToCp1250(code));
    for (const auto& code : splitList(raw(kTandems))) g.tandems.push_back(dob::text::utf8ToCp1250(code));
    for (int n = 1; n <= kOwnFields; ++n) {
      const std::string_view value = raw(kOwnFirst + n - 1);
      // Only non-empty own fields get a map entry, keyed 1 to 9.
      if (!value.empty()) g.own[n] = dob::text::utf8ToCp1250(value);
    }
    readPrices(g);
  }

 private:
  std::string_view raw(int column) const {
    // A column the header lacks reads as an empty view, so it takes each reader's empty default.
    const int place = places_[static_cast<size_t>(column)];
    return place < 0 ? std::string_view() : std::string_view(fields_[static_cast<size_t>(place)]);
  }
  std::string text(int column) const { return dob::text::utf8ToCp1250(raw(column)); }

  template <class T>
  T parsed(const std::optional<T>& value, int column, std::string_view text) const {
    // Thrown as a plain string; parseGoods catches it and adds the line number.
    if (!value) throw std::string("column ") + kColumns[column] + ": '" + std::string(text) + "' is not valid";
    return *value;
  }
  int32_t number(int column, int32_t fallback) const {
    const std::string_view value = raw(column);
    return value.empty() ? fallback : parsed(parseInt(value), column, value);
  }
  int64_t amount(int column) const {
    const std::string_view value = raw(column);
    return value.empty() ? 0 : parsed(parseAmount(value), column, value);
  }
  double date(int column) const {
    const std::string_view value = raw(column);
    return value.empty() ? 0 : parsed(parseDate(value), column, value);
  }
  bool flag(int column) const {
    const std::string_view value = raw(column);
    // Only exact "0" and "1" are accepted; "true" or " 1" throw.
    if (value.empty() || value == "0") return false;
    if (value == "1") return true;
    throw std::string("column ") + kColumns[column] + ": '" + std::string(value) + "' is not 0 or 1";
  }
  uint8_t kind() const {
    const std::string_view value = raw(kKind);
    // Typ accepts the exact digits of a kind, so "01" is refused, or its word. Empty means 1.
    if (value.empty()) return 1;
    const std::string word = dob::text::utf8ToCp1250(value);
    for (const auto& k : kKindWords) {
      if (word == k.word || value == std::to_string(k.kind)) return k.kind;
    }
    throw std::string("column Typ: '") + std::string(value) + "' is not 1, 2, 4, 8 or a kind word";
  }
  void readPrices(GoodsRecord& g) const {
    for (const auto& item : splitList(raw(kPrices))) {
      const auto parts = splitList(item, ':');
      // Each '|' item splits on ':' into id, gross and optionally net. For example, "1:12.30" has
      // two parts.
      if (parts.size() < 2 || parts.size() > 3) throw std::string("column Ceny: '") + item + "' is not id:gross[:net]";
      // A repeated price id overwrites the same entry, so the last item for an id wins.
      GoodsPrice& price = g.priceFor(parsed(parseInt(parts[0]), kPrices, item));
      price.gross = parsed(parseAmount(parts[1]), kPrices, item);
      price.net = parts.size() == 3 ? parsed(parseAmount(parts[2]), kPrices, item)
                                    : netFromGross(price.gross, vatRateOf(vat_, g.vatId));
    }
  }

  const std::vector<std::string>& fields_;
  const ColumnPlaces& places_;
  const std::vector<HostEntry>& vat_;
};

std::string pricesText(const std::vector<GoodsPrice>& prices) {
  std::vector<std::string> items;
  for (const auto& p : prices) {
    // The net is always written, so reading the text back never recomputes it.
    items.push_back(std::to_string(p.priceId) + ":" + formatAmount(p.gross) + ":" + formatAmount(p.net));
  }
  return joinList(items);
}

std::string utf8List(const std::vector<std::string>& items) {
  std::vector<std::string> converted;
  for (const auto& item : items) converted.push_back(dob::text::cp1250ToUtf8(item));
  return joinList(converted);
}

}  // namespace

std::string goodsKindWord(uint8_t kind) {
  for (const auto& k : kKindWords) {
    if (k.kind == kind) return k.word;
  }
  // Unknown kinds fall back to their decimal number.
  return std::to_string(kind);
}

int64_t netFromGross(int64_t gross, int64_t ratePercent) {
  // net = gross * 100 / (100 + rate), in hundredths, half away from zero
  const __int128 numerator = static_cast<__int128>(gross) * 1000000;
  const __int128 denominator = static_cast<__int128>(1000000 + ratePercent) * 100;
  __int128 cents = numerator / denominator;
  const __int128 rest = numerator % denominator;
  // Compares twice the remainder's magnitude with the divisor, rounding away from zero on a half
  // or more. For example, 10000 at 230000 leaves 81 hundredths with a remainder below half, so the
  // result is 8100.
  if (2 * (rest < 0 ? -rest : rest) >= denominator) cents += gross < 0 ? -1 : 1;
  return static_cast<int64_t>(cents * 100);
}

// The records are made in place as the file is read, one line at a time: no table of the whole file and no copy
// of a record is held, so a list of many goods takes about its records' own memory (and the file's text while it
// is read).
bool parseGoods(std::string_view utf8, const std::vector<HostEntry>& vat, std::vector<GoodsRecord>& goods,
                std::string& error) {
  CsvReader reader(utf8);
  std::vector<std::string> fields;
  CsvReader::Step step = reader.next(fields, error);
  if (step == CsvReader::Step::Fault) return false;
  // A text with no header, such as an empty file, yields an empty list and succeeds.
  if (step != CsvReader::Step::Header) {
    goods.clear();
    return true;
  }
  const std::vector<std::string> header = fields;
  ColumnPlaces places;
  places.fill(-1);
  for (size_t i = 0; i < header.size(); ++i) {
    const int column = columnOf(header[i]);
    // Any unrecognised header name refuses the file. A name given twice keeps its later place.
    if (column < 0) return error = "line 1: unknown column '" + header[i] + "'", false;
    places[static_cast<size_t>(column)] = static_cast<int>(i);
  }
  // Without Nazwa the file is refused; every other column may be absent.
  if (places[kName] < 0) return error = "line 1: the column Nazwa is missing", false;
  std::vector<GoodsRecord> read;
  // The count includes the header line, hence the minus one. Because of this reserve, the
  // reference emplace_back hands to read stays valid.
  read.reserve(csvRecordsAtMost(utf8) - 1);  // never grown: no record is moved while the list is made
  int32_t nextId = 1;
  while ((step = reader.next(fields, error)) == CsvReader::Step::Record) {
    try {
      RecordReader(fields, places, vat).read(read.emplace_back());
    } catch (const std::string& fault) {
      error = "line " + std::to_string(reader.recordLine()) + ": " + fault;
      // On a fault goods is left untouched, since records are gathered in a local list first.
      return false;
    }
    // Tracks one past the highest id seen. With ids 5, 0 and 3, nextId ends at 6, and the record
    // with id 0 gets 6.
    nextId = std::max(nextId, read.back().id + 1);
  }
  if (step == CsvReader::Step::Fault) return false;
  for (auto& g : read) {
    // Assigned in list order after all records are read, so new ids never collide with ids given
    // later in the file.
    if (g.id == 0) g.id = nextId++;
  }
  goods = std::move(read);
  return true;
}

std::string goodsText(const std::vector<GoodsRecord>& goods) {
  std::vector<std::string> header(std::begin(kColumns), std::end(kColumns));
  // The header is always complete, including all nine own fields, whatever the list holds.
  for (int n = 1; n <= kOwnFields; ++n) header.push_back("Inne" + std::to_string(n));
  std::string text = csvLine(header);
  // Converts texts from code page 1250 back to the file's UTF-8.
  auto u = [](const std::string& cp) { return dob::text::cp1250ToUtf8(cp); };
  for (const auto& g : goods) {
    std::vector<std::string> groups;
    for (int32_t id : g.groups) groups.push_back(std::to_string(id));
    // Must follow the order of kColumns. Kind is written as its number.
    std::vector<std::string> fields = {
        std::to_string(g.id), u(g.symbol), u(g.plu), u(g.packagingPlu), u(g.barcode), std::to_string(g.kind),
        u(g.name), std::to_string(g.vatId), u(g.unit), g.weighed ? "1" : "0", g.openPrice ? "1" : "0",
        formatDate(g.expiry), std::to_string(g.shelfLife), u(g.description), u(g.remarks), u(g.classification),
        u(g.currency), formatAmount(g.purchaseNet), formatAmount(g.discountPercent), std::to_string(g.discountKind),
        formatAmount(g.stock), pricesText(g.prices), joinList(groups), utf8List(g.extraBarcodes),
        utf8List(g.pluTandems), utf8List(g.tandems), u(g.deviceId)};
    for (int n = 1; n <= kOwnFields; ++n) {
      const auto own = g.own.find(n);
      fields.push_back(own == g.own.end() ? std::string() : u(own->second));
    }
    text += csvLine(fields);
  }
  return text;
}

bool loadGoodsFile(const std::filesystem::path& file, const std::vector<HostEntry>& vat,
                   std::vector<GoodsRecord>& goods, std::string& error, FileEncoding encoding) {
  std::string text;
  if (!readHostTextFile(file, encoding, text, error)) return false;
  // Parse faults get the file's path in front of the line and column text.
  if (!parseGoods(text, vat, goods, error)) return error = file.string() + ": " + error, false;
  return true;
}

bool saveGoodsFile(const std::filesystem::path& file, const std::vector<GoodsRecord>& goods, std::string& error,
                   FileEncoding encoding) {
  // The whole text is built in memory before it is written.
  return writeHostTextFile(file, encoding, goodsText(goods), error);
}

}  // namespace dob::host
