// A test double of the universal driver object's configuration: it loads or refuses on demand and counts the
// loads, without a configuration interface.
#pragma once

#include <string>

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

}  // namespace regservertest
