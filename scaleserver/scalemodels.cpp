/*
 * Finds the scale driver's model descriptors. Wczytaj keeps the about data and loads the
 * registry's list. Znajdz asks that list first and only then the built-in descriptor. Zwolnij
 * releases the registry list. Wczytaj has to run before Znajdz, because the built-in search reads
 * the stored device kind.
 */
#include "scaleserver/scalemodels.h"

#include <vector>

#include "framework/schemas/namespaces.h"
#include "framework/descriptor/descriptorxml.h"
#include "framework/util/xmlload.h"

bool CModeleWagUni::Wczytaj(const CAboutDrvDataUni& about) {
  about_ = about;
  registry_.Wczytaj(about);
  return true;
}

std::unique_ptr<CZiverareroXml> CModeleWagUni::Znajdz(const std::string& modelName, const std::string& producer,
                                                      int32_t& index) {
  if (auto found = registry_.Znajdz(modelName, producer, index)) return found;
  return wbudowany(modelName, producer, index);
}

void CModeleWagUni::Zwolnij() { registry_.Zwolnij(); }

std::unique_ptr<CZiverareroXml> CModeleWagUni::wbudowany(const std::string& modelName, const std::string& producer,
                                                         int32_t& index) {
  // Only the low byte of the device kind selects the built-in descriptor and its models.
  const LONG deviceKind = about_.deviceKind & 0xFF;
  std::vector<dob::xml::Node> models;
  // A failed load, or no models for this kind and producer, leaves the model not found.
  if (!loadBuiltinModels(dob::schemas::kBuiltinDescriptorId, models, deviceKind, producer)) return nullptr;
  for (size_t i = 0; i < models.size(); ++i) {
    std::string name;
    if (!modelNazwa(models[i], name) || name != modelName) continue;
    InstalledModel entry;
    // Built-in indexes follow the registry's entries: with 3 registry models, the built-in model
    // at i = 1 gets index 5.
    entry.index = registry_.Modele().Liczba() + static_cast<LONG>(i) + 1;
    entry.deviceKind = deviceKind;
    entry.modelName = modelName;
    entry.driverProducer = producer;
    ResUrl(dob::schemas::kBuiltinDescriptorId, entry.source, deviceKind);
    index = entry.index;
    return std::make_unique<CZiverareroXml>(entry);
  }
  return nullptr;
}
