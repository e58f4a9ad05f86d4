// The host's sinks of a sales import: fiscal documents (DobKFDokumentFiskalny) and turnover records, one per
// sold goods line (DobKFObrot), kept in memory and, with a sales folder, stored there as they are saved:
//
//   dokumenty.csv  Nr;Netto;VAT;Brutto;Zaplacono;OpakWydane;OpakZwrocone;Uwagi;Komentarz;ObliczHost;StawkiVAT
//                  (StawkiVAT: "vatId:net:vat:gross" joined with '|')
//   obroty.csv     Dokument;KodPLU;Typ;Ilosc;JM;CenaNetto;CenaBrutto;Netto;VAT;Brutto;RabatProcentowy;
//                  RabatOdCeny;RabatWart;RabatProc;Opis
//
// A turnover record belongs to the document open when it is started (0 when none is). Documents are numbered
// from 1 in the order they are started within one run, up to 2147483647: a document beyond it is refused.
//
// With a sales folder (SalesState::folder) every document is stored with its lines when the driver saves it,
// before the save is answered, numbered after the last number the folder has used (salesfolder.h: appended, the
// document's line last, which makes it stored). A document whose comment names a sales hand-over ("Odbiór
// sprzedaży nr <id>", as the register drivers name the sales they hand over again after an interruption) that the
// folder already holds is answered as saved and stored no second time. A save the folder cannot take (its files
// not the host's, not writable, its numbers run out) is refused, with the reason in SalesState::storeError.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/goods.h"
#include "host/store.h"
#include "interfaces/idobuf.h"
#include "platform/com/object.h"

namespace dob::host {

struct DocumentVat {
  int32_t vatId = 0;
  int64_t net = 0, vat = 0, gross = 0;
};

struct FiscalDocument {
  int32_t number = 0;
  int64_t net = 0, vat = 0, gross = 0, paid = 0, packagingOut = 0, packagingBack = 0;
  std::string remarks, comment;  // code page 1250
  bool hostComputes = false;
  std::vector<DocumentVat> rates;
};

struct TurnoverRecord {
  int32_t document = 0;
  std::string plu, unit, description;  // code page 1250
  uint8_t kind = 1;
  int64_t quantity = 0, unitNet = 0, unitGross = 0, net = 0, vat = 0, gross = 0;
  int32_t vatId = 0;  // the host's VAT rate of the goods, 0 when the host does not know the goods
  bool unknownGoods = false;  // the host's goods were given and none of them has the line's code
  bool unknownVat = false;    // the line's goods give no rate of the host's [vat] list for its gross value
  bool discountPercent = false, discountFromPrice = false;
  int64_t discountValue = 0, discountRate = 0;
};

// A sales line whose net and VAT the host could not work out: the document it is stored in (0: none), its code as
// the device wrote it (code page 1250) and its kind (4: packaging).
struct UnmatchedLine {
  int32_t document = 0;
  std::string plu;
  uint8_t kind = 1;
};

struct SalesState {
  std::vector<FiscalDocument> documents;  // stored
  std::vector<TurnoverRecord> turnover;   // stored
  std::optional<FiscalDocument> openDocument;
  std::optional<TurnoverRecord> openTurnover;
  int32_t lastNumber = 0;
  int32_t cancelledDocuments = 0, cancelledTurnover = 0;
  // The host's goods and VAT rates, to work out the net and VAT of lines that come with their gross value only.
  std::vector<GoodsRecord> goods;
  std::vector<HostEntry> vat;
  bool goodsGiven = false;  // the host's goods were given (a list of none matches no line either)
  // The stored lines that matched none of the host's goods (their net and VAT are stored as 0): the first
  // kMostUnmatchedNamed of them, and how many there were.
  static constexpr size_t kMostUnmatchedNamed = 10;
  std::vector<UnmatchedLine> unmatched;
  int64_t unmatchedCount = 0;
  // The same for the stored lines whose goods the host found without a VAT rate it knows (packaging the register's
  // own import gives none, a rate the [vat] list lacks).
  std::vector<UnmatchedLine> withoutVat;
  int64_t withoutVatCount = 0;
  // Where documents are stored as they are saved; empty: kept here for appendSales.
  std::filesystem::path folder;
  std::string storeError;       // why the last save could not be stored (the save was refused)
  int32_t alreadyStored = 0;    // saves of hand-overs stored by an earlier run: answered, not stored again
};

enum class StoreOutcome { Stored, AlreadyStored, Failed };

class FiscalDocumentSink final : public dob::com::ComObject<FiscalDocumentSink, DobKFDokumentFiskalny> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobKFDokumentFiskalny>,
                                              dob::com::Expose<DobUFDokumentFiskalny, DobKFDokumentFiskalny>>;
  explicit FiscalDocumentSink(std::shared_ptr<SalesState> state) : state_(std::move(state)) {}

  HRESULT DodajNowy(VARIANT_BOOL* pVal) override;
  HRESULT Zapisz(VARIANT_BOOL* pVal) override;
  HRESULT Anuluj(VARIANT_BOOL* pVal) override;
  HRESULT DodajVAT(std::int32_t idVATUf, CURRENCY crNetto, CURRENCY crVAT, CURRENCY crBrutto,
                   VARIANT_BOOL* pVal) override;
  HRESULT put_Netto(CURRENCY newVal) override;
  HRESULT put_VAT(CURRENCY newVal) override;
  HRESULT put_Brutto(CURRENCY newVal) override;
  HRESULT put_Zaplacono(CURRENCY newVal) override;
  HRESULT put_WartoscOpakWydanych(CURRENCY newVal) override;
  HRESULT put_WartoscOpakZwroconych(CURRENCY newVal) override;
  HRESULT put_Uwagi(BSTR newVal) override;
  HRESULT put_Komentarz(BSTR newVal) override;
  HRESULT put_ObliczNettoVatBrutto(VARIANT_BOOL newVal) override;

 private:
  template <class Change>
  HRESULT change(Change apply);
  StoreOutcome storeNow(FiscalDocument& document);
  std::shared_ptr<SalesState> state_;
};

class TurnoverSink final : public dob::com::ComObject<TurnoverSink, DobKFObrot> {
 public:
  using InterfaceMap =
      dob::com::InterfaceMap<dob::com::Expose<DobKFObrot>, dob::com::Expose<DobUFObrot, DobKFObrot>>;
  explicit TurnoverSink(std::shared_ptr<SalesState> state) : state_(std::move(state)) {}

  HRESULT DodajNowy(BSTR bstrKodPLU, TYP_TOWARU Typ, VARIANT_BOOL* pVal) override;
  HRESULT Zapisz(VARIANT_BOOL* pVal) override;
  HRESULT Anuluj(VARIANT_BOOL* pVal) override;
  HRESULT put_TypRabatProc(VARIANT_BOOL newVal) override;
  HRESULT put_TypRabatOdCeny(VARIANT_BOOL newVal) override;
  HRESULT put_RabatWart(CURRENCY newVal) override;
  HRESULT put_RabatProc(CURRENCY newVal) override;
  HRESULT put_JM(BSTR newVal) override;
  HRESULT put_Ilosc(CURRENCY newVal) override;
  HRESULT put_CenaNetto(CURRENCY newVal) override;
  HRESULT put_CenaBrutto(CURRENCY newVal) override;
  HRESULT put_Netto(CURRENCY newVal) override;
  HRESULT put_VAT(CURRENCY newVal) override;
  HRESULT put_Brutto(CURRENCY newVal) override;
  HRESULT put_Opis(BSTR newVal) override;

 private:
  template <class Change>
  HRESULT change(Change apply);
  std::shared_ptr<SalesState> state_;
};

// The warning (UTF-8, ending with a line feed) that names the stored lines whose net and VAT the host could not
// work out with the goods of `goodsFile`: those of no goods of the file, and those of goods without a VAT rate the
// host knows; empty when there are none.
std::string linesWithoutVatWarning(const SalesState& state, const std::string& goodsFile);

// Whether a sales line's code names a goods of the host's list: the same text, or, for codes of digits alone, the
// same number (the devices hand over "00002" for the code 2 of a goods file).
bool sameGoodsCode(std::string_view lineCode, std::string_view goodsCode);

// The lines of the two files for the stored records (UTF-8), with or without the header line.
std::string documentsText(const std::vector<FiscalDocument>& documents, bool withHeader);
std::string turnoverText(const std::vector<TurnoverRecord>& turnover, bool withHeader);
// Stores one document with its lines in `folder` as described above, numbered after the last number used there
// (the number is written back into `document` and its lines). Failed with `error`: nothing of it is stored.
StoreOutcome storeDocument(const std::filesystem::path& folder, FiscalDocument& document,
                           std::vector<TurnoverRecord>& lines, std::string& error);
// Stores a turnover line that belongs to no document. False with `error`.
bool storeLooseLine(const std::filesystem::path& folder, const TurnoverRecord& line, std::string& error);

}  // namespace dob::host
