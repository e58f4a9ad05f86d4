// One device configuration of the host as the drivers see it: DobUFKonfiguracja (with DobUFKonfiguracja2)
// for the driver, DobUFKonfiguracjaUzytkownika for the configuration dialogs.
//
// The object works on a copy of the configuration from the store file. Putters change the copy; what the copy
// changed against the configuration as the object read it is written to the store file by `ZapiszMedium`, by the
// put of `Konfiguracja` (which ends every write-back of a driver, after its map and medium puts) and by `Zapisz` of
// the dialogs' side: each field the driver or dialog changed, and no other, so what other processes stored in the
// meantime stays (updateStore). `Wczytaj` rereads the file and drops what was put since. Both interfaces declare
// putters of the same name (Medium, MapaVAT, MapaJM, MapaDzialGrupa); one implementation serves both. The
// in-process drivers call it from their own threads: every call holds the object's lock.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/store.h"
#include "interfaces/idobuf.h"
#include "platform/com/object.h"

namespace dob::host {

// The store file with the store read from it.
class StoreFile {
 public:
  explicit StoreFile(std::filesystem::path file) : file_(std::move(file)) {}
  // Reads the file; a missing file gives the default lists when `createMissing` is set. The store is written only
  // through updateStore, which reads the file again.
  bool load(bool createMissing, std::string& error) { return loadStoreOrDefaults(file_, createMissing, store_, error); }
  HostStore& store() { return store_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  HostStore store_;
};

class HostConfiguration final
    : public dob::com::ComObject<HostConfiguration, DobUFKonfiguracja, DobUFKonfiguracja2,
                                 DobUFKonfiguracjaUzytkownika> {
 public:
  // The configuration with id `deviceId`, which must be in the store.
  HostConfiguration(StoreFile& store, int32_t deviceId);

  // The last failure of a put or a store write, for the host's messages.
  const std::string& lastError() const { return lastError_; }
  // Why the store file could not take what was put since the configuration was made (the file and the reason),
  // empty when every write went through: what was put then is lost, and the operation that put it has failed.
  std::string storeFailure() const {
    const Guard guard(mutex_);
    return storeFailure_;
  }
  // What that failure was: another process holding the store's lock for the whole wait (Busy), a value the store
  // does not take (Refused: a text the file cannot hold as it is, another device's name), or the file (Failed).
  StoreUpdate storeFailureKind() const {
    const Guard guard(mutex_);
    return storeFailureKind_;
  }
  // The fields this object wrote over a value another process stored while it was in use (the last to store wins),
  // as the messages say them; each said once.
  std::vector<std::string> takeReplacedFields() {
    const Guard guard(mutex_);
    return std::exchange(replaced_, {});
  }
  const DeviceConfiguration& current() const { return current_; }
  // For an operation's driver: a write the store file cannot take is answered as done, and what was put stays here to
  // be written by the next write; the host says what was lost once the operation has ended (storeFailure). The driver
  // could only show the user the bare code of a failure ("Błąd 80004005", "E_FAIL") and go on; a dialog, which keeps
  // a configuration it could not save open, is answered E_FAIL.
  void answerStoreFailuresItself() {
    const Guard guard(mutex_);
    answerStoreFailures_ = true;
  }

  // DobUFKonfiguracja
  HRESULT get_IdDobUF(std::int32_t* pVal) override;
  HRESULT get_Nazwa(BSTR* pVal) override;
  HRESULT get_UF(BSTR* pVal) override;
  HRESULT get_Komputer(BSTR* pVal) override;
  HRESULT get_Medium(BSTR* pVal) override;
  HRESULT get_Magazyn(DOBPROPERTY* pVal) override;
  HRESULT get_MapaVAT(DOBMAPVAT_GET* pVal) override;
  HRESULT get_MapaCena(DOBMAP_GET* pVal) override;
  HRESULT get_MapaJM(DOBMAP_GET* pVal) override;
  HRESULT get_MapaDzialGrupa(DOBMAP2_GET* pVal) override;
  HRESULT get_IdVatZw(std::int32_t* pVal) override;
  HRESULT get_DostepnePrzezSiec(VARIANT_BOOL* pVal) override;
  HRESULT get_CzyPolaczenieSieciowe(VARIANT_BOOL* pVal) override;
  HRESULT get_KatalogDanych(BSTR* pVal) override;
  HRESULT get_KatalogDanychPodmiotu(BSTR* pVal) override;
  HRESULT get_KatalogSterownika(BSTR* pVal) override;
  HRESULT get_HelpFileName(BSTR* pVal) override;
  HRESULT get_CzyBinarnyZapisTransmisji(VARIANT_BOOL* pVal) override;
  HRESULT get_ZbiorVAT(DOBPROPERTYVATSET* pVal) override;
  HRESULT get_ZbiorJM(DOBPROPERTYSET* pVal) override;
  HRESULT get_ZbiorGrupa(DOBPROPERTYSET* pVal) override;
  HRESULT get_Konfiguracja(DOBKONFIGURACJA* pVal) override;
  HRESULT get_MapaInne(DOBMAP_GET* pVal) override;
  HRESULT get_ReservedText(BSTR* pVal) override;
  HRESULT ZapiszMedium() override;
  HRESULT put_Medium(BSTR newVal) override;
  HRESULT put_MapaVAT(DOBMAP_PUT newVal) override;
  HRESULT put_MapaJM(DOBMAP_PUT newVal) override;
  HRESULT put_MapaDzialGrupa(DOBMAP2_PUT newVal) override;
  HRESULT put_Konfiguracja(DOBKONFIGURACJA newVal) override;

  // DobUFKonfiguracja2
  HRESULT get_WyswietlanieDialogow(VARIANT_BOOL* pVal) override;
  HRESULT get_BlokadaEdycji(VARIANT_BOOL* pVal) override;

  // DobUFKonfiguracjaUzytkownika (the putters it shares with DobUFKonfiguracja are above)
  HRESULT put_Komputer(BSTR newVal) override;
  HRESULT put_MapaCena(DOBMAP_PUT newVal) override;
  HRESULT get_ZbiorMagazyn(DOBPROPERTYSET* pVal) override;
  HRESULT get_ZbiorCena(DOBPROPERTYSET* pVal) override;
  HRESULT put_Magazyn(std::int32_t newVal) override;
  HRESULT CzyPoprawnaNazwa(BSTR newNazwa, VARIANT_BOOL* bValid) override;
  HRESULT Zapisz() override;
  HRESULT Wczytaj() override;
  HRESULT put_DostepnePrzezSiec(VARIANT_BOOL newVal) override;
  HRESULT put_MapaInne(DOBMAP_PUT newVal) override;
  HRESULT get_ZbiorInne(DOBPROPERTYSET* pVal) override;
  HRESULT put_Nazwa(BSTR newVal) override;

 private:
  HRESULT text(const std::string& value, BSTR* out);
  HRESULT flag(bool value, VARIANT_BOOL* out);
  HRESULT putMap(const VARIANT& value, bool withSecondId, std::vector<MapEntry>& map);
  // Writes what the working configuration changed into the store file; E_FAIL when the write fails, unless the host
  // answers store failures itself.
  HRESULT persist();

  using Guard = std::lock_guard<std::recursive_mutex>;
  mutable std::recursive_mutex mutex_;
  StoreFile& store_;
  DeviceConfiguration current_;
  DeviceConfiguration handed_;  // the configuration as read, or as last written by this object
  std::string lastError_;
  std::string storeFailure_;
  StoreUpdate storeFailureKind_ = StoreUpdate::Written;
  bool answerStoreFailures_ = false;
  std::vector<std::string> replaced_;
};

}  // namespace dob::host
