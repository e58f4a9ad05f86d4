// The goods list a driver sends, deletes, re-prices or checks: DobUFPLUExport(2/3) over a list of goods
// records, with one cursor over all records and one per kind; the current record is the one under the cursor
// moved last. `Ceny` and `Grupy` hand out objects bound to the current record. The price object is also the
// driver's DobUFCenaExport sink (GoodsPriceSink), which follows the list's current record.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/goods.h"
#include "host/store.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"

namespace dob::host {

// The records and the host's VAT rates, shared by the list and the objects it hands out.
struct ExportData {
  std::vector<GoodsRecord> goods;
  std::vector<HostEntry> vat;
  std::vector<HostEntry> groups;  // names of the departments and groups
  std::vector<MapEntry> vatMap, groupMap;  // the device's maps: the driver gets device ids
  bool hostVatIds = false;  // `VAT` gives the host's rate id (a driver that maps rates itself), not the device's
  std::vector<MapEntry> priceMap;          // the device's price map: the driver asks for prices by position
};

class GoodsExport final : public dob::com::ComObject<GoodsExport, DobUFPLUExport3> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<
      dob::com::Expose<DobUFPLUExport3>, dob::com::Expose<DobUFPLUExport2, DobUFPLUExport3>,
      dob::com::Expose<DobUFPLUExport, DobUFPLUExport3>, dob::com::Expose<DobUFPLU, DobUFPLUExport3>>;

  explicit GoodsExport(std::shared_ptr<const ExportData> data);
  // The record under the cursor moved last, or nullptr past the end.
  const GoodsRecord* current() const;
  const ExportData& data() const { return *data_; }

  HRESULT Pierwszy() override;
  HRESULT Nastepny() override;
  HRESULT get_CzyOstatni(VARIANT_BOOL* pVal) override;
  HRESULT get_Ilosc(std::int32_t* pVal) override;
  HRESULT PierwszeOpakowanie() override;
  HRESULT NastepneOpakowanie() override;
  HRESULT get_CzyOstatneOpakowanie(VARIANT_BOOL* pVal) override;
  HRESULT get_IloscOpakowan(std::int32_t* pVal) override;
  HRESULT PierwszyTowar() override;
  HRESULT NastepnyTowar() override;
  HRESULT get_CzyOstatniTowar(VARIANT_BOOL* pVal) override;
  HRESULT get_IloscTowarow(std::int32_t* pVal) override;
  HRESULT PierwszaUsluga() override;
  HRESULT NastepnaUsluga() override;
  HRESULT get_CzyOstatniaUsluga(VARIANT_BOOL* pVal) override;
  HRESULT get_IloscUslug(std::int32_t* pVal) override;
  HRESULT PierwszyKomplet() override;
  HRESULT NastepnyKomplet() override;
  HRESULT get_CzyOstatniKomplet(VARIANT_BOOL* pVal) override;
  HRESULT get_IloscKompletow(std::int32_t* pVal) override;
  HRESULT get_Id(std::int32_t* pVal) override;
  HRESULT get_Kod(BSTR* pVal) override;
  HRESULT get_KodPLU(BSTR* pVal) override;
  HRESULT get_KodOpak(BSTR* pVal) override;
  HRESULT get_KodPask(BSTR* pVal) override;
  HRESULT get_Typ(TYP_TOWARU* pVal) override;
  HRESULT get_Nazwa(BSTR* pVal) override;
  HRESULT get_VAT(std::int32_t* pVal) override;
  HRESULT get_VATProc(CURRENCY* pVal) override;
  HRESULT get_SWW(BSTR* pVal) override;
  HRESULT get_JM(BSTR* pVal) override;
  HRESULT get_JednostkaWagowa(VARIANT_BOOL* pVal) override;
  HRESULT get_CenaOtwarta(VARIANT_BOOL* pVal) override;
  HRESULT get_DataWaznosci(DATE* pVal) override;
  HRESULT get_OkresWaznosci(std::int16_t* pVal) override;
  HRESULT get_Opis(BSTR* pVal) override;
  HRESULT get_Uwagi(BSTR* pVal) override;
  HRESULT get_CenaZakupuNetto(CURRENCY* pVal) override;
  HRESULT get_WalutaSymbol(BSTR* pVal) override;
  HRESULT get_RabatProc(CURRENCY* pVal) override;
  HRESULT get_RabatTyp(std::uint8_t* pVal) override;
  HRESULT get_StanTowaruWMagazynieUF(CURRENCY* pVal) override;
  HRESULT get_Ceny(DobUFCenaExport** pVal) override;
  HRESULT get_Grupy(DobUFDzialGrupa** pVal) override;
  HRESULT get_Inne(std::int32_t number, BSTR* pVal) override;
  HRESULT NazwaUnikalna(BSTR bstrNazwa, VARIANT_BOOL* pVal) override;
  HRESULT get_DodatkowyKodKresk(BSTR* pVal) override;
  HRESULT PierwszyKodKresk() override;
  HRESULT NastepnyKodKresk() override;
  HRESULT get_CzyOstatniKodKresk(VARIANT_BOOL* pVal) override;
  HRESULT get_LiczbaKodowKresk(std::int32_t* pVal) override;
  HRESULT get_PLUTandem(BSTR* pVal) override;
  HRESULT PierwszyPLUTandem() override;
  HRESULT NastepnyPLUTandem() override;
  HRESULT get_CzyOstatniPLUTandem(VARIANT_BOOL* pVal) override;
  HRESULT get_LiczbaPLUTandem(std::int32_t* pVal) override;
  HRESULT PierwszyTandem() override;
  HRESULT NastepnyTandem() override;
  HRESULT get_CzyOstatniTandem(VARIANT_BOOL* pVal) override;
  HRESULT get_LiczbaTandemow(std::int32_t* pVal) override;
  HRESULT get_LiczbaDodatkowa(std::int32_t* pVal) override;
  HRESULT get_KodOpakowaniaWgIdentyfikatora(std::int32_t identification, BSTR* pVal) override;
  HRESULT get_TekstDodatkowy1(BSTR* pVal) override;
  HRESULT get_TekstDodatkowy2(BSTR* pVal) override;
  HRESULT get_TekstDodatkowy3(BSTR* pVal) override;

 private:
  // A cursor over the records of some kinds (mask 0xFF for all).
  struct Cursor {
    uint8_t kinds = 0xFF;
    size_t index = 0;
  };
  // A cursor over one of the current record's lists.
  struct ListCursor {
    size_t index = 0;
  };
  enum { kAll, kPackaging, kGoods, kServices, kSets, kCursors };

  void first(int cursor);
  void next(int cursor);
  HRESULT pastEnd(int cursor, VARIANT_BOOL* pVal);
  HRESULT count(int cursor, std::int32_t* pVal);
  void skipToKind(Cursor& cursor);
  const std::vector<std::string>* currentList(int list) const;
  HRESULT listItem(int list, BSTR* pVal);
  HRESULT listPastEnd(int list, VARIANT_BOOL* pVal);
  HRESULT listCount(int list, std::int32_t* pVal);
  // Reads one field of the current record; E_UNEXPECTED past the end.
  template <class T, class Read>
  HRESULT field(T* out, Read read);

  // The first packaging record of each PLU code, made at the first question about a record's packaging: one
  // look-up a record instead of a walk over the list.
  const GoodsRecord* packagingOf(const std::string& plu);

  std::shared_ptr<const ExportData> data_;
  Cursor cursors_[kCursors];
  int active_ = kAll;
  ListCursor lists_[3];
  std::optional<std::unordered_map<std::string_view, const GoodsRecord*>> packaging_;
};

// The price object of a record (`Ceny`) and the driver's DobUFCenaExport sink: `Wczytaj` loads the price of
// the record the list's cursor is on (or the fixed record it was made for).
class GoodsPrices final : public dob::com::ComObject<GoodsPrices, DobUFCenaExport> {
 public:
  using InterfaceMap =
      dob::com::InterfaceMap<dob::com::Expose<DobUFCenaExport>, dob::com::Expose<DobUFCena, DobUFCenaExport>>;
  // Follows the list's current record.
  explicit GoodsPrices(dob::com::ComPtr<GoodsExport> list) : list_(std::move(list)) {}
  // Bound to one record.
  explicit GoodsPrices(const GoodsRecord& record, std::shared_ptr<const ExportData> keep)
      : record_(&record), keep_(std::move(keep)) {}

  HRESULT Wczytaj(std::int32_t idCenaUF, VARIANT_BOOL* pVal) override;
  HRESULT get_Netto(CURRENCY* pVal) override;
  HRESULT get_Brutto(CURRENCY* pVal) override;
  HRESULT get_Narzut(CURRENCY* pVal) override;
  HRESULT get_Marza(CURRENCY* pVal) override;
  HRESULT get_Zysk(CURRENCY* pVal) override;

 private:
  HRESULT value(int64_t GoodsPrice::*member, CURRENCY* out);
  dob::com::ComPtr<GoodsExport> list_;
  const GoodsRecord* record_ = nullptr;
  std::shared_ptr<const ExportData> keep_;
  std::optional<GoodsPrice> loaded_;
};

// The departments and groups of a record (names from the host's group list): of one record (`Grupy`), or, as
// the driver's DobUFDzialGrupa sink, of the record the list's cursor is on when `Pierwszy` is called.
class GoodsGroups final : public dob::com::ComObject<GoodsGroups, DobUFDzialGrupa> {
 public:
  explicit GoodsGroups(std::vector<HostEntry> entries) : entries_(std::move(entries)) {}
  explicit GoodsGroups(dob::com::ComPtr<GoodsExport> list) : list_(std::move(list)) {}
  HRESULT Pierwszy() override;
  HRESULT Nastepny() override;
  HRESULT get_CzyOstatni(VARIANT_BOOL* pVal) override;
  HRESULT get_Ilosc(std::int32_t* pVal) override;
  HRESULT get_Id(std::int32_t* pVal) override;
  HRESULT get_Nazwa(BSTR* pVal) override;

 private:
  void follow();

  dob::com::ComPtr<GoodsExport> list_;
  std::optional<const GoodsRecord*> shown_;  // the list's record the entries belong to
  std::vector<HostEntry> entries_;
  size_t index_ = 0;
};

// The groups of a record with their names.
std::vector<HostEntry> groupsOf(const GoodsRecord& record, const ExportData& data);

// The export list over `data` with the price and group sinks that follow its cursor.
struct ExportObjects {
  dob::com::ComPtr<GoodsExport> list;
  dob::com::ComPtr<GoodsPrices> prices;
  dob::com::ComPtr<GoodsGroups> groups;
};
ExportObjects makeExportObjects(std::shared_ptr<const ExportData> data);

}  // namespace dob::host
