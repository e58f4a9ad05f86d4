// The device configuration of one direct-printer job: the configuration object read from the host for the task,
// seen by the printer jobs' base as their configuration. The printer thread makes it the thread's current one
// for the job and writes its changes back to the host at the job's end; the job's deletion releases it with the
// host interfaces it holds.
#pragma once

#include <memory>
#include <string>

#include "configlibs/directprinterconfig/configthermal.h"
#include "framework/engine/seams.h"

namespace directprinter {

class CKonfiguracjaThermal final : public dob::engine::EngineConfiguration {
 public:
  CKonfiguracjaThermal() : config_(std::make_unique<thermal::CCzConfigThermal>()) {}

  // Reads the device configuration from the host; false (shown in a message box there) when it cannot be read.
  bool CzytajZHosta(DobUFKonfiguracja* host) { return config_->CzytajZHosta(host); }
  // The configuration (null once released).
  thermal::CCzConfigThermal* Config() { return config_.get(); }

  // The universal drivers' configuration interface: this driver has none.
  CConfigUF* ConfigUF() override { return nullptr; }
  std::string OstatniBlad() override { return {}; }
  int32_t KodOstatniegoBledu() override { return 0; }
  bool CzyBrakZmianyCen() override { return false; }
  void ZapiszDoHosta() override {
    if (config_) config_->ZapiszDoHosta();
  }
  void Zwolnij() override { config_.reset(); }

 private:
  std::unique_ptr<thermal::CCzConfigThermal> config_;
};

}  // namespace directprinter
