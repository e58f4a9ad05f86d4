#include "framework/config/czconfiguni.h"

#include <filesystem>
#include <system_error>

#include "framework/config/comreport.h"
#include "framework/config/devicefilesfound.h"
#include "framework/util/devicefiles.h"
#include "framework/util/lasterror.h"
#include "framework/util/textpath.h"
#include "platform/com/bstr.h"
#include "platform/com/comerror.h"
#include "platform/os/files.h"
#include "platform/os/resources.h"
#include "platform/text/casefold.h"
#include "platform/text/format.h"

using dob::com::Bstr;
using dob::com::Variant;

namespace {

// The refusal of a data folder that the host names but that does not exist. It holds what the device has not yet
// handed over (kept sales, journals): a folder made anew in its place would hold none of it.
constexpr const char* kMissingDataFolderText =
    "Katalog danych \"%s\" nie istnieje. Przechowuje on sprzeda\xBF i dzienniki urz\xB9" "dzenia jeszcze nieprzekazane do "
    "programu, dlatego przenosi si\xEA go tylko w ca\xB3o\x9C" "ci: je\x9Cli zosta\xB3 przeniesiony, wska\xBF jego nowe "
    "miejsce w konfiguracji urz\xB9" "dzenia. Nowy, pusty katalog utw\xF3rz tylko dla urz\xB9" "dzenia, kt\xF3re nie ma "
    "takich danych.";
// Added when the device's folder in one of the drivers' own places holds its files.
constexpr const char* kDeviceFilesElsewhereText =
    " Pliki tego urz\xB9" "dzenia s\xB9 w katalogu \"%s\": je\x9Cli to jego dane, wska\xBF w konfiguracji katalog "
    "danych \"%s\".";

// The device's own folder in the data folder that could not be made, and why.
constexpr const char* kDeviceFolderText =
    "Nie mo\xBFna utworzy\xE6 katalogu urz\xB9" "dzenia \"%s\" w katalogu danych: %s. Operacja nie zosta\xB3" "a "
    "rozpocz\xEAta.";
// Why a folder is not there when a file stands in its place.
constexpr const char* kFileInPlaceText = "w jego miejscu jest plik";

// A settings file of the device program that could not be written or removed ("zapisać", "usunąć").
constexpr const char* kSettingsFileText =
    "Nie mo\xBFna %s pliku \"prog_kom.cfg\" w katalogu danych \"%s\": %s. Operacja nie zosta\xB3" "a rozpocz\xEAta.";

// String 5060 as the drivers ship it, for a process whose resource chain lacks it.
constexpr const char* kNoInstalledModelText =
    "Brak zainstalowanego sterownika do urz\xB9" "dzenia o nazwie '%s'";

template <class Interface>
void readText(Interface& object, HRESULT (Interface::*getter)(BSTR*), std::string& field) {
  Bstr value;
  if (SUCCEEDED((object.*getter)(value.put()))) field = value.toCp1250();
}

template <class Interface>
void readBool(Interface& object, HRESULT (Interface::*getter)(VARIANT_BOOL*), bool& field) {
  VARIANT_BOOL value = VARIANT_FALSE;
  if (SUCCEEDED((object.*getter)(&value))) field = value != VARIANT_FALSE;
}

// Reads a host array into `array` (left as it was when the getter fails).
template <class Interface>
bool readArray(Interface& object, HRESULT (Interface::*getter)(VARIANT*), CPropertyArray& array) {
  Variant value;
  if (FAILED((object.*getter)(value.put()))) return false;
  array.Attach(*value.get());
  return true;
}

template <class Interface>
void readSet(Interface& object, HRESULT (Interface::*getter)(VARIANT*), CPropertySet& set) {
  Variant value;
  if (SUCCEEDED((object.*getter)(value.put()))) set.Attach(*value.get());
}

// Reads a host map array and fills the map's host side afresh.
template <class Interface>
void readMap(Interface& object, HRESULT (Interface::*getter)(VARIANT*), CMapPropertyGroupBase& map) {
  CPropertyArray array;
  if (!readArray(object, getter, array)) return;
  map.ResetHost();
  map.FillFromHost(array);
}

// Builds a map's put array and hands it to the putter (whose answer is not consulted).
template <class Interface>
void putMap(Interface& object, HRESULT (Interface::*putter)(VARIANT), const CMapPropertyGroupBase& map) {
  Variant value;
  if (!map.BuildPut(*value.get())) _com_issue_error(E_OUTOFMEMORY);
  (object.*putter)(*value.get());
}

template <class Interface>
void putText(Interface& object, HRESULT (Interface::*putter)(BSTR), const std::string& text) {
  Bstr value = Bstr::fromCp1250(text);
  if (value.get() == nullptr) _com_issue_error(E_OUTOFMEMORY);
  (object.*putter)(value.get());
}

CListaPozycji listOf(const dob::descriptor::MappingPositions& positions) {
  CListaPozycji list;
  if (!list.Create(static_cast<int32_t>(positions.size()))) return list;
  for (size_t i = 0; i < positions.size(); ++i) {
    const auto& item = positions.items()[i];
    list.SetItemText(static_cast<int32_t>(i), item.id, item.name);
  }
  return list;
}

}  // namespace

CCzConfigUni::CCzConfigUni(const CAboutDrvDataUni& about, std::unique_ptr<ConfigModelList> models)
    : about_(about), models_(std::move(models)), now_(currentOleDate) {}

CCzConfigUni::~CCzConfigUni() { Zwolnij(); }

DobUFKonfiguracja& CCzConfigUni::host() {
  if (!host_) _com_issue_errorex(E_POINTER, IID_DobUFKonfiguracja);
  return *host_;
}

DobUFKonfiguracjaUzytkownika& CCzConfigUni::user() {
  if (!user_) _com_issue_errorex(E_POINTER, IID_DobUFKonfiguracjaUzytkownika);
  return *user_;
}

// ---- Attaching ----------------------------------------------------------------------------------------------

bool CCzConfigUni::PodlaczKonfiguracje(DobUFKonfiguracja* configuration) {
  return attachReporting(configuration, true);
}

bool CCzConfigUni::attachReporting(DobUFKonfiguracja* configuration, bool forOperation) {
  // A new operation: an earlier failure's text must not stand for a later one.
  clearLastError();
  try {
    return attach(configuration, forOperation);
  } catch (const _com_error& error) {
    ReportComError(error);
    return false;
  }
}

bool CCzConfigUni::Podlacz(DobUFKonfiguracja* configuration, DobUFKonfiguracjaUzytkownika* user) {
  if (!attachReporting(configuration, false)) return false;
  try {
    user_ = user;
    return WczytajZbiory();
  } catch (const _com_error& error) {
    ReportComError(error);
    return false;
  }
}

void CCzConfigUni::releaseAttachedState() {
  descriptor_.reset();
  CMapPropertyGroupBase* const maps[] = {&mapVAT_, &mapCena_, &mapDzialGrupa_, &mapJM_, &mapInne_};
  for (CMapPropertyGroupBase* map : maps) map->Clear();
  sheetFlags_ = 0;
}

bool CCzConfigUni::attach(DobUFKonfiguracja* configuration, bool forOperation) {
  releaseAttachedState();
  forOperation_ = forOperation;
  settings_.UseFile(forOperation);
  host_ = configuration;
  host2_ = nullptr;
  if (host_) {
    dob::com::ComPtr<DobUFKonfiguracja2> second;
    const HRESULT hr = host_->QueryInterface(IID_DobUFKonfiguracja2, second.putVoid());
    if (hr != E_NOINTERFACE) dob::com::raiseOnFailure(hr, IID_DobUFKonfiguracja2);
    host2_ = std::move(second);
  }
  modelIndex_ = 0;
  if (!CzytajZHosta()) return false;
  if (forOperation && !lockDevice()) return false;
  models_->Wczytaj(about_);
  completeHelpFileName();

  int32_t index = 0;
  descriptor_ = models_->Znajdz(modelName_, producer_, index);
  if (descriptor_ && descriptor_->Wczytaj()) {
    modelIndex_ = index;
    if (!SprawdzOpis()) return false;
    loadDescriptorMaps();
    const bool parsed = ParsujNaglowek();
    if ((forOperation && !settingsFileWritten()) || !parsed) return false;
    return WczytajMapy() && SprawdzKonfiguracje();
  }
  descriptor_.reset();
  if (lastErrorText().empty()) {
    const std::string text = dob::os::loadResourceString(kStrNoInstalledModel).value_or(kNoInstalledModelText);
    setLastErrorText(dob::text::format(text.c_str(), modelName_.c_str()));
  }
  if (lastErrorCode() == 0) setLastErrorCode(kErrNoInstalledModel);
  return false;
}

// The device of the data folder is this operation's (shared with the exchange of this process), and nothing an
// interrupted operation left in prog_kom.cfg reaches the device program. A deferred record leaves the file alone
// here: an earlier operation of this process may be using it, and the deferred one removes it when it takes it.
bool CCzConfigUni::lockDevice() {
  deviceLock_ = lockDataFolder(dataFolder_);
  if (!deviceLock_.held()) return false;
  if (settings_.Deferred()) return true;
  std::error_code error;
  if (settings_.DeleteLeftoverProgKomCfg(error)) return true;
  setLastError(dob::text::format(kSettingsFileText, "usun\xB9\xE6", dataFolder_.c_str(), fileErrorReason(error).c_str()),
               kKodBlokadaUrzadzenia);
  return false;
}

bool CCzConfigUni::settingsFileWritten() {
  const std::error_code& error = settings_.FileError();
  if (!error) return true;
  setLastError(dob::text::format(kSettingsFileText, "zapisa\xE6", dataFolder_.c_str(), fileErrorReason(error).c_str()),
               kKodBlokadaUrzadzenia);
  return false;
}

void CCzConfigUni::completeHelpFileName() {
  helpFile_ = completedHelpFileName(helpFile_, driverFolder_, dob::os::resourceString(about_.idsNazwaPlikuPomocy));
}

void CCzConfigUni::loadDescriptorMaps() {
  struct SimpleMap {
    int32_t flag;
    CMapPropertyGroupBase* map;
  };
  const SimpleMap simpleMaps[] = {{kSheetCena, &mapCena_}, {kSheetVAT, &mapVAT_}, {kSheetJM, &mapJM_}, {kSheetInne, &mapInne_}};
  for (const SimpleMap& entry : simpleMaps) {
    CMapPropertyGroupBase* map = entry.map;
    const bool filled = descriptor_->WczytajMapowanie(
        [map](const dob::descriptor::MappingPositions& positions) { return map->Load(listOf(positions)); }, entry.flag);
    if (filled) sheetFlags_ |= entry.flag;
  }
  const bool groups = descriptor_->WczytajMapowanieGrup(
      [this](const dob::descriptor::MappingPositions& positions, const dob::descriptor::MappingPositions& second) {
        return mapDzialGrupa_.Load2(listOf(positions), listOf(second));
      },
      kSheetDzialGrupa);
  if (groups) sheetFlags_ |= kSheetDzialGrupa;
  const int32_t operations =
      static_cast<int32_t>(descriptor_->OperacjeKonfiguracji()) & (kSheetSprawdzeniePolaczenia | kSheetKonfiguracja);
  sheetFlags_ |= operations | kSheetAlways;
  if (operations != 0) sheetFlags_ |= kSheetOperacje;
}

// ---- Host values ----------------------------------------------------------------------------------------------

bool CCzConfigUni::CzytajZHosta() {
  DobUFKonfiguracja& configuration = host();
  int32_t id = id_;
  if (SUCCEEDED(configuration.get_IdDobUF(&id))) id_ = id;
  readText(configuration, &DobUFKonfiguracja::get_Nazwa, name_);
  std::string uf;
  Bstr ufText;
  if (SUCCEEDED(configuration.get_UF(ufText.put()))) {
    uf = ufText.toCp1250();
    modelName_ = leftOfBar(uf);
    producer_ = rightOfBar(uf);
  }
  Variant warehouse;
  if (SUCCEEDED(configuration.get_Magazyn(warehouse.put()))) UstawMagazyn(*warehouse.get());
  readText(configuration, &DobUFKonfiguracja::get_Komputer, computer_);
  readText(configuration, &DobUFKonfiguracja::get_Medium, medium_);
  readSettingsArray();
  readBool(configuration, &DobUFKonfiguracja::get_DostepnePrzezSiec, availableThroughNetwork_);
  readBool(configuration, &DobUFKonfiguracja::get_CzyPolaczenieSieciowe, networkConnection_);
  readBool(configuration, &DobUFKonfiguracja::get_CzyBinarnyZapisTransmisji, binaryRecording_);
  std::string hostDataFolder;
  readText(configuration, &DobUFKonfiguracja::get_KatalogDanych, hostDataFolder);
  readText(configuration, &DobUFKonfiguracja::get_KatalogDanychPodmiotu, companyDataFolder_);
  readText(configuration, &DobUFKonfiguracja::get_KatalogSterownika, driverFolder_);
  readText(configuration, &DobUFKonfiguracja::get_HelpFileName, helpFile_);
  readText(configuration, &DobUFKonfiguracja::get_ReservedText, reservedText_);
  if (host2_) {
    readBool(*host2_, &DobUFKonfiguracja2::get_WyswietlanieDialogow, dialogsAllowed_);
    readBool(*host2_, &DobUFKonfiguracja2::get_BlokadaEdycji, editingLocked_);
  }
  return formDataFolder(hostDataFolder);
}

// The device's folder in the data folder, made when missing, and on the disk with its parents either way (one that
// another program or a user made may not be yet): the journals kept there must outlive a power cut. A folder that
// cannot be made is named with the reason, as a data folder the device cannot be reserved in is.
bool CCzConfigUni::makeDeviceFolder(const std::string& folder) {
  std::string shown = folder;  // without its closing separator, which would make a file in its place no entry
  while (shown.size() > 1 && (shown.back() == '/' || shown.back() == '\\')) shown.pop_back();
  const std::filesystem::path path(dob::util::toFileSystemPath(shown));
  std::error_code error;
  std::string reason;
  if (!std::filesystem::is_directory(path, error) &&
      std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    reason = kFileInPlaceText;
  } else if (!dob::os::createFolderChainDurably(path, error) || error) {
    reason = fileErrorReason(error ? error : std::make_error_code(std::errc::io_error));
  } else {
    return true;
  }
  setLastError(dob::text::format(kDeviceFolderText, shown.c_str(), reason.c_str()), kKodBlokadaUrzadzenia);
  return false;
}

// A device without a host folder kept its files in the private temporary folder before: they move to its folder
// once, when it has none yet.
void CCzConfigUni::takeOverEarlierFolder(const std::string& folder) const {
  const std::string temp = getTempFolder();
  if (temp.empty()) return;
  const std::filesystem::path earlier = dob::util::toFileSystemPath(temp + dob::text::format("%ld", id_));
  const std::filesystem::path own = std::filesystem::path(dob::util::toFileSystemPath(folder)).parent_path();
  std::error_code error;
  if (earlier == own || std::filesystem::exists(std::filesystem::symlink_status(own, error)) ||
      !std::filesystem::is_directory(std::filesystem::symlink_status(earlier, error))) {
    return;
  }
  dob::os::movePath(earlier, own, error);
}

// The device's folder in the places the drivers keep it without a host folder (the user's own folder, and the
// private temporary folder earlier runs used), when it holds files of the device beyond its lock and the settings
// file an operation leaves: the sentence that says where they are, else nothing.
std::string CCzConfigUni::deviceFilesElsewhere() const {
  const std::optional<DeviceFilesFound> found = findDeviceFiles(id_, driversOwnDataFolders());
  if (!found) return {};
  return dob::text::format(kDeviceFilesElsewhereText, found->deviceFolder.c_str(), found->dataFolder.c_str());
}

bool CCzConfigUni::formDataFolder(const std::string& hostFolder) {
  // Where the host names no folder, the user's own folder takes its place, never a folder that other users share:
  // the device program runs there and its result files are read back. It is one a restart keeps: the sales and
  // receipt journals kept there must outlive a power cut. A folder the host names but that does not exist is
  // refused, so that no exchange file lands where the user did not choose.
  std::string folder = hostFolder;
  if (folder.empty()) {
    folder = getStateFolder();
  } else if (!fileExists(folder)) {
    setLastErrorText(dob::text::format(kMissingDataFolderText, folder.c_str()) + deviceFilesElsewhere());
    return false;
  }
  if (folder.empty()) return false;
  addBackslash(folder);
  folder += dob::text::format("%ld/", id_);
  if (hostFolder.empty()) takeOverEarlierFolder(folder);
  if (!makeDeviceFolder(folder)) return false;
  dataFolder_ = folder;
  settings_.SetDataFolder(folder);
  return true;
}

void CCzConfigUni::readSettingsArray() {
  CPropertyArray array;
  if (!readArray(host(), &DobUFKonfiguracja::get_Konfiguracja, array)) return;
  settings_.Bytes() = array.TryGetBytes().value_or(std::vector<uint8_t>());
}

void CCzConfigUni::putSettingsArray() {
  CPropertyArray array;
  if (!array.PutBytes(settings_.Bytes())) _com_issue_error(E_OUTOFMEMORY);
  // The settings put ends a write-back: a host that could not keep them has not saved the configuration.
  dob::com::raiseOnFailure(host().put_Konfiguracja(array.Value()), IID_DobUFKonfiguracja);
}

void CCzConfigUni::UstawMagazyn(VARIANT& value) {
  CPropertySet set;
  set.Attach(value);
  if (set.Count() < 1) return;
  warehouse_.id = set.Array().TryGetLong(0, 0).value_or(-1);
  warehouse_.name = set.Array().GetString(1, 0);
}

bool CCzConfigUni::WczytajMapy() {
  DobUFKonfiguracja& configuration = host();
  if (sheetFlags_ & kSheetVAT) readMap(configuration, &DobUFKonfiguracja::get_MapaVAT, mapVAT_);
  if (sheetFlags_ & kSheetCena) readMap(configuration, &DobUFKonfiguracja::get_MapaCena, mapCena_);
  if (sheetFlags_ & kSheetDzialGrupa) {
    readMap(configuration, &DobUFKonfiguracja::get_MapaDzialGrupa, mapDzialGrupa_);
    mapDzialGrupa_.DefaultPosition() = settings_.Header().groupDefault;
  }
  if (sheetFlags_ & kSheetJM) {
    readMap(configuration, &DobUFKonfiguracja::get_MapaJM, mapJM_);
    mapJM_.DefaultPosition() = settings_.Header().unitDefault;
  }
  if (sheetFlags_ & kSheetInne) readMap(configuration, &DobUFKonfiguracja::get_MapaInne, mapInne_);
  return true;
}

bool CCzConfigUni::WczytajZbiory() {
  DobUFKonfiguracjaUzytkownika& writer = user();
  readSet(writer, &DobUFKonfiguracjaUzytkownika::get_ZbiorMagazyn, setMagazyn_);
  if (sheetFlags_ & kSheetVAT) readSet(writer, &DobUFKonfiguracjaUzytkownika::get_ZbiorVAT, setVAT_);
  if (sheetFlags_ & kSheetCena) readSet(writer, &DobUFKonfiguracjaUzytkownika::get_ZbiorCena, setCena_);
  if (sheetFlags_ & kSheetDzialGrupa) readSet(writer, &DobUFKonfiguracjaUzytkownika::get_ZbiorGrupa, setGrupa_);
  if (sheetFlags_ & kSheetJM) readSet(writer, &DobUFKonfiguracjaUzytkownika::get_ZbiorJM, setJM_);
  if (sheetFlags_ & kSheetInne) readSet(writer, &DobUFKonfiguracjaUzytkownika::get_ZbiorInne, setInne_);
  return true;
}

// ---- Settings header and prog_kom.cfg -------------------------------------------------------------------------

uint16_t CCzConfigUni::descriptorIdentification() {
  return descriptor_ ? static_cast<uint16_t>(descriptor_->IdentyfikacjaTowaru() & 0xFFFF) : 0;
}

bool CCzConfigUni::UstawDomyslnyNaglowek() { return settings_.SetDefaultHeader(descriptorIdentification(), now_()); }

bool CCzConfigUni::ParsujNaglowek() {
  bool created = false;
  const bool parsed = settings_.Parse(descriptorIdentification(), now_(), created);
  if (created) changed_ = true;
  return parsed;
}

bool CCzConfigUni::ResetujNaglowek() { return settings_.ResetHeader(); }

bool CCzConfigUni::PrzejmijPlikUstawien() {
  if (host_) {
    const std::vector<uint8_t> attached = settings_.Bytes();
    readSettingsArray();
    if (settings_.Bytes().size() >= CCzConfigDataUni::kSize)
      settings_.Header() = CCzConfigDataUni::FromBytes(settings_.Bytes().data());
    else
      settings_.Bytes() = attached;  // not a settings array: the header made when attaching stands
  }
  return settings_.TakeFile();
}
bool CCzConfigUni::ZapiszProgKomCfg() { return settings_.WriteProgKomCfg(); }
bool CCzConfigUni::CzytajProgKomCfg() { return settings_.ReadProgKomCfg(); }

// ---- Writing back ---------------------------------------------------------------------------------------------

bool CCzConfigUni::ZapiszDoHosta() {
  // An operation that did not get the device has nothing to hand back: its settings are those the host handed it.
  if (forOperation_ && !deviceLock_.held()) return false;
  if (user_ && !ZapiszWszystkoDoHosta()) return false;
  if (host_ && changed_) return ZapiszDoKonfiguracji();
  return true;
}

bool CCzConfigUni::ZapiszDoKonfiguracji() {
  try {
    DobUFKonfiguracja& configuration = host();
    if ((saveScope_ & kSaveSettings) && !ResetujNaglowek()) return false;
    if (saveScope_ & kSaveMapaVAT) putMap(configuration, &DobUFKonfiguracja::put_MapaVAT, mapVAT_);
    if (saveScope_ & kSaveMapaDzialGrupa) putMap(configuration, &DobUFKonfiguracja::put_MapaDzialGrupa, mapDzialGrupa_);
    if (saveScope_ & kSaveMedium) {
      putText(configuration, &DobUFKonfiguracja::put_Medium, medium_);
      dob::com::raiseOnFailure(configuration.ZapiszMedium(), IID_DobUFKonfiguracja);
    }
    putSettingsArray();
    return true;
  } catch (const _com_error& error) {
    ReportComError(error);
    return false;
  }
}

void CCzConfigUni::putPlainValuesToUser() {
  DobUFKonfiguracjaUzytkownika& writer = user();
  putText(writer, &DobUFKonfiguracjaUzytkownika::put_Nazwa, name_);
  putText(writer, &DobUFKonfiguracjaUzytkownika::put_Medium, medium_);
  writer.put_DostepnePrzezSiec(availableThroughNetwork_ ? VARIANT_TRUE : VARIANT_FALSE);
  putText(writer, &DobUFKonfiguracjaUzytkownika::put_Komputer, computer_);
}

bool CCzConfigUni::ZapiszWszystkoDoHosta() {
  DobUFKonfiguracjaUzytkownika& writer = user();
  putText(writer, &DobUFKonfiguracjaUzytkownika::put_Nazwa, name_);
  writer.put_Magazyn(warehouse_.id);
  putText(writer, &DobUFKonfiguracjaUzytkownika::put_Komputer, computer_);
  putText(writer, &DobUFKonfiguracjaUzytkownika::put_Medium, medium_);
  writer.put_DostepnePrzezSiec(availableThroughNetwork_ ? VARIANT_TRUE : VARIANT_FALSE);
  if (sheetFlags_ & kSheetVAT) putMap(writer, &DobUFKonfiguracjaUzytkownika::put_MapaVAT, mapVAT_);
  if (sheetFlags_ & kSheetCena) putMap(writer, &DobUFKonfiguracjaUzytkownika::put_MapaCena, mapCena_);
  if (sheetFlags_ & kSheetDzialGrupa) putMap(writer, &DobUFKonfiguracjaUzytkownika::put_MapaDzialGrupa, mapDzialGrupa_);
  if (sheetFlags_ & kSheetJM) putMap(writer, &DobUFKonfiguracjaUzytkownika::put_MapaJM, mapJM_);
  if (sheetFlags_ & kSheetInne) putMap(writer, &DobUFKonfiguracjaUzytkownika::put_MapaInne, mapInne_);
  return true;
}

int32_t CCzConfigUni::Zapisz(int32_t flags) {
  DobUFKonfiguracjaUzytkownika& writer = user();
  if (flags & kSaveSettings) ResetujNaglowek();
  if (flags & kSaveValues) {
    putPlainValuesToUser();
    putSettingsArray();
    dob::com::raiseOnFailure(writer.Zapisz(), IID_DobUFKonfiguracjaUzytkownika);
  }
  if (flags & kSaveMapaVAT) putMap(writer, &DobUFKonfiguracjaUzytkownika::put_MapaVAT, mapVAT_);
  if (flags & kSaveMapaCena) putMap(writer, &DobUFKonfiguracjaUzytkownika::put_MapaCena, mapCena_);
  if (flags & kSaveMapaDzialGrupa) putMap(writer, &DobUFKonfiguracjaUzytkownika::put_MapaDzialGrupa, mapDzialGrupa_);
  return 1;
}

void CCzConfigUni::rereadPlainValues() {
  DobUFKonfiguracja& configuration = host();
  readText(configuration, &DobUFKonfiguracja::get_Nazwa, name_);
  readText(configuration, &DobUFKonfiguracja::get_Medium, medium_);
  readBool(configuration, &DobUFKonfiguracja::get_DostepnePrzezSiec, availableThroughNetwork_);
  readText(configuration, &DobUFKonfiguracja::get_Komputer, computer_);
  readSettingsArray();
}

bool CCzConfigUni::Wczytaj(int32_t flags) {
  if (flags & kSaveValues) {
    dob::com::raiseOnFailure(user().Wczytaj(), IID_DobUFKonfiguracjaUzytkownika);
    rereadPlainValues();
  }
  if ((flags & kSaveSettings) && !ParsujNaglowek()) return false;
  if (flags & kSaveMapaVAT) readMap(host(), &DobUFKonfiguracja::get_MapaVAT, mapVAT_);
  if (flags & kSaveMapaCena) readMap(host(), &DobUFKonfiguracja::get_MapaCena, mapCena_);
  if (flags & kSaveMapaDzialGrupa) readMap(host(), &DobUFKonfiguracja::get_MapaDzialGrupa, mapDzialGrupa_);
  return true;
}

int32_t CCzConfigUni::ZapiszKonfiguracje() {
  DobUFKonfiguracjaUzytkownika& writer = user();
  host();
  if (!ResetujNaglowek()) return 0;
  putSettingsArray();
  dob::com::raiseOnFailure(writer.Zapisz(), IID_DobUFKonfiguracjaUzytkownika);
  return 1;
}

int32_t CCzConfigUni::WczytajKonfiguracje() {
  dob::com::raiseOnFailure(user().Wczytaj(), IID_DobUFKonfiguracjaUzytkownika);
  readSettingsArray();
  return ParsujNaglowek() ? 1 : 0;
}

bool CCzConfigUni::CzyPoprawnaNazwa(const std::string& name) {
  Bstr text = Bstr::fromCp1250(name);
  VARIANT_BOOL valid = VARIANT_FALSE;
  dob::com::raiseOnFailure(user().CzyPoprawnaNazwa(text.get(), &valid), IID_DobUFKonfiguracjaUzytkownika);
  return valid != VARIANT_FALSE;
}

bool CCzConfigUni::Zwolnij() {
  // The descriptor refers to an entry of the installed-model list: it goes first.
  descriptor_.reset();
  if (host_) {
    releaseAttachedState();
    models_->Zwolnij();
    host_ = nullptr;
    host2_ = nullptr;
  }
  user_ = nullptr;
  others_ = nullptr;
  // The settings file is the operation's that holds the device: a configuration that was refused the device, one
  // that never asks for it (the dialogs') and one released before leave it to that operation.
  if (deviceLock_.held()) settings_.DeleteProgKomCfg();
  deviceLock_.release();
  return true;
}

// ---- Accessors ------------------------------------------------------------------------------------------------

bool CCzConfigUni::UstawZmiane(bool changed) { return std::exchange(changed_, changed); }

int32_t CCzConfigUni::UstawZakresZapisu(int32_t flags) { return std::exchange(saveScope_, flags); }

bool CCzConfigUni::hasOperation(uint32_t bit) { return descriptor_ && (descriptor_->Operacje() & bit) != 0; }

bool CCzConfigUni::CzyIdentOpakowan() { return descriptor_ && descriptor_->RegulyTowaru().IdentOpakowan(); }

int32_t CCzConfigUni::PolaTowaru() {
  return descriptor_ ? static_cast<int32_t>(descriptor_->RegulyTowaru().PolaPrzesylania()) : 0;
}

int32_t CCzConfigUni::PolaRodzajuDlaOperacji(int32_t operation, uint8_t goodsKind) {
  return descriptor_ ? static_cast<int32_t>(descriptor_->RegulyRodzaju(goodsKind).PolaOperacji(operation)) : 0;
}

int32_t CCzConfigUni::PolaTowaruDlaOperacji(int32_t operation) {
  return descriptor_ ? static_cast<int32_t>(descriptor_->RegulyTowaru().PolaOperacji(operation)) : 0;
}

int32_t CCzConfigUni::PolaOpakowaniaDlaOperacji(int32_t operation) {
  return descriptor_ ? static_cast<int32_t>(descriptor_->RegulyOpakowania().PolaOperacji(operation)) : 0;
}

CRegulyTowaru CCzConfigUni::RegulyTowaru() { return descriptor_ ? descriptor_->RegulyTowaru() : CRegulyTowaru(); }

CRegulyTowaru CCzConfigUni::RegulyOpakowania() {
  return descriptor_ ? descriptor_->RegulyOpakowania() : CRegulyTowaru();
}

CRegulyTowaru CCzConfigUni::RegulyRodzaju(uint8_t goodsKind) {
  return descriptor_ ? descriptor_->RegulyRodzaju(goodsKind) : CRegulyTowaru();
}

int32_t CCzConfigUni::PolaNaglowkaDokumentu() {
  if (!descriptor_) return 0;
  DWORD header = 0;
  DWORD item = 0;
  descriptor_->PolaDokumentu(header, item);
  return static_cast<int32_t>(header);
}

int32_t CCzConfigUni::PolaPozycjiDokumentu() {
  if (!descriptor_) return 0;
  DWORD header = 0;
  DWORD item = 0;
  descriptor_->PolaDokumentu(header, item);
  return static_cast<int32_t>(item);
}

int32_t CCzConfigUni::IdentyfikatorTowaru(uint8_t goodsKind) {
  if (!descriptor_) return 0;
  const uint8_t first = descriptor_->Identyfikator(goodsKind);
  const uint8_t second = descriptor_->Identyfikator2(goodsKind);
  const CCzConfigDataUni& header = settings_.Header();
  const uint8_t stored = goodsKind == 4 ? header.packagingIdent : header.goodsIdent;
  if (stored == first || (second != 0 && stored == second)) return stored;
  UstawIdentyfikatorTowaru(goodsKind, first);
  return first;
}

int32_t CCzConfigUni::IdentyfikatoryTowaru(uint8_t goodsKind) {
  if (!descriptor_) return 0;
  return descriptor_->Identyfikator(goodsKind) | descriptor_->Identyfikator2(goodsKind);
}

void CCzConfigUni::UstawIdentyfikatorTowaru(uint8_t goodsKind, uint8_t value) {
  CCzConfigDataUni& header = settings_.Header();
  (goodsKind == 4 ? header.packagingIdent : header.goodsIdent) = value;
  header.zero = 0;
}

std::string CCzConfigUni::ProducentModelu() { return descriptor_ ? descriptor_->ProducentModelu() : std::string(); }
std::string CCzConfigUni::IdModelu() { return descriptor_ ? descriptor_->IdModelu() : std::string(); }
std::string CCzConfigUni::ParametrModelu() { return descriptor_ ? descriptor_->ParametrModelu() : std::string(); }
std::string CCzConfigUni::PlikExe() { return descriptor_ ? descriptor_->PlikExe() : std::string(); }
std::string CCzConfigUni::OstatniBlad() { return lastErrorText(); }
int32_t CCzConfigUni::KodOstatniegoBledu() { return static_cast<int32_t>(lastErrorCode()); }
