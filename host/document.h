// A fiscal document of the host, for the fiscal-printer drivers: read from a document file and offered to a
// driver as DobDokument (with DobDokument2), DobPozycje, DobDokVAT and DobPersonel.
//
// The document file (UTF-8) has two sections:
//
//   [document]
//   number = PA 15/2024        the full number (NumerPelny)
//   type = receipt             receipt (type 21, the default) or invoice (type 20)
//   issued = 2024-05-06        the issue date (DataWystawienia; default: today); sold = the sale date (default:
//                              the issue date); due = the payment date (TerminPlatnosci; default: the issue date)
//   place = Łódź               the place of issue      comment = ...   (Komentarz)
//   cashier = Anna Nowak       the cashier's first name and surname (DobPersonel)
//   paidCash = 26.56           paid in cash (below 0: given back in cash), and paidCard = ... paid by card; with
//                              neither, the amount due is paid in cash
//   buyer = name | street | city | postcode | NIP     the recipient (DobDokument2)
//   [positions]
//   Nazwa;Typ;VAT;JM;Ilosc;Cena;Rabat;RabatKwota      one line per position after a header line
//
// Position columns (semicolon-separated as in the goods files; any order, Nazwa, VAT, Ilosc and Cena required):
// Id (default: the line's number), Kod, Nazwa, Typ (1 or Towar, 4 or Opakowanie), VAT (the host's VAT id of the
// [vat] list), JM, Ilosc (negative for returned packaging), Cena (the gross unit price before any discount),
// Rabat (a discount in percent) or RabatKwota (a discount off the unit price), Opis.
//
// The host works out the rest exactly, in ten-thousandths rounded half away from zero to 0.01: the price after
// the discount, each position's gross value (quantity x price), its net value and VAT from the rate, the
// document's totals and its sums per VAT rate, and the values of the packaging issued and returned. The
// document's totals (WartoscBrutto, WartoscNetto, WartoscVAT) and its sums per VAT rate (DobDokVAT) are those of
// the goods alone; the packaging has its values of its own (WartoscOpakWydanych, WartoscOpakZwroconych, both
// positive), and the amount due (RazemDoZaplaty) is the goods plus the packaging issued less the packaging
// returned; with no payment given it is paid in cash. A value or total beyond the money type (CURRENCY) refuses
// the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "framework/documents/handedover.h"
#include "host/ledger.h"
#include "host/store.h"
#include "host/textfile.h"
#include "interfaces/idobuf.h"
#include "platform/com/object.h"

namespace dob::host {

struct DocumentPosition {
  int32_t id = 0;
  std::string code, name, unit, description;  // code page 1250
  uint8_t kind = 1;                           // 1 goods, 4 packaging
  int32_t vatId = 0;
  int64_t vatRate = 0;                        // ten-thousandths of a percent
  int64_t quantity = 0;                       // ten-thousandths
  bool percentDiscount = false, priceDiscount = false;
  int64_t discountPercent = 0, discountValue = 0;
  // Ten-thousandths; "before" is before the discount.
  int64_t grossPriceBefore = 0, grossPrice = 0, netPriceBefore = 0, netPrice = 0;
  int64_t grossBefore = 0, gross = 0, netBefore = 0, net = 0, vatBefore = 0, vat = 0;
};

struct DocumentVatRow {
  int32_t vatId = 0;
  int64_t rate = 0, net = 0, vat = 0, gross = 0;
};

// Which dates a document file states; one it leaves out takes its default (the issue date: the day the file is read;
// the sale and payment dates: the issue date).
struct StatedDates {
  bool issued = false, sold = false, due = false;
};

struct PrinterDocument {
  std::string number, place, comment, cashierFirstName, cashierSurname;  // code page 1250
  std::string buyerName, buyerStreet, buyerCity, buyerPostcode, buyerNip;
  uint8_t type = 21;
  DATE issued = 0, sold = 0, due = 0;
  StatedDates stated;
  int64_t net = 0, vat = 0, gross = 0, paidCash = 0, paidCard = 0;  // net, VAT and gross: the goods alone
  int64_t packagingIssued = 0, packagingReturned = 0;  // both positive
  int64_t amountDue = 0;  // gross + packagingIssued - packagingReturned
  std::vector<DocumentPosition> positions;
  std::vector<DocumentVatRow> vatRows;
};

inline constexpr uint8_t kDocumentReceipt = 21;
inline constexpr uint8_t kDocumentInvoice = 20;

// Parses a document file's text; `vat` is the host's VAT list. False with `error` ("line N: ...") at the first
// fault; the document is then unusable.
bool parseDocument(std::string_view utf8, const std::vector<HostEntry>& vat, PrinterDocument& document,
                   std::string& error);
// Reads a document file in `encoding` (textfile.h).
bool loadDocumentFile(const std::filesystem::path& file, const std::vector<HostEntry>& vat, PrinterDocument& document,
                      std::string& error, FileEncoding encoding = FileEncoding::Utf8);

// The document's content identity (framework/schemas/receiptjournal.h contentIdentity): a digest of everything of
// it that reaches a driver (its number, type, dates, buyer, cashier, payments, and each position), the same for
// every read of the same document and another for a document that differs in any of them. A document file read
// again (also in another encoding, or with other comments or spacing) is the same document; one whose issue date
// was left to the day it is read is another one on another day.
// It is the identity a driver reads of the document through the host's objects (framework/documents/handedover.h).
std::string documentIdentity(const PrinterDocument& document);
// The identity the document would have with the dates `dates` (the same document in a file without its dates, read on
// another day).
std::string documentIdentity(const PrinterDocument& document, const dob::documents::DocumentDates& dates);

// The dates of `document` that its file fixes (those it states, and a sale or payment date it leaves out that follows
// an issue date it states), and in place of each other one that of `otherwise`: the document's dates with those of
// another reading put in where they depend on the day the file is read.
dob::documents::DocumentDates statedOr(const PrinterDocument& document, const dob::documents::DocumentDates& otherwise);

// What the ledger `ledger` stores with an answer for the document read from `file` on the device `device`: its
// number, its file, its amount due and its identity.
OutcomeLedger documentAnswer(const std::filesystem::path& ledger, int32_t device, const std::filesystem::path& file,
                             const PrinterDocument& document);

// What the driver told the host about the document.
struct DocumentOutcome {
  std::mutex mutex;
  int registrations = 0;
  bool registered = false;
  OutcomeLedger ledger;
  std::string storeError;  // why the last answer could not be stored (empty when it was)
};

// The document as the drivers read it. Every object holds its lock for a call: the driver reads the document on
// its dispatcher and reports its registration from its job thread.
class HostDocument final : public dob::com::ComObject<HostDocument, DobDokument, DobDokument2> {
 public:
  HostDocument(std::shared_ptr<const PrinterDocument> document, std::shared_ptr<DocumentOutcome> outcome);

  HRESULT get_Id(std::int32_t* pVal) override;
  HRESULT get_Typ(std::uint8_t* pVal) override;
  HRESULT get_IdMagazynu(std::int32_t* pVal) override;
  HRESULT get_MiejsceWystawienia(BSTR* pVal) override;
  HRESULT get_DataWystawienia(DATE* pVal) override;
  HRESULT get_DataSprzedazy(DATE* pVal) override;
  HRESULT get_DataOtrzymania(DATE* pVal) override;
  HRESULT get_NumerDokumentu(std::int32_t* pVal) override;
  HRESULT get_NumerPelny(BSTR* pVal) override;
  HRESULT get_WartoscNetto(CURRENCY* pVal) override;
  HRESULT get_WartoscVAT(CURRENCY* pVal) override;
  HRESULT get_WartoscBrutto(CURRENCY* pVal) override;
  HRESULT get_PozostaloDoZaplaty(CURRENCY* pVal) override;
  HRESULT get_RazemDoZaplaty(CURRENCY* pVal) override;
  HRESULT get_Koszt(CURRENCY* pVal) override;
  HRESULT get_Zaplacono(CURRENCY* pVal) override;
  HRESULT get_TerminPlatnosci(DATE* pVal) override;
  HRESULT get_PodstawaWydania(BSTR* pVal) override;
  HRESULT get_DataModyfikacji(DATE* pVal) override;
  HRESULT get_WartoscOpakWydanych(CURRENCY* pVal) override;
  HRESULT get_WartoscOpakZwroconych(CURRENCY* pVal) override;
  HRESULT get_Waluta(BSTR* pVal) override;
  HRESULT get_IloscPozycji(std::int32_t* pVal) override;
  HRESULT get_Uwagi(BSTR* pVal) override;
  HRESULT get_Komentarz(BSTR* pVal) override;
  HRESULT get_StsRejFisk(std::uint8_t* pVal) override;
  HRESULT get_Pozycje(DobPozycje** pVal) override;
  HRESULT get_DokVAT(DobDokVAT** pVal) override;
  HRESULT get_Personel(DobPersonel** pVal) override;
  // Stores the answer in the ledger before it returns S_OK; an answer that cannot be stored is refused
  // (STG_E_WRITEFAULT), so that the driver does not count it as stored.
  HRESULT ZarejestrowanoFiskalnie(VARIANT_BOOL bTakNie) override;

  HRESULT get_ZaplaconoGotowka(CURRENCY* pVal) override;
  HRESULT get_ZaplaconoKarta(CURRENCY* pVal) override;
  HRESULT get_NazwaOdbiorcy(BSTR* pVal) override;
  HRESULT get_UlicaOdbiorcy(BSTR* pVal) override;
  HRESULT get_MiastoOdbiorcy(BSTR* pVal) override;
  HRESULT get_KodPocztowyOdbiorcy(BSTR* pVal) override;
  HRESULT get_PanstwoOdbiorcy(BSTR* pVal) override;
  HRESULT get_TelefonOdbiorcy(BSTR* pVal) override;
  HRESULT get_FaxOdbiorcy(BSTR* pVal) override;
  HRESULT get_NIPOdbiorcy(BSTR* pVal) override;

 private:
  std::shared_ptr<const PrinterDocument> document_;
  std::shared_ptr<DocumentOutcome> outcome_;
};

class HostPositions final : public dob::com::ComObject<HostPositions, DobPozycje> {
 public:
  explicit HostPositions(std::shared_ptr<const PrinterDocument> document) : document_(std::move(document)) {}

  HRESULT Pierwszy() override;
  HRESULT Nastepny() override;
  HRESULT get_CzyOstatni(VARIANT_BOOL* pVal) override;
  HRESULT get_Id(std::int32_t* pVal) override;
  HRESULT get_Kod(BSTR* pVal) override;
  HRESULT get_Typ(TYP_TOWARU* pVal) override;
  HRESULT get_Nazwa(BSTR* pVal) override;
  HRESULT get_JM(BSTR* pVal) override;
  HRESULT get_Ilosc(CURRENCY* pVal) override;
  HRESULT get_CenaNettoPrzedRabatem(CURRENCY* pVal) override;
  HRESULT get_CenaNettoPoRabacie(CURRENCY* pVal) override;
  HRESULT get_CenaBruttoPrzedRabatem(CURRENCY* pVal) override;
  HRESULT get_CenaBruttoPoRabacie(CURRENCY* pVal) override;
  HRESULT get_VATProc(CURRENCY* pVal) override;
  HRESULT get_VAT(std::int32_t* pVal) override;
  HRESULT get_WartoscNettoPoRabacie(CURRENCY* pVal) override;
  HRESULT get_WartoscNettoPrzedRabatem(CURRENCY* pVal) override;
  HRESULT get_WartoscVATPoRabacie(CURRENCY* pVal) override;
  HRESULT get_WartoscVATPrzedRabatem(CURRENCY* pVal) override;
  HRESULT get_WartoscBruttoPoRabacie(CURRENCY* pVal) override;
  HRESULT get_WartoscBruttoPrzedRabatem(CURRENCY* pVal) override;
  HRESULT get_Koszt(CURRENCY* pVal) override;
  HRESULT get_Opis(BSTR* pVal) override;
  HRESULT get_TypRabatProc(VARIANT_BOOL* pVal) override;
  HRESULT get_TypRabatOdCeny(VARIANT_BOOL* pVal) override;
  HRESULT get_RabatWart(CURRENCY* pVal) override;
  HRESULT get_RabatProc(CURRENCY* pVal) override;

 private:
  // The position under the cursor; E_FAIL past the end.
  template <class Value, class Out>
  HRESULT field(Value DocumentPosition::*member, Out* out);
  std::mutex mutex_;
  std::shared_ptr<const PrinterDocument> document_;
  size_t cursor_ = 0;
};

class HostVatRows final : public dob::com::ComObject<HostVatRows, DobDokVAT> {
 public:
  explicit HostVatRows(std::shared_ptr<const PrinterDocument> document) : document_(std::move(document)) {}

  HRESULT Pierwszy() override;
  HRESULT Nastepny() override;
  HRESULT get_CzyOstatni(VARIANT_BOOL* pVal) override;
  HRESULT get_VAT(std::int32_t* pVal) override;
  HRESULT get_VATProc(CURRENCY* pVal) override;
  HRESULT get_WartoscNetto(CURRENCY* pVal) override;
  HRESULT get_WartoscVAT(CURRENCY* pVal) override;
  HRESULT get_WartoscBrutto(CURRENCY* pVal) override;

 private:
  const DocumentVatRow* row() const;
  std::mutex mutex_;
  std::shared_ptr<const PrinterDocument> document_;
  size_t cursor_ = 0;
};

class HostPersonnel final : public dob::com::ComObject<HostPersonnel, DobPersonel> {
 public:
  explicit HostPersonnel(std::shared_ptr<const PrinterDocument> document) : document_(std::move(document)) {}
  HRESULT get_Id(std::int32_t* pVal) override;
  HRESULT get_Imie(BSTR* pVal) override;
  HRESULT get_Nazwisko(BSTR* pVal) override;

 private:
  std::shared_ptr<const PrinterDocument> document_;
};

}  // namespace dob::host
