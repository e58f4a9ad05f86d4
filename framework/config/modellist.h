// What the configuration object needs of the driver's installed-model list: loading it, finding the
// configured model (exact, case-sensitive match of model name and driver producer) and making its descriptor
// object, and freeing the entries. The registry-backed list of installed models plugs in here; FixedModelList
// serves callers that already know their models.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/schemas/aboutdrvdata.h"
#include "framework/descriptor/installedmodel.h"
#include "framework/descriptor/ziverarero.h"

class ConfigModelList {
 public:
  virtual ~ConfigModelList() = default;
  // (Re)reads the installed models of the driver that the about-data record names.
  virtual bool Wczytaj(const CAboutDrvDataUni& about) = 0;
  // The descriptor object of the model and its index (from 1); null, index untouched, when not installed.
  // The object refers to the list's entry: it must be deleted before the list is freed.
  virtual std::unique_ptr<CZiverareroXml> Znajdz(const std::string& modelName, const std::string& producer,
                                                 int32_t& index) = 0;
  virtual void Zwolnij() = 0;
};

// A list of models given up front; Wczytaj keeps them, Zwolnij keeps them too (they are not read again).
class FixedModelList final : public ConfigModelList {
 public:
  explicit FixedModelList(std::vector<InstalledModel> entries) : entries_(std::move(entries)) {}

  bool Wczytaj(const CAboutDrvDataUni& /*about*/) override { return true; }
  std::unique_ptr<CZiverareroXml> Znajdz(const std::string& modelName, const std::string& producer,
                                         int32_t& index) override {
    for (const InstalledModel& entry : entries_) {
      if (entry.modelName == modelName && entry.driverProducer == producer) {
        index = entry.index;
        return std::make_unique<CZiverareroXml>(entry);
      }
    }
    return nullptr;
  }
  void Zwolnij() override {}
  const std::vector<InstalledModel>& Entries() const { return entries_; }

 private:
  std::vector<InstalledModel> entries_;
};
