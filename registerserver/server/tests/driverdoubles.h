// For the in-process tests of a universal driver object: a double of its configuration, which loads or refuses
// on demand and counts the loads, without a configuration interface; and the order of its connection points.
#pragma once

#include <string>
#include <vector>

#include "framework/engine/comdriverbase.h"

namespace regservertest {

class FakeConfiguration final : public dob::engine::DriverConfiguration {
 public:
  explicit FakeConfiguration(bool loads, int* loadCount = nullptr) : loads_(loads), loadCount_(loadCount) {}
  bool PodlaczKonfiguracje(DobUFKonfiguracja*) override {
    if (loadCount_ != nullptr) ++*loadCount_;
    return loads_;
  }
  CConfigUF* ConfigUF() override { return nullptr; }
  std::string OstatniBlad() override { return {}; }
  int32_t KodOstatniegoBledu() override { return 0; }
  bool CzyBrakZmianyCen() override { return false; }
  void ZapiszDoHosta() override {}
  void Zwolnij() override {}

 private:
  bool loads_;
  int* loadCount_;
};

// The interfaces of the container's connection points, in the order it enumerates them.
inline std::vector<IID> connectionPointOrder(IConnectionPointContainer& container) {
  std::vector<IID> order;
  ComPtr<IEnumConnectionPoints> points;
  if (container.EnumConnectionPoints(points.put()) != S_OK) return order;
  IConnectionPoint* one = nullptr;
  ULONG fetched = 0;
  while (points->Next(1, &one, &fetched) == S_OK && fetched == 1) {
    IID iid{};
    one->GetConnectionInterface(&iid);
    order.push_back(iid);
    one->Release();
  }
  return order;
}

}  // namespace regservertest
