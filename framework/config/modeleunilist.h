// The installed-model list of the registry (CModeleUni) as the configuration object's model list. Callers
// link dob_models.
#pragma once

#include "framework/config/modellist.h"
#include "framework/models/modeleuni.h"

class CModeleUniList final : public ConfigModelList {
 public:
  bool Wczytaj(const CAboutDrvDataUni& about) override {
    modele_.UstawDane(about);
    return modele_.Wczytaj();
  }
  std::unique_ptr<CZiverareroXml> Znajdz(const std::string& modelName, const std::string& producer,
                                         int32_t& index) override {
    std::unique_ptr<CZiverareroXml> descriptor = modele_.Znajdz(modelName, producer);
    if (descriptor) index = descriptor->Model().index;
    return descriptor;
  }
  void Zwolnij() override { modele_.Zwolnij(); }

  CModeleUni& Modele() { return modele_; }

 private:
  CModeleUni modele_;
};
