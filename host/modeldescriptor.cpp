#include "host/modeldescriptor.h"

#include <optional>

#include "framework/descriptor/descriptorxml.h"
#include "framework/descriptor/goodsrules.h"
#include "framework/descriptor/ziverarero.h"
#include "framework/schemas/namespaces.h"
#include "framework/util/lasterror.h"
#include "framework/util/textpath.h"
#include "framework/util/xmlload.h"
#include "devprogram/modeltable.h"
#include "host/dialogs.h"
#include "host/ownmodels.h"
#include "platform/os/resources.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"

namespace dob::host {

namespace {

// Where the driver's settings header (store.h) keeps the configured identification of goods and of packaging.
constexpr size_t kGoodsIdentificationByte = 16;
constexpr size_t kPackagingIdentificationByte = 17;

// The scale driver's configuration library exports the same about-data record as the cash-register driver's (each
// for its own server), so the two are never loaded into one process: dobhost carries a copy of the scale driver's
// built-in descriptor, made from the same file when it is built, as a resource of its own under this id.
constexpr unsigned kScaleDescriptorCopyId = 8010;
constexpr int kScaleDeviceKind = 8;

// The res:// URL of the built-in descriptor of the driver of `deviceKind`: the configuration library's where it is
// loaded, else, for the scale driver, the copy a module of this process carries.
std::string builtinDescriptorUrl(int deviceKind) {
  std::string url;
  ResUrl(dob::schemas::kBuiltinDescriptorId, url, deviceKind);
  if (deviceKind != kScaleDeviceKind || dob::os::findResourceModuleByFileName(kScaleConfigFile) != nullptr) return url;
  for (const dob::os::ResourceModule* module : dob::os::loadedResourceModules()) {
    if (module->blob("XML", kScaleDescriptorCopyId)) {
      return dob::util::fromFileSystemPath(dob::os::makeResourceUrl(*module, "XML", kScaleDescriptorCopyId));
    }
  }
  return url;
}

// Why a model's driver descriptor could not be read: the reader's own text, or, for a descriptor that describes no
// such model, which descriptor it is and what it lacks.
std::string descriptorFault(const InstalledModelEntry& entry, const KnownDriver& driver) {
  if (lastErrorCode() == kNoDriverForModelCode) {
    const std::string source =
        entry.descriptor.empty()
            ? "the one built into the " + std::string(driver.name) + " driver's configuration library"
            : dob::text::cp1250ToUtf8(entry.descriptor);
    const std::string producer =
        entry.producer.empty()
            ? std::string()
            : " under a driver of the producer \"" + dob::text::cp1250ToUtf8(entry.producer) + "\"";
    return "its driver descriptor (" + source + ") describes no model \"" + dob::text::cp1250ToUtf8(entry.model) +
           "\"" + producer;
  }
  const std::string reason = dob::text::cp1250ToUtf8(lastErrorText());
  return "its driver descriptor cannot be read" + (reason.empty() ? std::string() : ": " + reason);
}

SentGoodsFields sentFields(CZiverareroXml& descriptor, LONG kind) {
  CRegulyTowaru& rules = descriptor.RegulyRodzaju(kind);
  SentGoodsFields sent;
  sent.fields = rules.PolaPrzesylania();
  sent.identification = descriptor.Identyfikator(kind);
  sent.otherIdentification = descriptor.Identyfikator2(kind);
  sent.pluOnlyAsIdentifier = rules.KodPLUTylkoIdent();
  sent.barcodeOnlyAsIdentifier = rules.KodKreskowyTylkoIdent();
  sent.nameLength = rules.DlugoscNazwy();
  return sent;
}

}  // namespace

uint32_t SentGoodsFields::reaching(uint8_t configured) const {
  const bool chosen = configured != 0 && (configured == identification || configured == otherIdentification);
  const uint8_t used = chosen ? configured : identification;
  uint32_t reached = fields;
  // At most one of the two is left out, the PLU code first, as the driver reads a goods.
  if (used != kIdentKodPLU && (reached & kFieldKodPLU) != 0 && pluOnlyAsIdentifier) {
    reached &= ~kFieldKodPLU;
  } else if (used != kIdentKodKreskowy && (reached & kFieldKodKreskowy) != 0 && barcodeOnlyAsIdentifier) {
    reached &= ~kFieldKodKreskowy;
  }
  return reached;
}

const std::vector<DevicePosition>& ModelDescription::positionsOf(const DeviceMapKind& kind) const {
  static const std::vector<DevicePosition> kNone;
  const auto found = positions.find(kind.descriptorFlag);
  return found == positions.end() ? kNone : found->second;
}

const DevicePosition* ModelDescription::find(const DeviceMapKind& kind, int32_t id) const {
  for (const DevicePosition& position : positionsOf(kind)) {
    if (position.id == id) return &position;
  }
  return nullptr;
}

const SentGoodsFields& ModelDescription::sentFieldsOf(uint8_t kind) const {
  return kind == kGoodsKindOpakowanie ? packaging : goods;
}

uint32_t ModelDescription::fieldsReaching(uint8_t kind, const std::vector<uint8_t>& settings) const {
  const size_t at = kind == kGoodsKindOpakowanie ? kPackagingIdentificationByte : kGoodsIdentificationByte;
  const uint8_t configured = hasSettingsHeader(settings) ? settings[at] : 0;
  return sentFieldsOf(kind).reaching(configured);
}

bool readModelDescription(const InstalledModelEntry& entry, const KnownDriver& driver, ModelDescription& description,
                          std::string& why) {
  if (entry.ownModel) return describeOwnModel(entry, driver, description, why);
  InstalledModel model{1, driver.deviceKind, entry.model, entry.producer, entry.descriptor};
  if (model.source.empty()) model.source = builtinDescriptorUrl(driver.deviceKind);
  clearLastError();
  CZiverareroXml descriptor(model);
  if (!descriptor.Wczytaj() || !descriptor.WczytajReguly()) {
    why = descriptorFault(entry, driver);
    return false;
  }
  description = ModelDescription{};
  description.id = descriptor.IdModelu();
  for (const DeviceMapKind& kind : deviceMapKinds()) {
    std::vector<DevicePosition>& list = description.positions[kind.descriptorFlag];
    descriptor.WczytajMapowanie(
        [&list](const dob::descriptor::MappingPositions& read) {
          for (const dob::descriptor::MappingPosition& position : read.items())
            list.push_back({static_cast<int32_t>(position.id), position.name});
          return true;
        },
        kind.descriptorFlag);
  }
  description.goods = sentFields(descriptor, kGoodsKindTowar);
  description.packaging = sentFields(descriptor, kGoodsKindOpakowanie);
  if (descriptor.WczytajInfo()) description.operations = descriptor.Operacje();
  return true;
}

bool describeModel(const std::string& model, const std::string& driver, const std::vector<InstalledModelEntry>& installed,
                   ModelDescription& description, std::string& why) {
  const InstalledModelEntry* entry = findInstalledModel(installed, model);
  const KnownDriver* known = entry != nullptr ? driverOfModel(*entry) : nullptr;
  if (known == nullptr) known = findKnownDriver(driver);
  if (entry == nullptr || known == nullptr) {
    why = model.empty() ? "the device has no model" : "the model is not installed";
    return false;
  }
  return readModelDescription(*entry, *known, description, why);
}

bool sameDevicePlugin(const std::string& model, const std::string& otherModel, const std::string& driver,
                      const std::vector<InstalledModelEntry>& installed) {
  ModelDescription one, other;
  std::string why;
  if (!describeModel(model, driver, installed, one, why) || !describeModel(otherModel, driver, installed, other, why))
    return false;
  if (one.id == other.id) return true;
  const ModelTable plugins;
  const std::string plugin = plugins.pluginFor(one.id);
  return !plugin.empty() && plugin == plugins.pluginFor(other.id);
}

std::string positionsText(const std::vector<DevicePosition>& positions) {
  constexpr size_t kMostListed = 12;  // a group map may have 99 positions
  const auto text = [](const DevicePosition& p) {
    return std::to_string(p.id) + " " + dob::text::cp1250ToUtf8(p.name);
  };
  std::string listed;
  for (size_t i = 0; i < positions.size(); ++i) {
    if (positions.size() > kMostListed && i == kMostListed - 2) {
      listed += ", ..., " + text(positions.back()) + " (" + std::to_string(positions.size()) + " positions)";
      break;
    }
    listed += (listed.empty() ? "" : ", ") + text(positions[i]);
  }
  return listed;
}

namespace {

// Why a map of `kind` is not carried to the new model (`now`, named `newModel`) from the model before (`then`); empty
// when it is. A description that could not be read is nothing, with the reason beside it.
std::string whyNotCarried(const DeviceMapKind& kind, const std::vector<MapEntry>& map,
                          const std::optional<ModelDescription>& then, const std::string& thenWhy,
                          const std::optional<ModelDescription>& now, const std::string& nowWhy,
                          const std::string& newModel) {
  if (!now) return "the positions of " + newModel + " cannot be read: " + nowWhy;
  if (now->positionsOf(kind).empty()) {
    return newModel + " has no " + kind.positions + " positions (--" + kind.option + "= clears the map)";
  }
  for (const MapEntry& entry : map) {
    const DevicePosition* position = now->find(kind, entry.position);
    const DevicePosition* before = then ? then->find(kind, entry.position) : nullptr;
    if (position != nullptr && before != nullptr && dob::text::equalsNoCase1250(position->name, before->name)) continue;
    const std::string listed = "the " + std::string(kind.positions) + " positions of " + newModel + " are " +
                               positionsText(now->positionsOf(kind));
    return then ? listed : listed + " (those of the model before cannot be read: " + thenWhy + ")";
  }
  return std::string();
}

std::optional<ModelDescription> descriptionOf(const DeviceConfiguration& device,
                                              const std::vector<InstalledModelEntry>& installed, std::string& why) {
  ModelDescription description;
  if (!describeModel(device.model, device.driver, installed, description, why)) return std::nullopt;
  return description;
}

}  // namespace

std::vector<MapNotCarried> mapsNotCarried(const DeviceConfiguration& before, const DeviceConfiguration& device,
                                          const std::function<bool(const DeviceMapKind&)>& givenAnew,
                                          const std::vector<InstalledModelEntry>& installed) {
  std::string thenWhy, nowWhy;
  const auto then = descriptionOf(before, installed, thenWhy);
  const auto now = descriptionOf(device, installed, nowWhy);
  const std::string newModel = dob::text::cp1250ToUtf8(device.model);
  std::vector<MapNotCarried> notCarried;
  for (const DeviceMapKind& kind : deviceMapKinds()) {
    const std::vector<MapEntry>& map = device.*kind.field;
    if (map.empty() || givenAnew(kind)) continue;
    std::string why = whyNotCarried(kind, map, then, thenWhy, now, nowWhy, newModel);
    if (!why.empty()) notCarried.push_back({&kind, std::move(why)});
  }
  return notCarried;
}

}  // namespace dob::host
