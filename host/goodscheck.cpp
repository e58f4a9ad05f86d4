#include "host/goodscheck.h"

#include <utility>

namespace dob::host {

namespace {

constexpr uint8_t kPackaging = 4;

std::string quoted(const GoodsRecord& goods) {
  return "towar " + std::to_string(goods.id) + " \"" + goods.name + "\"";
}

// The reason the host refuses a goods by its VAT id; empty when the id is one of the [vat] list (or none given).
std::string unknownVat(const GoodsRecord& goods, const std::vector<HostEntry>& vat) {
  if (goods.vatId == 0 || findEntry(vat, goods.vatId) != nullptr) return {};
  return "VAT: stawki " + std::to_string(goods.vatId) + " nie ma na li\x9c" "cie [vat]";
}

std::string unmappedVat(const GoodsRecord& goods, const GoodsCheckRules& rules) {
  if (rules.hostVatIds || rules.vatMap == nullptr || deviceIdOf(*rules.vatMap, goods.vatId) >= 0) return {};
  if (goods.vatId == 0) return "VAT: towar nie ma stawki VAT";
  return "VAT: stawki " + std::to_string(goods.vatId) + " nie ma w mapie VAT urz\xb9" "dzenia (vatMap)";
}

}  // namespace

GoodsCheck checkGoodsList(std::vector<GoodsRecord> goods, const GoodsCheckRules& rules) {
  GoodsCheck check;
  std::map<std::pair<bool, std::string>, std::string> firstOfPlu;  // (packaging, PLU code) -> the goods holding it
  for (GoodsRecord& record : goods) {
    std::string why = rules.vatMatters && rules.vat != nullptr ? unknownVat(record, *rules.vat) : std::string();
    if (why.empty() && rules.uniquePlu && !record.plu.empty()) {
      const auto [first, added] = firstOfPlu.emplace(std::make_pair(record.kind == kPackaging, record.plu), quoted(record));
      if (!added) why = "KodPLU: kod " + record.plu + " ma ju\xbf " + first->second;
    }
    if (!why.empty()) {
      check.refused.push_back({record.id, record.name, why + "; odrzucono"});
      continue;
    }
    if (const std::string note = rules.vatMatters ? unmappedVat(record, rules) : std::string(); !note.empty())
      check.notes[record.id] = note;
    check.accepted.push_back(std::move(record));
  }
  return check;
}

}  // namespace dob::host
