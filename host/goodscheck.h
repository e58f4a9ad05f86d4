// The host's own look at a goods list before a driver gets it: what the host can tell is wrong without the
// device. Goods it refuses never reach the driver; each refusal names the goods (by its id) and the field.
//
// - A VAT id the goods file gives that the host's [vat] list does not hold: the rate is unknown, refused (unless
//   the goods are being deleted, where their rates do not matter).
// - Two goods of one PLU code (of the same sort: packaging apart from the rest) where the device keeps one
//   record per code (sending, re-pricing): the first stands, the later ones are refused.
// - A VAT id the device's VAT map does not list goes to the driver as "no position", which the driver refuses
//   without a reason of its own: the host keeps the reason as a note for that goods' refusal. So does a VAT id the
//   map gives a position the device's model does not have (a map kept from another model).
// - A goods sent with a unit the device's unit map does not give a position, where the model takes units through
//   it (unitmap.h): the note names the map, its option and the positions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/goods.h"
#include "host/modeldescriptor.h"
#include "host/store.h"

namespace dob::host {

struct GoodsRefusal {
  int32_t id = 0;
  std::string name;  // the goods' name (code page 1250)
  std::string text;  // "<field>: <why>; odrzucono" (code page 1250)
};

struct GoodsCheck {
  std::vector<GoodsRecord> accepted;
  std::vector<GoodsRefusal> refused;
  std::map<int32_t, std::string> notes;  // goods id -> why the driver will refuse it (code page 1250)
};

struct GoodsCheckRules {
  const std::vector<HostEntry>* vat = nullptr;
  const std::vector<MapEntry>* vatMap = nullptr;
  bool hostVatIds = false;  // the driver maps VAT ids itself: the device's VAT map is not the host's business
  bool uniquePlu = false;   // one record per PLU code
  bool vatMatters = true;   // the goods' VAT rates are sent (not when deleting)
  // The device's model as its driver descriptor gives it (nullptr where it cannot be read), its name (code page
  // 1250), and, where the goods' units are sent, the device's unit map and the host's units.
  const ModelDescription* model = nullptr;
  std::string modelName = {};
  const std::vector<MapEntry>* unitMap = nullptr;
  const std::vector<HostEntry>* units = nullptr;
};

GoodsCheck checkGoodsList(std::vector<GoodsRecord> goods, const GoodsCheckRules& rules);

}  // namespace dob::host
