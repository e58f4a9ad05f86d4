// The exchange object of one printer job (CTransmisjaDF): the universal drivers' exchange (ster_uni.xml, the
// device program, raport.xml) with the printer's steps: the document's header and positions, the end of a
// document that runs the device program, the goods check and the fiscal report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/schemas/receiptjournal.h"
#include "printerdriver/document.h"
#include "registerserver/core/transmisjaxml.h"

namespace printerdriver {

// What the printer did with the receipt of a print, as far as it can be known.
enum class WynikWydruku {
  nieznany,        // the printer could not tell whether it registered the receipt: the host is not told either way
  zarejestrowany,  // registered (in this print, or in an earlier one whose outcome the host never stored)
  niezarejestrowany,
  odrzucony,  // refused before anything was printed, for another document under its number: not registered, and
              // nothing of the journal is confirmed by the host's answer
};

class CTransmisjaDF final : public CTransmisjaXml {
 public:
  CTransmisjaDF(int32_t kod, int32_t nr, dob::unicore::OperationContext context)
      : CTransmisjaXml(kod, nr, context) {}

  // Writes the `Nagłówek` element of the document by its header flags; false when the data file is not started.
  bool RozpocznijDokument(const CDokumentDF& document);
  // Writes one `Pozycja` element by the position's item flags.
  bool ZapiszPozycje(const CPozycjaDokumentu& position);
  // The end of a document: runs the device program and reads its report. A document the reader refused never
  // reaches the device program: false, nothing run. Whether the printer registered the receipt is what the
  // receipt journal of the data folder (framework/schemas/receiptjournal.h) tells, whatever way the run ended
  // (killed, its report lost); for a plug-in that keeps no journal, whether the run succeeded. A receipt the
  // journal leaves unresolved (perhaps open, its payment's answer lost) is settled by a connection test, whose load
  // asks the printer; what the printer cannot tell stays unknown. A document whose earlier print the printer
  // registered, and whose outcome the host never stored, is not printed again: it is registered; one whose
  // earlier print is unknown is not printed again either.
  bool ZakonczDokument(const CDokumentDF& document);
  WynikWydruku Rejestracja() const { return rejestracja_; }
  // The host stored the outcome it was told: the document is confirmed in the journal.
  void PotwierdzDokument();

  // The goods check: a fresh batch, one `Towar` element per record, and its end (the device program checks
  // the goods and reports each one through raport.xml).
  bool RozpocznijSprawdzanie() { return Wyzeruj(); }
  bool ZapiszTowarDoSprawdzenia(CTowarUni& record) { return ZapiszTowar(record); }
  bool ZakonczSprawdzanie();

  // The daily fiscal report: runs the device program and reads its report.
  bool RaportFiskalny() { return UruchomProgram(true); }

 private:
  // A connection test run, whose load settles the journal's unresolved documents; whether the printer answered.
  bool Rozstrzygnij();
  std::filesystem::path PlikDziennika();
  std::string StanDokumentu(const dob::schemas::receipt::Journal& journal) const;
  // The numbers of the documents other than this one that the journal leaves unresolved ("A", "B" joined as the
  // message quotes them); empty when there are none.
  std::string NierozstrzygnieteInne(const dob::schemas::receipt::Journal& journal) const;
  void Komunikat(const char* text, int32_t code);
  // The message of the driver's own `code` (its text from the string table, the built-in one when none is there).
  void KomunikatKodu(int32_t code);
  // The same, the document numbers `numbers` in place of its %s.
  void KomunikatNumerow(int32_t code, const std::string& numbers);
  void StanNieznany(const std::string& numbers);
  // Another document the journal holds under `numer` (registered without the host's answer, or left unresolved once
  // the printer was asked): the message that refuses this one, true; false when there is none.
  bool OdmowaInnegoPodNumerem(const dob::schemas::receipt::Journal& journal, const std::string& numer);
  // The journal's document `identity` (this one, or another of its number), registered without the host's answer,
  // was handed over with another issue date than this document: the message that refuses this one, true; false when
  // the dates agree or either is not known.
  bool OdmowaInnejDaty(const dob::schemas::receipt::Journal& journal, const std::string& identity,
                       const std::string& numer);
  // Another document under the number of `document` the printer registered without the host's answer that is this
  // document with that one's dates (a data file that holds the issue date names a document of another day by another
  // identity): the message of the other date that refuses this one, true; false otherwise.
  bool OdmowaTejSamejTresciInnegoDnia(const dob::schemas::receipt::Journal& journal, const CDokumentDF& document);
  // The job ends in error with no answer for the host (neither registered nor not registered); false.
  bool BezOdpowiedzi();
  // The job ends in error, the document refused before anything of it was printed (WynikWydruku::odrzucony); false.
  bool Odrzucony();

  // The document's identity in the receipt journal, once its end was reached: the content identity of its elements
  // as the data file holds them, the same for every print of the same host document.
  std::string identity_;
  // What the host handed over of the document at its end (none where the host could not give it).
  std::optional<dob::schemas::receipt::HandedOver> przekazany_;
  WynikWydruku rejestracja_ = WynikWydruku::niezarejestrowany;
};

// The status codes of the printer driver's own messages (texts 5000 + n of printerconfig).
inline constexpr int32_t kKodStanNieznany = static_cast<int32_t>(0x8000008Au);
inline constexpr int32_t kKodZarejestrowanyMimoBledu = 0x4000008B;
inline constexpr int32_t kKodJuzZarejestrowany = 0x4000008C;
// A document refused, nothing printed, because the journal holds another document under its number: one the printer
// registered and whose outcome the host never stored, or one whose registration the printer could not tell.
inline constexpr int32_t kKodNumerInnegoZarejestrowanego = static_cast<int32_t>(0x80000096u);
inline constexpr int32_t kKodNumerInnegoNieustalonego = static_cast<int32_t>(0x80000097u);
// A document refused, nothing printed and no answer, because the printer registered its contents under its number with
// another issue date, without the host's answer: the same sale printed again on another day, or another one.
inline constexpr int32_t kKodInnaDataWystawienia = static_cast<int32_t>(0x80000098u);

// The number of the text of one of the codes above in printerconfig's string table (5000 + n).
unsigned numerTekstuKodu(int32_t code);
// The driver's built-in text of one of the codes above (code page 1250), said where the string table lacks the code's
// text; empty for another code.
const char* wbudowanyTekstKodu(int32_t code);

}  // namespace printerdriver
