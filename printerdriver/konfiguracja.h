// The device configuration of one printer job: the configuration object read from the host for the job, and
// the view of it that the universal core and the goods checks read. The dispatcher reads a configuration while
// earlier jobs still run, so the device's settings file (prog_kom.cfg) is not written then: the job takes it
// when it starts and removes it at its end, and no job writes over or removes another job's file. The dispatcher
// (reading the host's goods) and the job thread (writing them) may use one job's configuration at the same time;
// the view makes them take turns. The view lives as long as the job, so goods records built through it stay
// valid while the job writes them.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "framework/config/czconfiguni.h"
#include "framework/engine/seams.h"
#include "registerserver/core/goods/configadapter.h"

namespace printerdriver {

class CKonfiguracjaDF final : public dob::engine::EngineConfiguration {
 public:
  explicit CKonfiguracjaDF(std::unique_ptr<CCzConfigUni> config)
      : config_(std::move(config)), view_(*config_, &lock_) {
    config_->OdlozPlikUstawien();
  }

  // Reads the device configuration from the host (no other thread uses it yet). When it cannot be read, the
  // reason is kept with it (the framework's last error belongs to the whole process: the next request's reading
  // starts it anew).
  bool PodlaczKonfiguracje(DobUFKonfiguracja* host) {
    attached_ = config_->PodlaczKonfiguracje(host);
    if (!attached_) {
      reason_ = config_->OstatniBlad();
      reasonCode_ = config_->KodOstatniegoBledu();
    }
    return attached_;
  }
  // Whether it was read: a configuration that was not (its model is not installed, its data folder cannot be
  // used, the device is held by another operation) never touches the device's data folder.
  bool Podlaczona() const { return attached_; }
  // Why it could not be read: the text (empty when none was given) and its status code.
  const std::string& Powod() const { return reason_; }
  int32_t KodPowodu() const { return reasonCode_; }
  CCzConfigUni& Config() { return *config_; }
  // The job starts: the device's record as the host holds it now goes to prog_kom.cfg for the job's device
  // program. False when the file cannot be written.
  bool PrzejmijPlikUstawien() {
    const std::lock_guard<std::mutex> guard(lock_);
    return config_->PrzejmijPlikUstawien();
  }
  std::string PlikUstawien() const { return config_->Ustawienia().FilePath().string(); }
  CKonfiguracjaUni& Widok() { return view_; }

  CConfigUF* ConfigUF() override { return config_.get(); }
  std::string OstatniBlad() override { return view_.OstatniBlad(); }
  int32_t KodOstatniegoBledu() override { return view_.KodOstatniegoBledu(); }
  bool CzyBrakZmianyCen() override {
    const std::lock_guard<std::mutex> guard(lock_);
    return config_->CzyBrakZmianyCen();
  }
  void ZapiszDoHosta() override {
    const std::lock_guard<std::mutex> guard(lock_);
    config_->ZapiszDoHosta();
  }
  void Zwolnij() override {
    const std::lock_guard<std::mutex> guard(lock_);
    config_->Zwolnij();
  }

 private:
  std::mutex lock_;
  bool attached_ = false;
  std::string reason_;
  int32_t reasonCode_ = 0;
  std::unique_ptr<CCzConfigUni> config_;
  CKonfiguracjaUni view_;
};

}  // namespace printerdriver
