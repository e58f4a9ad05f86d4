#include "host/goods.h"

#include <algorithm>

#include "host/csv.h"
#include "host/money.h"
#include "platform/os/files.h"
#include "platform/text/codepage.h"

namespace dob::host {

const GoodsPrice* GoodsRecord::price(int32_t priceId) const {
  for (const auto& p : prices) {
    if (p.priceId == priceId) return &p;
  }
  return nullptr;
}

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
constexpr KindWord kKindWords[] = {{1, "Towar"}, {2, "Us\xB3uga"}, {4, "Opakowanie"}, {8, "Komplet"}};

const char* const kColumns[] = {"Id", "Kod", "KodPLU", "KodOpak", "KodPask", "Typ", "Nazwa", "VAT", "JM", "Wagowy",
                                "CenaOtwarta", "DataWaznosci", "OkresWaznosci", "Opis", "Uwagi", "SWW", "Waluta",
                                "CenaZakupuNetto", "RabatProc", "RabatTyp", "Stan", "Ceny", "Grupy", "KodyDodatkowe",
                                "PLUTandem", "Tandem", "TowarUF"};
constexpr int kOwnFields = 9;

bool knownColumn(const std::string& name) {
  for (const char* column : kColumns) {
    if (name == column) return true;
  }
  return name.size() == 5 && name.rfind("Inne", 0) == 0 && name[4] >= '1' && name[4] <= '0' + kOwnFields;
}

// Reads the fields of one record; a fault throws its text (the column and what is wrong).
class RecordReader {
 public:
  RecordReader(const CsvRecord& record, const std::vector<HostEntry>& vat) : record_(record), vat_(vat) {}

  GoodsRecord read() {
    GoodsRecord g;
    g.id = number("Id", 0);
    g.kind = kind();
    g.symbol = text("Kod");
    g.plu = text("KodPLU");
    g.packagingPlu = text("KodOpak");
    g.barcode = text("KodPask");
    g.name = text("Nazwa");
    g.vatId = number("VAT", 0);
    g.unit = text("JM");
    g.weighed = flag("Wagowy");
    g.openPrice = flag("CenaOtwarta");
    g.expiry = date("DataWaznosci");
    g.shelfLife = static_cast<int16_t>(std::clamp(number("OkresWaznosci", 0), -32768, 32767));
    g.description = text("Opis");
    g.remarks = text("Uwagi");
    g.classification = text("SWW");
    g.currency = text("Waluta");
    g.purchaseNet = amount("CenaZakupuNetto");
    g.discountPercent = amount("RabatProc");
    g.discountKind = static_cast<uint8_t>(std::clamp(number("RabatTyp", 0), 0, 255));
    g.stock = amount("Stan");
    g.deviceId = text("TowarUF");
    for (const auto& id : splitList(raw("Grupy"))) g.groups.push_back(parsed(parseInt(id), "Grupy", id));
    for (const auto& code : splitList(raw("KodyDodatkowe"))) g.extraBarcodes.push_back(dob::text::utf8ToCp1250(code));
    for (const auto& code : splitList(raw("PLUTandem"))) g.pluTandems.push_back(dob::text::utf8ToCp1250(code));
    for (const auto& code : splitList(raw("Tandem"))) g.tandems.push_back(dob::text::utf8ToCp1250(code));
    for (int n = 1; n <= kOwnFields; ++n) {
      const std::string value = text("Inne" + std::to_string(n));
      if (!value.empty()) g.own[n] = value;
    }
    readPrices(g);
    return g;
  }

 private:
  std::string raw(const std::string& column) const { return record_.text(column); }
  std::string text(const std::string& column) const { return dob::text::utf8ToCp1250(raw(column)); }

  template <class T>
  T parsed(const std::optional<T>& value, const std::string& column, const std::string& text) const {
    if (!value) throw std::string("column ") + column + ": '" + text + "' is not valid";
    return *value;
  }
  int32_t number(const std::string& column, int32_t fallback) const {
    const std::string value = raw(column);
    return value.empty() ? fallback : parsed(parseInt(value), column, value);
  }
  int64_t amount(const std::string& column) const {
    const std::string value = raw(column);
    return value.empty() ? 0 : parsed(parseAmount(value), column, value);
  }
  double date(const std::string& column) const {
    const std::string value = raw(column);
    return value.empty() ? 0 : parsed(parseDate(value), column, value);
  }
  bool flag(const std::string& column) const {
    const std::string value = raw(column);
    if (value.empty() || value == "0") return false;
    if (value == "1") return true;
    throw std::string("column ") + column + ": '" + value + "' is not 0 or 1";
  }
  uint8_t kind() const {
    const std::string value = raw("Typ");
    if (value.empty()) return 1;
    const std::string word = dob::text::utf8ToCp1250(value);
    for (const auto& k : kKindWords) {
      if (word == k.word || value == std::to_string(k.kind)) return k.kind;
    }
    throw std::string("column Typ: '") + value + "' is not 1, 2, 4, 8 or a kind word";
  }
  void readPrices(GoodsRecord& g) const {
    for (const auto& item : splitList(raw("Ceny"))) {
      const auto parts = splitList(item, ':');
      if (parts.size() < 2 || parts.size() > 3) throw std::string("column Ceny: '") + item + "' is not id:gross[:net]";
      GoodsPrice& price = g.priceFor(parsed(parseInt(parts[0]), "Ceny", item));
      price.gross = parsed(parseAmount(parts[1]), "Ceny", item);
      price.net = parts.size() == 3 ? parsed(parseAmount(parts[2]), "Ceny", item) : netFromGross(price.gross, vatRateOf(vat_, g.vatId));
    }
  }

  const CsvRecord& record_;
  const std::vector<HostEntry>& vat_;
};

std::string pricesText(const std::vector<GoodsPrice>& prices) {
  std::vector<std::string> items;
  for (const auto& p : prices) {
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
  return std::to_string(kind);
}

int64_t netFromGross(int64_t gross, int64_t ratePercent) {
  // net = gross * 100 / (100 + rate), in hundredths, half away from zero
  const __int128 numerator = static_cast<__int128>(gross) * 1000000;
  const __int128 denominator = static_cast<__int128>(1000000 + ratePercent) * 100;
  __int128 cents = numerator / denominator;
  const __int128 rest = numerator % denominator;
  if (2 * (rest < 0 ? -rest : rest) >= denominator) cents += gross < 0 ? -1 : 1;
  return static_cast<int64_t>(cents * 100);
}

bool parseGoods(std::string_view utf8, const std::vector<HostEntry>& vat, std::vector<GoodsRecord>& goods,
                std::string& error) {
  CsvTable table;
  if (!parseCsv(utf8, table, error)) return false;
  if (table.columns.empty()) {
    goods.clear();
    return true;
  }
  for (const auto& column : table.columns) {
    if (!knownColumn(column)) return error = "line 1: unknown column '" + column + "'", false;
  }
  if (!table.columnIndex("Nazwa")) return error = "line 1: the column Nazwa is missing", false;
  std::vector<GoodsRecord> read;
  int32_t nextId = 1;
  for (size_t row = 0; row < table.rows.size(); ++row) {
    CsvRecord record(table, row);
    try {
      read.push_back(RecordReader(record, vat).read());
    } catch (const std::string& fault) {
      error = "line " + std::to_string(record.line()) + ": " + fault;
      return false;
    }
    nextId = std::max(nextId, read.back().id + 1);
  }
  for (auto& g : read) {
    if (g.id == 0) g.id = nextId++;
  }
  goods = std::move(read);
  return true;
}

std::string goodsText(const std::vector<GoodsRecord>& goods) {
  std::vector<std::string> header(std::begin(kColumns), std::end(kColumns));
  for (int n = 1; n <= kOwnFields; ++n) header.push_back("Inne" + std::to_string(n));
  std::string text = csvLine(header);
  auto u = [](const std::string& cp) { return dob::text::cp1250ToUtf8(cp); };
  for (const auto& g : goods) {
    std::vector<std::string> groups;
    for (int32_t id : g.groups) groups.push_back(std::to_string(id));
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
                   std::vector<GoodsRecord>& goods, std::string& error) {
  std::error_code ec;
  const auto text = dob::os::readWholeFile(file, ec);
  if (!text) return error = file.string() + ": " + ec.message(), false;
  if (!parseGoods(*text, vat, goods, error)) return error = file.string() + ": " + error, false;
  return true;
}

bool saveGoodsFile(const std::filesystem::path& file, const std::vector<GoodsRecord>& goods, std::string& error) {
  std::error_code ec;
  if (!dob::os::writeWholeFile(file, goodsText(goods), ec)) return error = file.string() + ": " + ec.message(), false;
  return true;
}

}  // namespace dob::host
