// The fiscal document as this driver copies it from the host's sales document (CDokumentDF with its positions
// CPozycjaDokumentu), and the reader that copies it (CCzytnikDokumentuDF). Which fields are read is decided by
// the model's descriptor: its header field flags and its item field flags.
//
// The reader runs on the dispatcher's thread; the job thread writes the header as soon as the job starts and the
// positions as they arrive through the document's item queue. The header fields are filled before the job is
// queued and never change afterwards; the positions and the refused mark pass under the queue's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/config/configuf.h"
#include "framework/config/maps.h"
#include "framework/currency/currency.h"
#include "framework/engine/ufprogress.h"
#include "framework/engine/ufstatus.h"
#include "framework/printjobs/itemqueue.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"

namespace printerdriver {

// Header field flags (the model's `Dokument`/`Nagłówek` fields).
enum PoleNaglowka : uint32_t {
  nagTyp = 0x1, nagNumer = 0x2, nagWartoscNetto = 0x4, nagWartoscVAT = 0x8, nagWartoscBrutto = 0x10,
  nagDoZaplaty = 0x20, nagZaplacono = 0x40, nagZaplaconoGotowka = 0x80, nagZaplaconoKarta = 0x100,
  nagTerminPlatnosci = 0x200, nagOpakowaniaWydane = 0x400, nagOpakowaniaZwrocone = 0x800,
  nagMiejsceWystawienia = 0x1000, nagDataWystawienia = 0x2000, nagDataSprzedazy = 0x4000, nagWystawil = 0x8000,
  nagOdebral = 0x10000, nagKontrahent = 0x20000,
};

// Item field flags (the model's `Dokument`/`Pozycja` fields; 0x2 is not used).
enum PolePozycji : uint32_t {
  pozTyp = 0x1, pozNazwa = 0x4, pozVAT = 0x8, pozJednostkaMiary = 0x10, pozIlosc = 0x20, pozCenaNetto = 0x40,
  pozCenaBrutto = 0x80, pozWartoscNetto = 0x100, pozWartoscBrutto = 0x200, pozTypRabatu = 0x400, pozRabat = 0x800,
  pozCenaNettoPrzedRabatem = 0x1000, pozCenaBruttoPrzedRabatem = 0x2000, pozWartoscNettoPrzedRabatem = 0x4000,
  pozWartoscBruttoPrzedRabatem = 0x8000,
};

// Document type of a receipt printed as "P"; position type of packaging.
inline constexpr unsigned char kTypParagon = 21;
inline constexpr unsigned char kTypOpakowanie = 4;
// The VAT id a host gives packaging without a rate of its own; read as 1.
inline constexpr int32_t kVatOpakowania = 0x4A4D4120;
// A document may hold at most this many positions; a host whose position list never ends cannot hold the job.
inline constexpr int32_t kMaksPozycji = 100000;

struct CData {
  DATE value = 0;
  bool valid = false;
};

struct COdbiorcaDF {
  std::string Na, Ul, Mi, KP, Ni;
};

struct CPozycjaDokumentu {
  int32_t id = 0;
  unsigned char typ = 0;
  std::string nazwa;
  int32_t vatPozycja = -1;
  std::string jednostka;
  CUfCurrency ilosc;
  CUfCurrency cenaNetto, cenaBrutto, wartoscNetto, wartoscBrutto;
  CUfCurrency cenaNettoPrzed, cenaBruttoPrzed, wartoscNettoPrzed, wartoscBruttoPrzed;
  bool rabatProcentowy = false;
  bool rabatOdCeny = false;
  CUfCurrency rabatWartosc, rabatProcent;
  uint32_t pola = 0;
};

class CDokumentDF {
 public:
  explicit CDokumentDF(CMapPropertyGroupBase& mapaVAT) : mapaVAT_(mapaVAT) {}

  unsigned char typ = 0;
  std::string numer;
  CUfCurrency netto, vat, brutto, doZaplaty, zaplacono, gotowka, karta, opakowaniaWydane, opakowaniaZwrocone;
  CData terminPlatnosci, dataWystawienia, dataSprzedazy;
  std::string miejsceWystawienia, wystawil, odebral;
  COdbiorcaDF odbiorca;
  uint32_t polaNaglowka = 0;
  // The host's document, kept for the end of the job, which reads what the host handed over of it
  // (framework/documents/handedover.h) once every position was read; null when the reader was given none.
  dob::com::ComPtr<DobDokument> zrodlo;

  CKolejkaPozycjiDF<CPozycjaDokumentu>& Pozycje() { return pozycje_; }
  CMapPropertyGroupBase& MapaVAT() { return mapaVAT_; }

  // The reader refused the document: it must not be printed. Set before the positions' end-of-data, so a job
  // that sees the end sees the refusal too.
  void Odrzuc() { odrzucony_.store(true); }
  bool CzyOdrzucony() const { return odrzucony_.load(); }

 private:
  CMapPropertyGroupBase& mapaVAT_;
  CKolejkaPozycjiDF<CPozycjaDokumentu> pozycje_;
  std::atomic<bool> odrzucony_{false};
};

// The device position whose host id in the map equals `hostId`; -1 when the map is empty or holds no such id.
int32_t PozycjaDlaId(const CMapPropertyGroupBase& map, int32_t hostId);

class CCzytnikDokumentuDF {
 public:
  CCzytnikDokumentuDF() = default;
  CCzytnikDokumentuDF(const CCzytnikDokumentuDF&) = delete;
  CCzytnikDokumentuDF& operator=(const CCzytnikDokumentuDF&) = delete;

  // Keeps the document (asking it for DobDokument2; a host without it is accepted) and its positions,
  // personnel and VAT rows. A failed host call raises _com_error; a null interface raises E_POINTER.
  void Podlacz(DobDokument* document, CDokumentDF* target, CUfStatusBase& status, CUfPasekPostepuBase& progress,
               CConfigUF& config);
  // Fills the document's header by the model's header flags.
  bool CzytajNaglowek();
  // Reads every position into the document's queue (the job may take them at once) and sets its end-of-data.
  // False when a position was refused: the document is then marked refused before the end-of-data, and the
  // host is told why and gets the final status 128.
  bool WczytajPozycje();
  // Fills one position by the model's item flags; false when the position is refused (its VAT id is not mapped,
  // or its unit is missing from a non-empty unit map).
  bool CzytajPozycje(CPozycjaDokumentu& position);

 private:
  std::string jednostkaUrzadzenia(const std::string& hostUnit, const CPozycjaDokumentu& position, bool& known);

  dob::com::ComPtr<DobDokument> dokument_;
  dob::com::ComPtr<DobDokument2> dokument2_;
  dob::com::ComPtr<DobPozycje> pozycje_;
  dob::com::ComPtr<DobPersonel> personel_;
  dob::com::ComPtr<DobDokVAT> dokVAT_;
  CDokumentDF* cel_ = nullptr;
  CUfStatusBase* status_ = nullptr;
  CUfPasekPostepuBase* postep_ = nullptr;
  CConfigUF* config_ = nullptr;
};

}  // namespace printerdriver
