// A host's goods export for the tests of the goods check: the all-goods set walks a list of names and VAT ids.
#pragma once

#include <gmock/gmock.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/mocks/DobUFCenaExport.h"
#include "interfaces/mocks/DobUFDzialGrupa.h"
#include "interfaces/mocks/DobUFPLUExport.h"
#include "platform/com/bstr.h"

namespace directprintertest {

struct HostGoods {
  std::string name;
  int32_t vat;
};

// A goods export: the all-goods set walks `goods` (over and over without an end when `endless`); the other sets
// count their calls.
class HostExport {
 public:
  HostExport() {
    using ::testing::_;
    ON_CALL(exported, get_Ceny(_)).WillByDefault([this](DobUFCenaExport** out) {
      if (offersPrices) {
        prices.AddRef();
        *out = &prices;
      } else {
        *out = nullptr;
      }
      return S_OK;
    });
    ON_CALL(exported, get_Grupy(_)).WillByDefault([this](DobUFDzialGrupa** out) {
      groups.AddRef();
      *out = &groups;
      return S_OK;
    });
    ON_CALL(exported, Pierwszy()).WillByDefault([this] { cursor = 0; return S_OK; });
    ON_CALL(exported, Nastepny()).WillByDefault([this] { ++cursor; return S_OK; });
    ON_CALL(exported, get_CzyOstatni(_)).WillByDefault([this](VARIANT_BOOL* out) {
      *out = !endless && cursor >= goods.size() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
    ON_CALL(exported, get_Ilosc(_)).WillByDefault([this](int32_t* out) {
      *out = static_cast<int32_t>(goods.size());
      return S_OK;
    });
    ON_CALL(exported, get_Nazwa(_)).WillByDefault([this](BSTR* out) {
      if (cursor == failAt) return E_FAIL;
      *out = dob::com::bstrFromCp1250(goods.at(cursor % goods.size()).name);
      return S_OK;
    });
    ON_CALL(exported, get_VAT(_)).WillByDefault([this](int32_t* out) {
      *out = goods.at(cursor % goods.size()).vat;
      return S_OK;
    });
    ON_CALL(exported, get_CzyOstatneOpakowanie(_)).WillByDefault([](VARIANT_BOOL* out) {
      *out = VARIANT_TRUE;
      return S_OK;
    });
    ON_CALL(exported, get_IloscUslug(_)).WillByDefault([](int32_t* out) {
      *out = 3;
      return S_OK;
    });
  }

  std::vector<HostGoods> goods;
  std::atomic<size_t> cursor{0};  // read by the test while the dispatch thread walks
  bool endless = false;
  size_t failAt = SIZE_MAX;
  bool offersPrices = true;
  ::testing::NiceMock<dob::mocks::MockDobUFPLUExport> exported;
  ::testing::NiceMock<dob::mocks::MockDobUFCenaExport> prices;
  ::testing::NiceMock<dob::mocks::MockDobUFDzialGrupa> groups;
};

}  // namespace directprintertest
