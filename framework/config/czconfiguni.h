// CCzConfigUni: one device configuration of the host for the time of one driver operation or one use of the
// configuration dialogs. It reads the host's values (DobUFKonfiguracja, optionally DobUFKonfiguracja2), builds
// the configuration's data folder, finds the model among the installed models and loads its descriptor, fills
// the maps, parses the 40-byte settings header, carries the device program's record to prog_kom.cfg and back,
// and writes the configuration back to the host by its save scope.
//
// Attached, written back and released on the driver's COM thread; worker threads only read it through
// CConfigUF while an operation runs. Nothing in it is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/schemas/aboutdrvdata.h"
#include "framework/config/configuf.h"
#include "framework/config/maps.h"
#include "framework/config/modellist.h"
#include "framework/config/propertyarray.h"
#include "framework/config/settings.h"
#include "framework/descriptor/ziverarero.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "platform/os/devicelock.h"

// Sheet flags (Mapowania).
inline constexpr int32_t kSheetCena = 0x4;
inline constexpr int32_t kSheetVAT = 0x8;
inline constexpr int32_t kSheetDzialGrupa = 0x10;
inline constexpr int32_t kSheetJM = 0x20;
inline constexpr int32_t kSheetInne = 0x40;
inline constexpr int32_t kSheetOperacje = 0x2;
inline constexpr int32_t kSheetAlways = 0x1181;
inline constexpr int32_t kSheetSprawdzeniePolaczenia = 0x4000;
inline constexpr int32_t kSheetKonfiguracja = 0x8000;

// Save scope bits (ZakresZapisu).
inline constexpr int32_t kSaveValues = 0x1;
inline constexpr int32_t kSaveSettings = 0x2;
inline constexpr int32_t kSaveMedium = 0x10;
inline constexpr int32_t kSaveMapaVAT = 0x100;
inline constexpr int32_t kSaveMapaDzialGrupa = 0x200;
inline constexpr int32_t kSaveMapaCena = 0x400;

// Last-error code of string 5060 "Brak zainstalowanego sterownika do urządzenia o nazwie '%s'".
inline constexpr uint32_t kErrNoInstalledModel = 0x8000003C;
inline constexpr unsigned kStrNoInstalledModel = 5060;

class CCzConfigUni : public IConfigForDialog {
 public:
  // `about` names the driver (its device kind and help file); `models` is its installed-model list.
  CCzConfigUni(const CAboutDrvDataUni& about, std::unique_ptr<ConfigModelList> models);
  ~CCzConfigUni() override;
  CCzConfigUni(const CCzConfigUni&) = delete;
  CCzConfigUni& operator=(const CCzConfigUni&) = delete;

  // The time the settings header is stamped with (tests fix it).
  void SetClock(std::function<DATE()> now) { now_ = std::move(now); }

  // ---- Attaching, reading, writing back, releasing -----------------------------------------------------------
  // Attaches the configuration for one driver operation: the device (its data folder) is locked for this process
  // before any file of the folder is touched, until Zwolnij; a device that another process holds is refused
  // (false, the last error says who holds it). A failed write of prog_kom.cfg fails the attach with its reason.
  bool PodlaczKonfiguracje(DobUFKonfiguracja* configuration) override;
  // Attaches the configuration for the dialogs, without taking the device: prog_kom.cfg, which may be the file of an
  // operation running meanwhile, is neither written, read nor removed; the device program's record stays in the
  // settings array as the host handed it.
  bool Podlacz(DobUFKonfiguracja* configuration, DobUFKonfiguracjaUzytkownika* user) override;
  // Reads the host's values and forms the data folder; false when the folder cannot be made. A missing host
  // reference raises _com_error(E_POINTER).
  bool CzytajZHosta();
  bool WczytajMapy() override;
  bool WczytajZbiory() override;
  bool UstawDomyslnyNaglowek() override;
  bool ParsujNaglowek();
  bool ResetujNaglowek();
  bool ZapiszProgKomCfg();
  bool CzytajProgKomCfg();
  // For a driver that reads configurations ahead of the operations that use them: prog_kom.cfg is written by the
  // operation itself when it starts (PrzejmijPlikUstawien), never when the configuration is attached, and removed
  // at its end only when the operation took it. Called before attaching.
  void OdlozPlikUstawien() { settings_.DeferFile(); }
  // The operation takes prog_kom.cfg: the host's settings array as it stands now (an operation that ran since
  // this configuration was read may have written the device's record back), then the record written to the file
  // (a file an earlier run left removed). False when the file cannot be written.
  bool PrzejmijPlikUstawien();
  // Writes the configuration back to the host; an operation's configuration that was refused the device writes
  // nothing (false).
  bool ZapiszDoHosta() override;
  bool ZapiszDoKonfiguracji();
  bool ZapiszWszystkoDoHosta() override;
  int32_t Zapisz(int32_t flags) override;
  bool Wczytaj(int32_t flags) override;
  bool ZapiszWszystko() override { return Zapisz(kSaveValues | kSaveSettings) != 0; }
  bool WczytajWszystko() override { return Wczytaj(kSaveValues | kSaveSettings); }
  int32_t ZapiszKonfiguracje() override;
  int32_t WczytajKonfiguracje() override;
  // Releases the host's interfaces and the device: an operation's configuration that holds the device removes
  // prog_kom.cfg first. Releasing again (the destructor releases too) does nothing more.
  bool Zwolnij();
  // Keeps the host's other configurations (the dialogs read them), replacing an earlier reference; Zwolnij
  // releases it.
  void UstawKonfiguracjeInne(DobUFKonfiguracjeInne* others) { others_ = others; }
  DobUFKonfiguracjeInne* KonfiguracjeInne() const { return others_.get(); }
  // Takes the warehouse from a DOBPROPERTY value: id (0, 0), name (1, 0), when it has an item.
  void UstawMagazyn(VARIANT& value);

  bool CzyPoprawnaNazwa(const std::string& name) override;
  bool CzyPoprawna(int32_t, int32_t) override { return true; }
  bool SprawdzOpis() override { return true; }
  bool SprawdzKonfiguracje() override { return true; }

  // ---- CConfigUF ---------------------------------------------------------------------------------------------
  bool UstawZmiane(bool changed) override;
  bool CzyZmiana() override { return changed_; }
  int32_t IdDobUF() override { return id_; }
  std::string& Nazwa() override { return name_; }
  std::string& UF() override { return modelName_; }
  int32_t& Dodatkowy() override { return modelIndex_; }
  std::string& Komputer() override { return computer_; }
  CMagazynUF& Magazyn() override { return warehouse_; }
  std::string& Medium() override { return medium_; }
  bool& DostepnePrzezSiec() override { return availableThroughNetwork_; }
  bool CzyBinarnyZapisTransmisji() override { return binaryRecording_; }
  bool CzyPolaczenieSieciowe() override { return networkConnection_; }
  std::string KatalogDanych() override { return dataFolder_; }
  std::string KatalogDanychPodmiotu() override { return companyDataFolder_; }
  std::string KatalogSterownika() override { return driverFolder_; }
  std::string HelpFileName() override { return helpFile_; }
  std::string ReservedText() override { return reservedText_; }

  bool CzyIdentOpakowan() override;
  int32_t PolaTowaru() override;
  int32_t PolaRodzajuDlaOperacji(int32_t operation, uint8_t goodsKind) override;
  int32_t PolaTowaruDlaOperacji(int32_t operation) override;
  int32_t PolaOpakowaniaDlaOperacji(int32_t operation) override;
  CRegulyTowaru RegulyTowaru() override;
  CRegulyTowaru RegulyOpakowania() override;
  CRegulyTowaru RegulyRodzaju(uint8_t goodsKind) override;
  int32_t PolaNaglowkaDokumentu() override;
  int32_t PolaPozycjiDokumentu() override;
  bool CzyImportTowarow() override { return hasOperation(0x80); }
  bool CzyUsuwanieTowarow() override { return hasOperation(0x40); }
  bool CzyOdbiorSprzedazy() override { return hasOperation(0x1000); }
  bool CzyUsuwanieSprzedazy() override { return hasOperation(0x2000); }
  bool CzyZmianaCen() override { return hasOperation(0x20); }
  bool CzyBrakZmianyCen() override { return !hasOperation(0x20); }
  int32_t IdentyfikatorTowaru(uint8_t goodsKind) override;

  int32_t& NaglowekPole8() override { return settings_.Header().groupDefault; }
  int32_t& NaglowekPole12() override { return settings_.Header().unitDefault; }
  int32_t& Skonfigurowany() override { return settings_.Header().configured; }
  DATE& NaglowekData1() override { return settings_.Header().created1; }
  DATE& NaglowekData2() override { return settings_.Header().created2; }

  CPropertySet& ZbiorVAT() override { return setVAT_; }
  bool WyswietlanieDialogow() override { return dialogsAllowed_; }
  bool BlokadaEdycji() override { return editingLocked_; }
  int32_t UstawZakresZapisu(int32_t flags) override;
  int32_t ZakresZapisu() override { return saveScope_; }

  CMapPropertyGroupBase& MapaCena() override { return mapCena_; }
  CMapPropertyGroupBase& MapaVAT() override { return mapVAT_; }
  CMapDzialGrupa& MapaDzialGrupa() override { return mapDzialGrupa_; }
  CMapPropertyGroupBase& MapaJM() override { return mapJM_; }
  CMapPropertyGroupBase& MapaInne() override { return mapInne_; }
  ConfigModelList& Modele() override { return *models_; }
  int32_t Mapowania() override { return sheetFlags_; }

  std::string ProducentModelu() override;
  std::string IdModelu() override;
  std::string ParametrModelu() override;
  std::string PlikExe() override;
  std::string OstatniBlad() override;
  int32_t KodOstatniegoBledu() override;

  // ---- IConfigForDialog --------------------------------------------------------------------------------------
  std::string& UFCzesc2() override { return producer_; }
  int32_t IdentyfikatoryTowaru(uint8_t goodsKind) override;
  void UstawIdentyfikatorTowaru(uint8_t goodsKind, uint8_t value) override;

  // ---- Further state -----------------------------------------------------------------------------------------
  CPropertySet& ZbiorMagazyn() { return setMagazyn_; }
  CPropertySet& ZbiorCena() { return setCena_; }
  CPropertySet& ZbiorGrupa() { return setGrupa_; }
  CPropertySet& ZbiorJM() { return setJM_; }
  CPropertySet& ZbiorInne() { return setInne_; }
  const SettingsRecord& Ustawienia() const { return settings_; }
  CZiverareroXml* Opis() { return descriptor_.get(); }
  bool CzyPodlaczona() const { return static_cast<bool>(host_); }

 private:
  bool attachReporting(DobUFKonfiguracja* configuration, bool forOperation);
  bool attach(DobUFKonfiguracja* configuration, bool forOperation);
  bool lockDevice();
  bool settingsFileWritten();
  void releaseAttachedState();
  void completeHelpFileName();
  bool formDataFolder(const std::string& hostFolder);
  bool makeDeviceFolder(const std::string& folder);
  void takeOverEarlierFolder(const std::string& folder) const;
  std::string deviceFilesElsewhere() const;
  void loadDescriptorMaps();
  uint16_t descriptorIdentification();
  bool hasOperation(uint32_t bit);
  // The host's configuration or _com_error(E_POINTER).
  DobUFKonfiguracja& host();
  DobUFKonfiguracjaUzytkownika& user();
  void readSettingsArray();
  void putSettingsArray();
  void rereadPlainValues();
  void putPlainValuesToUser();

  CAboutDrvDataUni about_;
  std::unique_ptr<ConfigModelList> models_;
  std::function<DATE()> now_;

  SettingsRecord settings_;
  int32_t id_ = 0;
  std::string name_;
  std::string modelName_;
  std::string producer_;
  int32_t modelIndex_ = 0;
  std::string computer_;
  CMagazynUF warehouse_;
  std::string medium_;
  bool networkConnection_ = false;
  bool binaryRecording_ = false;
  bool availableThroughNetwork_ = false;
  std::string dataFolder_;
  std::string companyDataFolder_;
  std::string driverFolder_;
  std::string helpFile_;
  std::string reservedText_;
  bool dialogsAllowed_ = true;
  bool editingLocked_ = false;
  std::unique_ptr<CZiverareroXml> descriptor_;
  CMapVAT mapVAT_;
  CMapCena mapCena_;
  CMapDzialGrupa mapDzialGrupa_;
  CMapJM mapJM_;
  CMapInne mapInne_;
  int32_t sheetFlags_ = 0;
  CPropertySet setMagazyn_;
  CPropertySet setVAT_;
  CPropertySet setCena_;
  CPropertySet setGrupa_;
  CPropertySet setJM_;
  CPropertySet setInne_;
  dob::com::ComPtr<DobUFKonfiguracja> host_;
  dob::com::ComPtr<DobUFKonfiguracja2> host2_;
  dob::com::ComPtr<DobUFKonfiguracjaUzytkownika> user_;
  dob::com::ComPtr<DobUFKonfiguracjeInne> others_;
  bool changed_ = false;
  int32_t saveScope_ = kSaveSettings;
  dob::os::DeviceLock deviceLock_;  // held from an operation's attach to its release
  bool forOperation_ = false;       // attached for an operation (PodlaczKonfiguracje), not for the dialogs
};
