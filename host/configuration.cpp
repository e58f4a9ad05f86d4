/*
 * Serves one device configuration from the store file to drivers and configuration dialogs.
 * Getters read the working copy `current_` and the lists of the in-memory store, and putters
 * change only `current_`. `persist` writes into the file the fields where `current_` differs from
 * `handed_`, then copies the device as written into the in-memory store. Each public method takes
 * the recursive lock, and the private helpers take it again on the same thread. `Wczytaj` rereads
 * the file and resets both copies, which drops whatever was put but not yet written.
 */
#include "host/configuration.h"

#include "host/hostarrays.h"
#include "host/installed.h"
#include "platform/com/bstr.h"
#include "platform/text/codepage.h"

namespace dob::host {

HostConfiguration::HostConfiguration(StoreFile& store, int32_t deviceId) : store_(store) {
  // The id is set after the copy, so a device missing from the store still carries the requested
  // id. Setting `handed_` equal to `current_` makes a first `persist` with no puts write nothing
  // for a device the file holds.
  if (const DeviceConfiguration* device = store_.store().findDevice(deviceId)) current_ = *device;
  current_.id = deviceId;
  handed_ = current_;
}

HRESULT HostConfiguration::text(const std::string& value, BSTR* out) {
  const Guard guard(mutex_);
  if (out == nullptr) return E_POINTER;
  *out = dob::com::bstrFromCp1250(value);
  // A null BSTR from the conversion is answered E_OUTOFMEMORY.
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT HostConfiguration::flag(bool value, VARIANT_BOOL* out) {
  const Guard guard(mutex_);
  if (out == nullptr) return E_POINTER;
  *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT HostConfiguration::putMap(const VARIANT& value, bool withSecondId, std::vector<MapEntry>& map) {
  const Guard guard(mutex_);
  // On a malformed VARIANT the reason goes to `lastError_` and the caller gets E_INVALIDARG.
  return readMapPut(value, withSecondId, map, lastError_) ? S_OK : E_INVALIDARG;
}

HRESULT HostConfiguration::persist() {
  const Guard guard(mutex_);
  DeviceConfiguration written;
  std::vector<ReplacedField> replaced;
  // The lambda works on the store just read again from the file; returning false drops the write,
  // which is answered S_OK below.
  const StoreUpdate update = updateStore(store_.file(), false, [&](HostStore& store) {
    DeviceConfiguration* stored = store.findDevice(current_.id);
    if (stored == nullptr) {
      store.devices.push_back(current_);  // gone from the file meanwhile: kept as this object knows it
      stored = &store.devices.back();
    } else if (sameDeviceFields(handed_, current_)) {
      return false;  // nothing changed: the file stays as it is
    } else {
      // Only fields that differ between `handed_` and `current_` go onto the stored device, so
      // fields another process stored in the meantime stay. `replaced` collects those fields where
      // this write overwrote another process's value.
      replaced = applyDeviceChanges(*stored, handed_, current_);
    }
    // Copies the device as the file now holds it, including other processes' fields, so that the
    // in-memory store can match the file.
    written = *stored;
    return true;
  }, lastError_);
  if (update == StoreUpdate::Dropped) return S_OK;
  // Busy, Refused and Failed all land here. `handed_` is left as it was, so the pending puts stay
  // different from it and the next `persist` tries them again.
  if (update != StoreUpdate::Written) {
    storeFailure_ = lastError_;
    storeFailureKind_ = update;
    return answerStoreFailures_ ? S_OK : E_FAIL;
  }
  storeFailure_.clear();  // a later write took everything put since the one that failed
  storeFailureKind_ = StoreUpdate::Written;
  // Later writes compare against this, so each change is written once.
  handed_ = current_;
  for (const ReplacedField& field : replaced) replaced_.push_back(replacedFieldText(field));
  // Mirrors the write into the in-memory store, which the set getters and `CzyPoprawnaNazwa` read.
  if (DeviceConfiguration* device = store_.store().findDevice(current_.id)) *device = written;
  else store_.store().devices.push_back(written);
  return S_OK;
}

// ---- DobUFKonfiguracja ----

HRESULT HostConfiguration::get_IdDobUF(std::int32_t* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  *pVal = current_.id;
  return S_OK;
}
HRESULT HostConfiguration::get_Nazwa(BSTR* pVal) {
  const Guard guard(mutex_);
  return text(current_.name, pVal);
}
HRESULT HostConfiguration::get_UF(BSTR* pVal) {
  const Guard guard(mutex_);
  return text(current_.model, pVal);
}
HRESULT HostConfiguration::get_Komputer(BSTR* pVal) {
  const Guard guard(mutex_);
  return text(current_.computer, pVal);
}
HRESULT HostConfiguration::get_Medium(BSTR* pVal) {
  const Guard guard(mutex_);
  return text(current_.medium, pVal);
}

HRESULT HostConfiguration::get_Magazyn(DOBPROPERTY* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  // A warehouse id that is not among the store's warehouses is still handed out, with an empty
  // name.
  HostEntry warehouse{current_.warehouse, std::string(), 0};
  if (const HostEntry* known = findEntry(store_.store().warehouses, current_.warehouse)) {
    warehouse = *known;
  }
  makeProperty(warehouse, pVal);
  return S_OK;
}

HRESULT HostConfiguration::get_MapaVAT(DOBMAPVAT_GET* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  makeMapGet(current_.vatMap, store_.store().vat, pVal);
  return S_OK;
}
HRESULT HostConfiguration::get_MapaCena(DOBMAP_GET* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  makeMapGet(priceMapOf(current_, store_.store().prices), store_.store().prices, pVal);
  return S_OK;
}
HRESULT HostConfiguration::get_MapaJM(DOBMAP_GET* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  makeMapGet(current_.unitMap, store_.store().units, pVal);
  return S_OK;
}
HRESULT HostConfiguration::get_MapaDzialGrupa(DOBMAP2_GET* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  makeMap2Get(current_.groupMap, store_.store().groups, pVal);
  return S_OK;
}
HRESULT HostConfiguration::get_MapaInne(DOBMAP_GET* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  makeMapGet(current_.otherMap, store_.store().other, pVal);
  return S_OK;
}

HRESULT HostConfiguration::get_IdVatZw(std::int32_t* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  *pVal = current_.exemptVat;
  return S_OK;
}
HRESULT HostConfiguration::get_DostepnePrzezSiec(VARIANT_BOOL* pVal) {
  const Guard guard(mutex_);
  return flag(current_.network, pVal);
}
HRESULT HostConfiguration::get_CzyPolaczenieSieciowe(VARIANT_BOOL* pVal) {
  const Guard guard(mutex_);
  return flag(current_.networkConnection, pVal);
}
HRESULT HostConfiguration::get_KatalogDanych(BSTR* pVal) {
  const Guard guard(mutex_);
  return text(current_.dataFolder, pVal);
}
HRESULT HostConfiguration::get_KatalogDanychPodmiotu(BSTR* pVal) {
  const Guard guard(mutex_);
  return text(current_.companyFolder, pVal);
}
// An empty driver folder is the installed one: the folder of the registered server of the device's driver.
HRESULT HostConfiguration::get_KatalogSterownika(BSTR* pVal) {
  const Guard guard(mutex_);
  // An empty driver name falls back to "VidUZ" before the installed folder is looked up.
  const std::string driver = current_.driver.empty() ? std::string("VidUZ") : current_.driver;
  return text(current_.driverFolder.empty() ? installedDriverFolder(driver) : current_.driverFolder, pVal);
}
HRESULT HostConfiguration::get_HelpFileName(BSTR* pVal) {
  const Guard guard(mutex_);
  return text(current_.helpFile, pVal);
}
HRESULT HostConfiguration::get_CzyBinarnyZapisTransmisji(VARIANT_BOOL* pVal) {
  const Guard guard(mutex_);
  return flag(current_.binaryDump, pVal);
}

HRESULT HostConfiguration::get_ZbiorVAT(DOBPROPERTYVATSET* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  makePropertySet(store_.store().vat, true, pVal);
  return S_OK;
}
HRESULT HostConfiguration::get_ZbiorJM(DOBPROPERTYSET* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  makePropertySet(store_.store().units, false, pVal);
  return S_OK;
}
HRESULT HostConfiguration::get_ZbiorGrupa(DOBPROPERTYSET* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  makePropertySet(store_.store().groups, false, pVal);
  return S_OK;
}

HRESULT HostConfiguration::get_Konfiguracja(DOBKONFIGURACJA* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  makeSettingsBytes(current_.settings, pVal);
  return S_OK;
}

HRESULT HostConfiguration::get_ReservedText(BSTR* pVal) {
  const Guard guard(mutex_);
  return text(current_.reserved, pVal);
}

HRESULT HostConfiguration::ZapiszMedium() {
  const Guard guard(mutex_);
  // Writes every changed field, not only the medium, because `persist` compares whole
  // configurations.
  return persist();
}

HRESULT HostConfiguration::put_Medium(BSTR newVal) {
  const Guard guard(mutex_);
  // Only the working copy changes; the file is written by `persist`.
  current_.medium = dob::com::cp1250FromBstr(newVal);
  return S_OK;
}
HRESULT HostConfiguration::put_MapaVAT(DOBMAP_PUT newVal) {
  const Guard guard(mutex_);
  return putMap(newVal, false, current_.vatMap);
}
HRESULT HostConfiguration::put_MapaJM(DOBMAP_PUT newVal) {
  const Guard guard(mutex_);
  return putMap(newVal, false, current_.unitMap);
}
HRESULT HostConfiguration::put_MapaDzialGrupa(DOBMAP2_PUT newVal) {
  const Guard guard(mutex_);
  return putMap(newVal, true, current_.groupMap);
}

HRESULT HostConfiguration::put_Konfiguracja(DOBKONFIGURACJA newVal) {
  const Guard guard(mutex_);
  std::vector<uint8_t> bytes;
  // The stored settings change only when the bytes read correctly. The write that follows ends a
  // driver's write-back, together with its earlier map and medium puts.
  if (!readSettingsBytes(newVal, bytes, lastError_)) return E_INVALIDARG;
  current_.settings = std::move(bytes);
  return persist();
}

// ---- DobUFKonfiguracja2 ----

HRESULT HostConfiguration::get_WyswietlanieDialogow(VARIANT_BOOL* pVal) {
  const Guard guard(mutex_);
  return flag(current_.dialogs, pVal);
}
HRESULT HostConfiguration::get_BlokadaEdycji(VARIANT_BOOL* pVal) {
  const Guard guard(mutex_);
  return flag(current_.locked, pVal);
}

// ---- DobUFKonfiguracjaUzytkownika ----

HRESULT HostConfiguration::put_Nazwa(BSTR newVal) {
  const Guard guard(mutex_);
  current_.name = dob::com::cp1250FromBstr(newVal);
  return S_OK;
}
HRESULT HostConfiguration::put_Komputer(BSTR newVal) {
  const Guard guard(mutex_);
  current_.computer = dob::com::cp1250FromBstr(newVal);
  return S_OK;
}
HRESULT HostConfiguration::put_MapaCena(DOBMAP_PUT newVal) {
  const Guard guard(mutex_);
  return putMap(newVal, false, current_.priceMap);
}
HRESULT HostConfiguration::put_MapaInne(DOBMAP_PUT newVal) {
  const Guard guard(mutex_);
  return putMap(newVal, false, current_.otherMap);
}

HRESULT HostConfiguration::get_ZbiorMagazyn(DOBPROPERTYSET* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  makePropertySet(store_.store().warehouses, false, pVal);
  return S_OK;
}
HRESULT HostConfiguration::get_ZbiorCena(DOBPROPERTYSET* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  makePropertySet(store_.store().prices, false, pVal);
  return S_OK;
}
HRESULT HostConfiguration::get_ZbiorInne(DOBPROPERTYSET* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  makePropertySet(store_.store().other, false, pVal);
  return S_OK;
}

HRESULT HostConfiguration::put_Magazyn(std::int32_t newVal) {
  const Guard guard(mutex_);
  current_.warehouse = newVal;
  return S_OK;
}

HRESULT HostConfiguration::CzyPoprawnaNazwa(BSTR newNazwa, VARIANT_BOOL* bValid) {
  const Guard guard(mutex_);
  const std::string name = dob::com::cp1250FromBstr(newNazwa);
  // A valid name has between 1 and 64 CP1250 characters, and its UTF-8 form has nothing
  // `unstorableText` reports.
  bool valid = !name.empty() && name.size() <= 64 && unstorableText(dob::text::cp1250ToUtf8(name)).empty();
  const DeviceConfiguration* other = store_.store().findDeviceByName(name);
  // The search covers the in-memory store, not the file. A name held by device 7 is invalid for
  // device 3, but it stays valid for device 7 itself.
  if (other != nullptr && other->id != current_.id) valid = false;
  return flag(valid, bValid);
}

HRESULT HostConfiguration::Zapisz() {
  const Guard guard(mutex_);
  return persist();
}

HRESULT HostConfiguration::Wczytaj() {
  const Guard guard(mutex_);
  // A missing file is not replaced by defaults here, so the reread fails. `current_` and `handed_`
  // keep their values on every failure.
  if (!store_.load(false, lastError_)) return E_FAIL;
  const DeviceConfiguration* device = store_.store().findDevice(current_.id);
  if (device == nullptr) {
    lastError_ = "device " + std::to_string(current_.id) + " is no longer in the store";
    return E_FAIL;
  }
  current_ = *device;
  // Resetting both copies drops the unwritten puts, so the next `persist` writes nothing until
  // something new is put.
  handed_ = current_;
  return S_OK;
}

HRESULT HostConfiguration::put_DostepnePrzezSiec(VARIANT_BOOL newVal) {
  const Guard guard(mutex_);
  // Any nonzero value counts as true, so 1 is taken as set just as VARIANT_TRUE (-1) is.
  current_.network = newVal != VARIANT_FALSE;
  return S_OK;
}

}  // namespace dob::host
