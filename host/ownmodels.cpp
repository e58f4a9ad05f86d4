#include "host/ownmodels.h"

#include <string_view>

#include "configlibs/directprinterconfig/configthermal.h"
#include "configlibs/directprinterconfig/directprinterconfig_resources.h"
#include "platform/os/resources.h"
#include "platform/text/codepage.h"

namespace dob::host {

namespace {

// The device positions of a direct-printer map sized for the model `code`.
template <class Map>
std::vector<DevicePosition> positionsOf(Map& map, int32_t code) {
  map.KodModelu() = code;
  map.Wymiaruj();
  std::vector<DevicePosition> positions;
  for (int32_t i = 0; i < map.DeviceList().Count(); ++i) {
    const CPozycjaListy item = map.DeviceList().Item(i);
    positions.push_back({item.id, item.name});
  }
  return positions;
}

bool describeThermalModel(const std::string& model, ModelDescription& description, std::string& why) {
  thermal::CAboutThermal about;
  about.Wczytaj();
  // The names are the library's own strings, whatever other tables of the process hold under the same ids.
  const dob::os::ResourceScope scope({&directprinterconfigResources()});
  const int32_t index = about.ZnajdzModel(model);
  const thermal::ThermalAboutRecord* record = about.Dane();
  if (index < 0 || record == nullptr) {
    std::string known;
    for (int32_t i = 0; record != nullptr && i < record->modelCount; ++i) {
      known += (known.empty() ? "" : ", ") +
               dob::text::cp1250ToUtf8(dob::os::resourceString(static_cast<unsigned>(record->models[i].nameId)));
    }
    why = "the direct printer's configuration library (directprinterconfig) knows no model \"" +
          dob::text::cp1250ToUtf8(model) + "\" (letter case counts; its models: " + known + ")";
    return false;
  }
  const int32_t code = about.KodModelu(index);
  description = ModelDescription{};
  // The driver speaks to every one of its models itself and keeps one settings record for them all: one id.
  description.id = "directprinter";
  thermal::CCzVATThermal vat;
  thermal::CCzCena price;
  thermal::CCzDzial departments;
  description.positions[deviceMapKind(&DeviceConfiguration::vatMap).descriptorFlag] = positionsOf(vat, code);
  description.positions[deviceMapKind(&DeviceConfiguration::priceMap).descriptorFlag] = positionsOf(price, code);
  description.positions[deviceMapKind(&DeviceConfiguration::groupMap).descriptorFlag] = positionsOf(departments, code);
  // The printers keep no goods: the driver sends none (no goods field reaches them), and knows a goods by its name.
  description.goods.identification = static_cast<uint8_t>(record->models[index].goodsIdentifier);
  description.packaging = description.goods;
  return true;
}

}  // namespace

bool describeOwnModel(const InstalledModelEntry& entry, const KnownDriver& driver, ModelDescription& description,
                      std::string& why) {
  if (std::string_view(driver.name) == "Thermal") return describeThermalModel(entry.model, description, why);
  why = "it is a model of the " + std::string(driver.name) +
        " driver's own list, which no driver descriptor describes, and the host reads no configuration library of "
        "that driver";
  return false;
}

}  // namespace dob::host
