// CModeleWagUni: the installed models of the scale driver as its configuration object finds them: the
// registry's list first (`ModeleUni`: installed descriptor files and the built-in models registration
// entered), then the models of the configuration library's built-in scale descriptor, so that a scale the
// library describes is found even when the registry lists it not (or lists nothing at all).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/config/modeleunilist.h"

class CModeleWagUni final : public ConfigModelList {
 public:
  // Reads the registry's list; a driver without `ModeleUni` still has the built-in models. Always true.
  bool Wczytaj(const CAboutDrvDataUni& about) override;
  // The registry's entry of the model, else the built-in descriptor's model of that name whose driver has
  // the producer; its index follows the registry's entries.
  std::unique_ptr<CZiverareroXml> Znajdz(const std::string& modelName, const std::string& producer,
                                         int32_t& index) override;
  void Zwolnij() override;

 private:
  std::unique_ptr<CZiverareroXml> wbudowany(const std::string& modelName, const std::string& producer,
                                            int32_t& index);

  CModeleUniList registry_;
  CAboutDrvDataUni about_{};
};
