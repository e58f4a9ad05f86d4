/*
 * Counts, for a goods list, how many records fill each column that the device's model does not
 * take for that record's kind under the device's settings, and lists the columns that do reach for
 * one kind. Each table row pairs a field bit from the model's mask with a test of whether a record
 * fills that column. The own fields Inne1...Inne9 are counted after the table's columns, in slots
 * of their own. Only KodPask gets a hint, taken from the model's sent-fields description for the
 * record's kind.
 */
#include "host/goodscolumns.h"

#include <algorithm>
#include <map>

#include "framework/descriptor/descriptorxml.h"
#include "framework/descriptor/goodsrules.h"

namespace dob::host {

namespace {

// Own fields are numbered 1 to 9 and end up as Inne1...Inne9; a number outside that range is never
// counted.
constexpr int32_t kOwnColumns = 9;

struct DeviceColumn {
  const char* name;
  uint32_t field;
  // True when the record has something in this column; an unfilled column is never reported, even
  // when it cannot reach the device.
  bool (*filled)(const GoodsRecord&);
};

// The columns that can reach a device (the table of goodscolumns.h; the own fields apart).
const DeviceColumn kDeviceColumns[] = {
    {"KodPLU", kFieldKodPLU, [](const GoodsRecord& g) { return !g.plu.empty(); }},
    {"KodPask", kFieldKodKreskowy, [](const GoodsRecord& g) { return !g.barcode.empty(); }},
    {"KodOpak", kFieldKodOpakowania, [](const GoodsRecord& g) { return !g.packagingPlu.empty(); }},
    {"Nazwa", kFieldNazwa, [](const GoodsRecord& g) { return !g.name.empty(); }},
    {"Ceny", kFieldCena, [](const GoodsRecord& g) { return !g.prices.empty(); }},
    {"CenaOtwarta", kFieldCenaOtwarta, [](const GoodsRecord& g) { return g.openPrice; }},
    {"VAT", kFieldVAT, [](const GoodsRecord& g) { return g.vatId != 0; }},
    {"Grupy", kFieldGrupa, [](const GoodsRecord& g) { return !g.groups.empty(); }},
    {"Kod", kFieldSymbol, [](const GoodsRecord& g) { return !g.symbol.empty(); }},
    {"JM", kFieldJednostkaMiary, [](const GoodsRecord& g) { return !g.unit.empty(); }},
    {"KodyDodatkowe", kFieldDodatkoweKodyKreskowe, [](const GoodsRecord& g) { return !g.extraBarcodes.empty(); }},
    {"Wagowy", kFieldDoWazenia, [](const GoodsRecord& g) { return g.weighed; }},
    {"Opis", kFieldOpis, [](const GoodsRecord& g) { return !g.description.empty(); }},
    {"OkresWaznosci", kFieldOkresWaznosci, [](const GoodsRecord& g) { return g.shelfLife != 0; }},
    {"Uwagi", kFieldUwagi, [](const GoodsRecord& g) { return !g.remarks.empty(); }},
    {"DataWaznosci", kFieldDataWaznosci, [](const GoodsRecord& g) { return g.expiry != 0; }},
    {"SWW", kFieldSWW, [](const GoodsRecord& g) { return !g.classification.empty(); }},
};

// Where the device takes a bar code from when KodPask does not reach it.
std::string barcodeHint(const ModelDescription& model, uint8_t kind, uint32_t reaching) {
  // When the extra bar codes reach, the bar codes still get to the device that way, and that is
  // said first.
  if ((reaching & kFieldDodatkoweKodyKreskowe) != 0) return "the device takes its bar codes from KodyDodatkowe";
  const SentGoodsFields& sort = model.sentFieldsOf(kind);
  // The model sends the bar code for this kind, but only as the goods' other identification, so
  // whether it reaches depends on the device's configuration.
  if ((sort.fields & kFieldKodKreskowy) != 0 && sort.otherIdentification == kIdentKodKreskowy) {
    return "it reaches the device when the device's configuration identifies the goods by bar code";
  }
  // Empty means no hint; the report then shows the count alone.
  return std::string();
}

}  // namespace

std::vector<ColumnReachingNothing> columnsReachingNothing(const std::vector<GoodsRecord>& goods,
                                                          const ModelDescription& model,
                                                          const DeviceConfiguration& device) {
  // The table has 17 rows, so counts holds 26 slots: 0 to 16 for the table, 17 to 25 for Inne1 to
  // Inne9.
  constexpr size_t kColumnCount = std::size(kDeviceColumns);
  std::vector<size_t> counts(kColumnCount + kOwnColumns, 0);
  std::map<std::string, std::string> hints;
  for (const GoodsRecord& g : goods) {
    // The reaching mask depends on each record's kind, so it is worked out per record rather than
    // once for the list.
    const uint32_t reaching = model.fieldsReaching(g.kind, device.settings);
    for (size_t c = 0; c < kColumnCount; ++c) {
      // A column is counted only when it is filled and its field bit is missing from the mask.
      if ((reaching & kDeviceColumns[c].field) != 0 || !kDeviceColumns[c].filled(g)) continue;
      ++counts[c];
      if (kDeviceColumns[c].field == kFieldKodKreskowy) {
        // emplace keeps the first hint, so the hint shown comes from the first record whose bar
        // code missed the device.
        hints.emplace(kDeviceColumns[c].name, barcodeHint(model, g.kind, reaching));
      }
    }
    for (const auto& [number, value] : g.own) {
      // An own field is mapped only when the device's own-field map is not empty and has a device
      // id for its number.
      const bool mapped = deviceIdOf(device.otherMap, number) >= 0 && !device.otherMap.empty();
      // An own field is skipped when it is empty, its number is outside 1 to 9, or own fields
      // reach and the map names it; so an unmapped own field counts even when own fields reach.
      if (value.empty() || number < 1 || number > kOwnColumns || ((reaching & kFieldWlasne) != 0 && mapped)) continue;
      // Own field 3 goes to slot 17 + 2 = 19.
      ++counts[kColumnCount + static_cast<size_t>(number - 1)];
    }
  }
  std::vector<ColumnReachingNothing> unreached;
  for (size_t c = 0; c < counts.size(); ++c) {
    // Columns no record filled without reaching are left out, so an empty result means everything
    // filled reaches.
    if (counts[c] == 0) continue;
    const std::string name =
        c < kColumnCount ? kDeviceColumns[c].name : "Inne" + std::to_string(c - kColumnCount + 1);
    const auto hint = hints.find(name);
    unreached.push_back({name, counts[c], hint == hints.end() ? std::string() : hint->second});
  }
  return unreached;
}

// Reports only what the model's mask allows for the kind and settings; the own-field map is not
// consulted here.
std::vector<std::string> columnsReaching(const ModelDescription& model, uint8_t kind,
                                         const std::vector<uint8_t>& settings) {
  const uint32_t reaching = model.fieldsReaching(kind, settings);
  std::vector<std::string> columns;
  for (const DeviceColumn& column : kDeviceColumns) {
    if ((reaching & column.field) != 0) columns.push_back(column.name);
  }
  // The own fields appear as one entry, whatever the own-field map holds.
  if ((reaching & kFieldWlasne) != 0) columns.push_back("Inne1...Inne9");
  return columns;
}

}  // namespace dob::host
