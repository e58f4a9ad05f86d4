// The host's side of a goods import (DobUFPLUImport2 with its price sink DobUFCenaImport): the driver looks
// each goods record read from the device up by PLU code, edits it or starts a new one, fills its fields and
// prices and stores it. Stored records go into an in-memory list, which the host writes to a goods file when
// the operation ends (`records()`).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "host/goods.h"
#include "host/store.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"

namespace dob::host {

struct ImportSettings {
  TRYB_IMPORT_PLU mode = trybImportDodajUaktualnij;
  bool all = true;
  std::string from, to;     // PLU range (code page 1250) when `all` is false
  uint8_t kinds = 0xFF;     // goods kinds to import
};

// The list the import writes into and the record being filled, shared by both sinks.
struct ImportState {
  ImportSettings settings;
  std::vector<GoodsRecord> goods;  // the list as it was, with what was stored since
  std::vector<HostEntry> vat, prices, groups;
  std::vector<MapEntry> vatMap, groupMap;  // the device's maps: the driver gives device ids
  std::optional<size_t> found;         // the record the last lookup found
  std::optional<GoodsRecord> pending;  // the record being filled (new or a copy of the found one)
  bool pendingIsNew = false;
  int32_t added = 0, updated = 0;
};

class GoodsImport final : public dob::com::ComObject<GoodsImport, DobUFPLUImport2> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobUFPLUImport2>,
                                              dob::com::Expose<DobUFPLUImport, DobUFPLUImport2>,
                                              dob::com::Expose<DobUFPLU, DobUFPLUImport2>>;
  explicit GoodsImport(std::shared_ptr<ImportState> state) : state_(std::move(state)) {}

  HRESULT get_Tryb(TRYB_IMPORT_PLU* pVal) override;
  HRESULT get_Wszystkie(VARIANT_BOOL* pVal) override;
  HRESULT get_Od(BSTR* pVal) override;
  HRESULT get_Do(BSTR* pVal) override;
  HRESULT WczytajKodPLU(BSTR newVal, TYP_TOWARU Typ, VARIANT_BOOL* pVal) override;
  HRESULT WczytajKod(BSTR newVal, VARIANT_BOOL* pVal) override;
  HRESULT WczytajKodPask(BSTR newVal, VARIANT_BOOL* pVal) override;
  HRESULT DodajNowy(TYP_TOWARU Typ, VARIANT_BOOL* pVal) override;
  HRESULT Edytuj(VARIANT_BOOL* pVal) override;
  HRESULT Zapisz(VARIANT_BOOL* pVal) override;
  HRESULT Anuluj(VARIANT_BOOL* pVal) override;
  HRESULT DodajDoDzialu(std::int32_t id, VARIANT_BOOL* pVal) override;
  HRESULT put_Kod(BSTR newVal) override;
  HRESULT put_KodPLU(BSTR newVal) override;
  HRESULT put_KodOpak(BSTR newVal) override;
  HRESULT put_KodPask(BSTR newVal) override;
  HRESULT put_Nazwa(BSTR newVal) override;
  HRESULT put_VAT(std::int32_t newVal, VARIANT_BOOL* pVal) override;
  HRESULT put_SWW(BSTR newVal) override;
  HRESULT put_JM(BSTR newVal) override;
  HRESULT put_JednostkaWagowa(VARIANT_BOOL newVal) override;
  HRESULT put_CenaOtwarta(VARIANT_BOOL newVal) override;
  HRESULT put_DataWaznosci(DATE newVal) override;
  HRESULT put_OkresWaznosci(std::int16_t newVal) override;
  HRESULT put_Opis(BSTR newVal) override;
  HRESULT put_Uwagi(BSTR newVal) override;
  HRESULT put_CenaZakupuNetto(CURRENCY newVal) override;
  HRESULT put_Inne(std::int32_t number, BSTR newVal) override;
  HRESULT put_TowarUF(BSTR newVal) override;
  HRESULT get_TypZakres(TYP_TOWARU* pVal) override;
  HRESULT put_DodajKodKresk(BSTR newVal) override;
  HRESULT put_DodajPLUTandem(BSTR newVal) override;

 private:
  template <class Find>
  HRESULT lookUp(VARIANT_BOOL* pVal, Find matches);
  // Applies a change to the pending record; E_UNEXPECTED without one.
  template <class Change>
  HRESULT change(Change apply);
  HRESULT text(BSTR value, std::string GoodsRecord::*member);
  void completeNetPrices(GoodsRecord& record) const;

  std::shared_ptr<ImportState> state_;
};

// The price sink of the import: prices of the record being filled.
class PriceImport final : public dob::com::ComObject<PriceImport, DobUFCenaImport> {
 public:
  using InterfaceMap =
      dob::com::InterfaceMap<dob::com::Expose<DobUFCenaImport>, dob::com::Expose<DobUFCena, DobUFCenaImport>>;
  explicit PriceImport(std::shared_ptr<ImportState> state) : state_(std::move(state)) {}

  HRESULT Wczytaj(std::int32_t idCenaUF, VARIANT_BOOL* pVal) override;
  HRESULT Edytuj(VARIANT_BOOL* pVal) override;
  HRESULT Zapisz(VARIANT_BOOL* pVal) override;
  HRESULT Anuluj(VARIANT_BOOL* pVal) override;
  HRESULT put_Netto(CURRENCY newVal) override;
  HRESULT put_Brutto(CURRENCY newVal) override;
  HRESULT put_Narzut(CURRENCY newVal) override;
  HRESULT put_Marza(CURRENCY newVal) override;
  HRESULT put_Zysk(CURRENCY newVal) override;
  HRESULT put_ObliczCeneZakupu(VARIANT_BOOL newVal) override;

 private:
  HRESULT set(int64_t GoodsPrice::*member, CURRENCY value);
  std::shared_ptr<ImportState> state_;
  std::optional<GoodsPrice> editing_;
  bool loaded_ = false;
  bool computePurchase_ = false;
};

}  // namespace dob::host
