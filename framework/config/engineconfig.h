// The configuration object as the driver engine drives it: attached at the start of every operation from the
// host's configuration sink, written back and released at its end.
#pragma once

#include <memory>

#include "framework/config/czconfiguni.h"
#include "framework/engine/comdriverbase.h"

class CCzConfigUniForEngine final : public dob::engine::DriverConfiguration {
 public:
  explicit CCzConfigUniForEngine(std::unique_ptr<CCzConfigUni> config) : config_(std::move(config)) {}

  bool PodlaczKonfiguracje(DobUFKonfiguracja* host) override { return config_->PodlaczKonfiguracje(host); }
  CConfigUF* ConfigUF() override { return config_.get(); }
  std::string OstatniBlad() override { return config_->OstatniBlad(); }
  int32_t KodOstatniegoBledu() override { return config_->KodOstatniegoBledu(); }
  bool CzyBrakZmianyCen() override { return config_->CzyBrakZmianyCen(); }
  void ZapiszDoHosta() override { config_->ZapiszDoHosta(); }
  void Zwolnij() override { config_->Zwolnij(); }

  CCzConfigUni& Config() { return *config_; }

 private:
  std::unique_ptr<CCzConfigUni> config_;
};
