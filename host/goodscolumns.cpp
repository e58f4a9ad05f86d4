#include "host/goodscolumns.h"

#include <algorithm>
#include <map>

namespace dob::host {

namespace {

constexpr uint32_t kBarcodeField = 0x8;
constexpr uint32_t kExtraBarcodesField = 0x1000;
constexpr uint32_t kOwnField = 0x800;
constexpr uint8_t kByBarcode = 2;
constexpr uint8_t kPackaging = 4;
constexpr int32_t kOwnColumns = 9;

struct DeviceColumn {
  const char* name;
  uint32_t field;
  bool (*filled)(const GoodsRecord&);
};

// The columns that can reach a device (the table of goodscolumns.h; the own fields apart).
const DeviceColumn kColumns[] = {
    {"KodPLU", 0x2, [](const GoodsRecord& g) { return !g.plu.empty(); }},
    {"KodPask", kBarcodeField, [](const GoodsRecord& g) { return !g.barcode.empty(); }},
    {"KodOpak", 0x4, [](const GoodsRecord& g) { return !g.packagingPlu.empty(); }},
    {"Nazwa", 0x10, [](const GoodsRecord& g) { return !g.name.empty(); }},
    {"Ceny", 0x20, [](const GoodsRecord& g) { return !g.prices.empty(); }},
    {"CenaOtwarta", 0x40, [](const GoodsRecord& g) { return g.openPrice; }},
    {"VAT", 0x80, [](const GoodsRecord& g) { return g.vatId != 0; }},
    {"Grupy", 0x100, [](const GoodsRecord& g) { return !g.groups.empty(); }},
    {"Kod", 0x200, [](const GoodsRecord& g) { return !g.symbol.empty(); }},
    {"JM", 0x400, [](const GoodsRecord& g) { return !g.unit.empty(); }},
    {"KodyDodatkowe", kExtraBarcodesField, [](const GoodsRecord& g) { return !g.extraBarcodes.empty(); }},
    {"Wagowy", 0x2000, [](const GoodsRecord& g) { return g.weighed; }},
    {"Opis", 0x4000, [](const GoodsRecord& g) { return !g.description.empty(); }},
    {"OkresWaznosci", 0x8000, [](const GoodsRecord& g) { return g.shelfLife != 0; }},
    {"Uwagi", 0x10000, [](const GoodsRecord& g) { return !g.remarks.empty(); }},
    {"DataWaznosci", 0x20000, [](const GoodsRecord& g) { return g.expiry != 0; }},
    {"SWW", 0x40000, [](const GoodsRecord& g) { return !g.classification.empty(); }},
};

const SentGoodsFields& sortOf(const ModelDescription& model, uint8_t kind) {
  return kind == kPackaging ? model.packaging : model.goods;
}

// Where the device takes a bar code from when KodPask does not reach it.
std::string barcodeHint(const ModelDescription& model, uint8_t kind, uint32_t reaching) {
  if ((reaching & kExtraBarcodesField) != 0) return "the device takes its bar codes from KodyDodatkowe";
  const SentGoodsFields& sort = sortOf(model, kind);
  if ((sort.fields & kBarcodeField) != 0 && sort.otherIdentification == kByBarcode) {
    return "it reaches the device when the device's configuration identifies the goods by bar code";
  }
  return std::string();
}

}  // namespace

std::vector<ColumnReachingNothing> columnsReachingNothing(const std::vector<GoodsRecord>& goods,
                                                          const ModelDescription& model,
                                                          const DeviceConfiguration& device) {
  constexpr size_t kColumnCount = std::size(kColumns);
  std::vector<size_t> counts(kColumnCount + kOwnColumns, 0);
  std::map<std::string, std::string> hints;
  for (const GoodsRecord& g : goods) {
    const uint32_t reaching = model.fieldsReaching(g.kind, device.settings);
    for (size_t c = 0; c < kColumnCount; ++c) {
      if ((reaching & kColumns[c].field) != 0 || !kColumns[c].filled(g)) continue;
      ++counts[c];
      if (kColumns[c].field == kBarcodeField) hints.emplace(kColumns[c].name, barcodeHint(model, g.kind, reaching));
    }
    for (const auto& [number, value] : g.own) {
      const bool mapped = deviceIdOf(device.otherMap, number) >= 0 && !device.otherMap.empty();
      if (value.empty() || number < 1 || number > kOwnColumns || ((reaching & kOwnField) != 0 && mapped)) continue;
      ++counts[kColumnCount + static_cast<size_t>(number - 1)];
    }
  }
  std::vector<ColumnReachingNothing> unreached;
  for (size_t c = 0; c < counts.size(); ++c) {
    if (counts[c] == 0) continue;
    const std::string name =
        c < kColumnCount ? kColumns[c].name : "Inne" + std::to_string(c - kColumnCount + 1);
    const auto hint = hints.find(name);
    unreached.push_back({name, counts[c], hint == hints.end() ? std::string() : hint->second});
  }
  return unreached;
}

std::vector<std::string> columnsReaching(const ModelDescription& model, uint8_t kind,
                                         const std::vector<uint8_t>& settings) {
  const uint32_t reaching = model.fieldsReaching(kind, settings);
  std::vector<std::string> columns;
  for (const DeviceColumn& column : kColumns) {
    if ((reaching & column.field) != 0) columns.push_back(column.name);
  }
  if ((reaching & kOwnField) != 0) columns.push_back("Inne1...Inne9");
  return columns;
}

}  // namespace dob::host
