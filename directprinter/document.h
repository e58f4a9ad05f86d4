// The fiscal document as the printer prints it (CDokumentDF, its printer form CDokumentThermal) and the reader
// that fills it from the host's sales document (CCzytnikDokumentuDF, CCzytnikDokumentuThermal).
//
// The reader runs on the thread that prepares the job and reads the whole document before the job exists: the
// header with the payments, the cashier, the VAT rows and every position. A VAT row or a position whose VAT rate
// is not mapped to a printer rate, or a position that fails the printer's check (a zero gross value), makes the
// whole document refused before anything is printed (the receipt's total is read with the VAT rows, so a document
// whose rows cannot all be read can never be ended truly); every row and position is still read, so every problem
// is reported. Goods and services go into the position queue, returnable packages into the package queue; the
// printer thread takes them from there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "configlibs/directprinterconfig/adapter/maps.h"
#include "framework/currency/currency.h"
#include "framework/printjobs/itemqueue.h"
#include "framework/schemas/receiptjournal.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"

class CUfStatusBase;
class CUfPasekPostepuBase;
class CPozycjeBase;

// The goods kind of a returnable package.
inline constexpr uint8_t kTypOpakowanieZwrotne = 4;
// The VAT id a host gives a returnable package without a rate of its own; read as VAT id 1.
inline constexpr int32_t kVatOpakowania = 0x4A4D4120;
// A document is read to at most this many positions and VAT rows; a host whose list never ends is refused.
inline constexpr int32_t kNajwiecejPozycji = 100000;
// A VAT row of the document whose rate has no printer rate: described with this code, the document refused.
inline constexpr int32_t kKodStawkaDokumentuNieprzypisana = static_cast<int32_t>(0x800004BAu);

using CMapaVATThermal = thermal::CMapaThermal<CMapVAT>;

// One position of the document.
struct CPozycjaDokumentu {
  std::string nazwa;
  uint8_t typ = 0;
  int32_t stawkaVAT = 0;  // the printer's rate symbol: the VAT map's position id
  CUfCurrency vatProc;
  std::string jm;
  CUfCurrency cenaBruttoPrzedRabatem;
  CUfCurrency wartoscBruttoPrzedRabatem;
  CUfCurrency cenaBruttoPoRabacie;
  CUfCurrency ilosc;
  CUfCurrency wartoscBruttoPoRabacie;
  bool rabatProcentowy = false;
  bool rabatOdCeny = false;
  CUfCurrency rabatWart;
  CUfCurrency rabatProc;
};

// Net, VAT and gross sums, one of each per position of a VAT map (by the position's index).
class CSumyVAT {
 public:
  explicit CSumyVAT(const CMapVAT& map);
  size_t Ilosc() const { return m_netto.size(); }
  CUfCurrency& Netto(size_t index) { return m_netto.at(index); }
  CUfCurrency& VAT(size_t index) { return m_vat.at(index); }
  CUfCurrency& Brutto(size_t index) { return m_brutto.at(index); }

 private:
  std::vector<CUfCurrency> m_netto;
  std::vector<CUfCurrency> m_vat;
  std::vector<CUfCurrency> m_brutto;
};

struct CKasjer {
  int32_t id = 0;
  std::string imie;
  std::string nazwisko;
};

class CDokumentDF {
 public:
  explicit CDokumentDF(CMapaVATThermal& mapaVAT);
  // The queues are emptied: every position and package still in them is deleted.
  virtual ~CDokumentDF();
  CDokumentDF(const CDokumentDF&) = delete;
  CDokumentDF& operator=(const CDokumentDF&) = delete;

  std::string numer;
  CUfCurrency gotowka;
  CUfCurrency karta;
  CUfCurrency reszta;
  CKolejkaPozycjiDF<CPozycjaDokumentu> pozycje;
  CKolejkaPozycjiDF<CPozycjaDokumentu> opakowania;
  CSumyVAT sumyVAT;
  CUfCurrency netto;
  CUfCurrency vat;
  CUfCurrency brutto;
  CKasjer kasjer;
  CMapaVATThermal& mapaVAT;
  bool przyjmujeOpakowania = false;
  bool opakowaniaOsobno = false;
  bool czytaRabaty = false;
};

class CDokumentThermal final : public CDokumentDF {
 public:
  // Packages accepted into their own queue, discount fields read.
  explicit CDokumentThermal(CMapaVATThermal& mapaVAT);

  CUfCurrency opakowaniaWydane;
  CUfCurrency opakowaniaZwrocone;
  // What the host handed over of the document (framework/documents/handedover.h), read once the whole document was
  // read; none where the host could not give it. The receipt journal keeps it beside the document.
  std::optional<dob::schemas::receipt::HandedOver> przekazany;
};

// The document's content identity (framework/schemas/receiptjournal.h ContentDigest): a digest of what its receipt's
// frames are made of as the reader took it from the host - the number, the cashier, the totals, the payments and the
// packages' values, and each position and package with its name, kind, rate, unit, quantity, prices, values and
// discount - the same for every read of the same document and another for a document that differs in any of them.
// Taken while the queues still hold every position (before the printer takes any).
std::string documentContentIdentity(const CDokumentThermal& document);

class CCzytnikDokumentuDF {
 public:
  // Takes the host document's positions, VAT rows and personnel (and DobDokument2 when the host offers it);
  // a failed host call raises _com_error, a missing document E_POINTER.
  CCzytnikDokumentuDF(DobDokument* document, CDokumentDF& target, CUfStatusBase& status,
                      CUfPasekPostepuBase& progress);
  virtual ~CCzytnikDokumentuDF();
  CCzytnikDokumentuDF(const CCzytnikDokumentuDF&) = delete;
  CCzytnikDokumentuDF& operator=(const CCzytnikDokumentuDF&) = delete;

  // Whether a position is checked apart from being read (false: every position is checked as it is read).
  virtual bool CzyStrumieniowo() { return true; }
  // The document number and the payments.
  virtual bool CzytajNaglowek();
  virtual bool CzytajKasjera();
  // The VAT rows into the sums, then the document's totals. A row whose VAT id is not mapped is described
  // (naming the host's rate) and the walk goes on; false then, and WczytajPozycje refuses the document.
  virtual bool CzytajStawkiVAT();
  // The host's VAT rates {id, name} that name a rate in a description (none: the id is named).
  void UstawNazwyStawek(const CPozycjeBase* rates) { m_rates = rates; }
  // The current position; false when its VAT id is not mapped.
  virtual bool CzytajPozycje(CPozycjaDokumentu& position);
  virtual bool SprawdzPozycje(CPozycjaDokumentu&) { return true; }

  // Reads every position into the queues and ends both; true when the document can be registered (its VAT rows,
  // when read, were all mapped). A refusal has been told to the host (the description and the final status 128).
  bool WczytajPozycje();

 protected:
  DobDokument& dokument();
  CDokumentDF& cel() { return m_target; }
  CUfStatusBase& status() { return m_status; }

 private:
  // Appends the position to the queue the document keeps it in.
  void dodaj(std::unique_ptr<CPozycjaDokumentu> position);
  // Describes a VAT row whose host VAT id has no printer rate.
  void opiszNieprzypisanaStawke(int32_t vatId);

  dob::com::ComPtr<DobDokument> m_document;
  dob::com::ComPtr<DobDokument2> m_document2;
  dob::com::ComPtr<DobPozycje> m_positions;
  dob::com::ComPtr<DobDokVAT> m_vatRows;
  dob::com::ComPtr<DobPersonel> m_personnel;
  CDokumentDF& m_target;
  CUfStatusBase& m_status;
  CUfPasekPostepuBase& m_progress;
  const CPozycjeBase* m_rates = nullptr;
  bool m_stawkiPrzypisane = true;
};

class CCzytnikDokumentuThermal final : public CCzytnikDokumentuDF {
 public:
  CCzytnikDokumentuThermal(DobDokument* document, CDokumentThermal& target, CUfStatusBase& status,
                           CUfPasekPostepuBase& progress)
      : CCzytnikDokumentuDF(document, target, status, progress), m_thermal(target) {}

  bool CzyStrumieniowo() override { return false; }
  // The base step, then the values of the packages issued and returned.
  bool CzytajNaglowek() override;
  // A position whose gross value before discount is zero is refused with its message.
  bool SprawdzPozycje(CPozycjaDokumentu& position) override;

 private:
  CDokumentThermal& m_thermal;
};
