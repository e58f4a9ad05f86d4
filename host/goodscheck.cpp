#include "host/goodscheck.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "framework/descriptor/goodsrules.h"
#include "host/unitmap.h"
#include "platform/text/codepage.h"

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

// A position the VAT map gives a rate that the device's model does not have (a map kept from another model): the
// driver refuses the goods without a word.
std::string vatPositionMissing(const GoodsRecord& goods, int32_t position, const GoodsCheckRules& rules) {
  if (rules.model == nullptr) return {};
  const DeviceMapKind& kind = deviceMapKind(&DeviceConfiguration::vatMap);
  const std::vector<DevicePosition>& positions = rules.model->positionsOf(kind);
  if (positions.empty() || rules.model->find(kind, position) != nullptr) return {};
  const std::string given = rules.vatMap->empty() ? "bez mapy VAT urz\xb9" "dzenia (vatMap) idzie na pozycj\xea "
                                                   : "ma w mapie VAT urz\xb9" "dzenia (vatMap) pozycj\xea ";
  return "VAT: stawka " + std::to_string(goods.vatId) + " " + given + std::to_string(position) + ", kt\xf3rej " +
         rules.modelName + " nie ma (--vat-map POZYCJA:ID; jego pozycje VAT: " +
         dob::text::utf8ToCp1250(positionsText(positions)) + ")";
}

std::string unmappedVat(const GoodsRecord& goods, const GoodsCheckRules& rules) {
  if (rules.hostVatIds || rules.vatMap == nullptr) return {};
  if (const int32_t position = deviceIdOf(*rules.vatMap, goods.vatId); position >= 0)
    return vatPositionMissing(goods, position, rules);
  if (goods.vatId == 0) return "VAT: towar nie ma stawki VAT";
  return "VAT: stawki " + std::to_string(goods.vatId) + " nie ma w mapie VAT urz\xb9" "dzenia (vatMap)";
}

// Where the device takes units through its unit map and the goods' kind is sent its unit: why the driver refuses
// the goods' unit, when it will.
std::string unmappedUnit(const GoodsRecord& goods, const GoodsCheckRules& rules) {
  if (rules.model == nullptr || rules.unitMap == nullptr || rules.units == nullptr) return {};
  if ((rules.model->sentFieldsOf(goods.kind).fields & kFieldJednostkaMiary) == 0) return {};
  const std::vector<DevicePosition>& positions = rules.model->positionsOf(deviceMapKind(&DeviceConfiguration::unitMap));
  if (positions.empty()) return {};
  return unitRefusalNote(goods.unit, UnitMapView{positions, *rules.unitMap, *rules.units});
}

// What the host knows of why the driver will refuse a goods it sends on (code page 1250); empty when nothing.
std::string refusalNote(const GoodsRecord& goods, const GoodsCheckRules& rules) {
  std::string note;
  const std::string vat = rules.vatMatters ? unmappedVat(goods, rules) : std::string();
  for (const std::string& part : {vat, unmappedUnit(goods, rules)})
    if (!part.empty()) note += (note.empty() ? "" : "; ") + part;
  return note;
}

}  // namespace

// Checks the list where it lies and keeps what it accepts in the same vector: no record is copied, and what the
// check holds besides is a few bytes a goods (the order of the PLU codes), so that a long list is checked in
// about its own memory.
GoodsCheck checkGoodsList(std::vector<GoodsRecord> goods, const GoodsCheckRules& rules) {
  std::vector<std::pair<uint32_t, std::string>> refusals;  // (record's place, why), in no particular order
  std::vector<bool> refused(goods.size(), false);
  const auto refuse = [&](size_t i, std::string why) {
    refused[i] = true;
    refusals.emplace_back(static_cast<uint32_t>(i), std::move(why));
  };
  for (size_t i = 0; i < goods.size(); ++i) {
    std::string why = rules.vatMatters && rules.vat != nullptr ? unknownVat(goods[i], *rules.vat) : std::string();
    if (!why.empty()) refuse(i, std::move(why));
  }
  if (rules.uniquePlu) {
    // The records of one PLU code (of one sort: packaging apart from the rest) next to each other, in the list's
    // order: the first stands, the later ones are refused.
    std::vector<uint32_t> order;
    for (size_t i = 0; i < goods.size(); ++i) {
      if (!refused[i] && !goods[i].plu.empty()) order.push_back(static_cast<uint32_t>(i));
    }
    const auto key = [&goods](uint32_t i) { return std::make_pair(goods[i].kind != kPackaging, std::string_view(goods[i].plu)); };
    std::sort(order.begin(), order.end(), [&key](uint32_t a, uint32_t b) {
      const auto ka = key(a), kb = key(b);
      return ka != kb ? ka < kb : a < b;
    });
    for (size_t first = 0, next = 1; first < order.size(); first = next++) {
      for (; next < order.size() && key(order[next]) == key(order[first]); ++next)
        refuse(order[next], "KodPLU: kod " + goods[order[next]].plu + " ma ju\xbf " + quoted(goods[order[first]]));
    }
  }
  std::sort(refusals.begin(), refusals.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  GoodsCheck check;
  for (auto& [place, why] : refusals) {
    check.refused.push_back({goods[place].id, goods[place].name, std::move(why) + "; odrzucono"});
  }
  size_t kept = 0;
  for (size_t i = 0; i < goods.size(); ++i) {
    if (refused[i]) continue;
    if (const std::string note = refusalNote(goods[i], rules); !note.empty()) check.notes[goods[i].id] = note;
    if (kept != i) goods[kept] = std::move(goods[i]);
    ++kept;
  }
  goods.erase(goods.begin() + static_cast<std::ptrdiff_t>(kept), goods.end());
  check.accepted = std::move(goods);
  return check;
}

}  // namespace dob::host
