/*
 * Operation steps of the universal driver, run on the operation thread. Each step sets the
 * operation title and status through the status proxy, passes the abort test in Begin and leaves
 * the device work to the CTransmisjaXml exchange, recording the outcome in result and finalCode.
 * Goods sending, price changes, removal and checks consume the pipeline queues. The goods and
 * sales imports instead push records read from the device onto locked queues that the COM thread
 * drains. The sales import then waits on SalesHandOver for the COM thread's answer and either
 * removes the sales from the device or cancels the hand-over.
 */
#include "registerserver/server/operationstepsuni.h"

#include "framework/engine/opcontext.h"
#include "framework/engine/statuscodes.h"
#include "framework/engine/ufstatus.h"
#include "platform/text/format.h"

using dob::status::kodStatusWykonywanie;
using dob::status::failedOrAborted;
using dob::status::rtcdAborted;
using dob::status::rtcdError;
using dob::status::rtcdWarning;

namespace {

constexpr int32_t kodOkZInformacja = 0x10000004;
constexpr int32_t kodBrakUsuwaniaSprzedazy = 0x1000018F;
// Pause before the sales step starts waiting for the host's fiscal document.
constexpr uint32_t kPrzerwaPrzedDokumentemMs = 1000;
constexpr const char* kZapisywanieDokumentu = "Zapisywanie dokumentu fiskalnego";
constexpr const char* kObrotZerowy = "Obr\xf3t towaru o kodzie PLU '%s' wynosi zero";

// Dereferenced unchecked; CreateExchange refuses to build an exchange without a status proxy.
CUfStatusBase& status() { return *getStatusProxy(); }

// Equality with a default-constructed CUfCurrency is the zero test for all four amounts.
bool allZero(const CObrotTowaru& obrot) {
  const CUfCurrency zero;
  return obrot.m_ilosc == zero && obrot.m_wartosc == zero && obrot.m_wartoscOpakowan == zero &&
         obrot.m_iloscOpakowan == zero;
}

}  // namespace

void SalesHandOver::Reset() {
  // Clearing both events keeps a signal left by an aborted import from releasing the next wait.
  readingEnded.reset();
  answered.reset();
  documentCreated = false;
  heard = false;
  handOverId.clear();
}

void SalesHandOver::Answer(bool created) {
  // documentCreated is stored before answered is set, so a thread woken by answered reads this
  // answer.
  documentCreated = created;
  answered.set();
}

void COperationStepsUni::ResetImports() {
  m_kolejkaImportu.Clear();
  // The filter returns to its defaults, so a later import does not reuse an earlier range.
  m_kolejkaImportu.filter = ImportFilter{};
  m_kolejkaSprzedazy.Clear();
  m_sprzedaz.Reset();
}

std::unique_ptr<dob::engine::OperationExchange> COperationStepsUni::CreateExchange(int32_t code,
                                                                                   int32_t specialFunctionNr) {
  CConfigUF* config = Configuration() ? Configuration()->ConfigUF() : nullptr;
  // Returns no exchange when the configuration or the status or progress proxy is missing; the
  // dialog proxy is passed as it is. m_konfiguracja is rebuilt for each operation, and the goods
  // records read later are built with it.
  if (config == nullptr || getStatusProxy() == nullptr || getProgressProxy() == nullptr) return nullptr;
  m_konfiguracja = std::make_unique<CKonfiguracjaUni>(*config);
  const dob::unicore::OperationContext context{*getStatusProxy(), *getProgressProxy(), getDialogProxy(),
                                               *m_konfiguracja};
  return std::make_unique<CTransmisjaOperacji>(std::make_unique<CTransmisjaXml>(code, specialFunctionNr, context));
}

CTransmisjaXml* COperationStepsUni::Transmisja() const {
  // Null both when there is no exchange and when the exchange is of another type.
  auto* exchange = dynamic_cast<CTransmisjaOperacji*>(Exchange());
  return exchange ? &exchange->Transmisja() : nullptr;
}

bool COperationStepsUni::naglowek(int32_t operationTitle, int32_t statusCode) {
  // Title 0 keeps the current title; the status is always set. False also when no XML exchange
  // exists.
  if (operationTitle != 0) status().KodOperacja(operationTitle);
  status().KodStatus(statusCode);
  return Begin() && Transmisja() != nullptr;
}

bool COperationStepsUni::TestujPolaczenie() {
  if (!naglowek(kodop::kTestowaniePolaczenia, kodStatusWykonywanie)) return false;
  const bool connected = Transmisja()->TestujPolaczenie();
  // A final status that the report reading already set stays.
  if (finalText.empty() && (result == 0 || result == rtcdError))
    finalCode = connected ? kodkoncowy::kPolaczenieOK : kodkoncowy::kBrakPolaczenia;
  return connected;
}

bool COperationStepsUni::OdczytajParam() {
  if (!naglowek(kodop::kDetekcjaPolaczenia, kodStatusWykonywanie)) return false;
  if (Transmisja()->OdczytajParametry()) {
    finalCode = kodkoncowy::kParametryOK;
    return true;
  }
  // A failed parameter read sets both the error result and its own final code.
  result = rtcdError;
  finalCode = kodkoncowy::kDetekcjaBlad;
  return false;
}

bool COperationStepsUni::Autokonfiguracja() {
  if (!naglowek(kodop::kAutokonfiguracja, kodStatusWykonywanie)) return false;
  if (AutokonfiguracjaSekwencja()) {
    finalCode = kodkoncowy::kAutokonfiguracjaOK;
    return true;
  }
  result = rtcdError;
  finalCode = kodkoncowy::kAutokonfiguracjaBlad;
  return false;
}

bool COperationStepsUni::FunkcjaSpecjalna() {
  // Title and status are left to the device program's own reports.
  if (!naglowek(0, 0)) return false;
  Transmisja()->FunkcjaSpecjalna();
  // A warning still counts as success.
  return result != rtcdError && result != rtcdAborted;
}

bool COperationStepsUni::konsumujTowary(int32_t operationTitle) {
  if (!naglowek(operationTitle, 0)) return false;
  ConsumerContext context{status(), *getProgressProxy(), *Transmisja(), result};
  m_kolejki.ConsumeQueue(context);
  // Success only when no consumer changed result from 0.
  return result == 0;
}

bool COperationStepsUni::PrzeslijTowary() { return konsumujTowary(kodop::kPrzesylanieTowarow); }
bool COperationStepsUni::ZmienTowary() { return konsumujTowary(kodop::kZmianaCen); }
bool COperationStepsUni::UsunTowary() { return konsumujTowary(kodop::kUsuwanieTowarow); }

bool COperationStepsUni::SprawdzTowary() {
  // sprPLUKodPLU sets only the title, sprPLUWszystko sets title and status 0, and any other value
  // only resets the status.
  const int32_t parameter = m_kolejki.checkParameter;
  if (parameter == sprPLUKodPLU) {
    status().KodOperacja(kodop::kSprawdzanieKodow);
  } else {
    if (parameter == sprPLUWszystko) status().KodOperacja(kodop::kSprawdzanieTowarow);
    status().KodStatus(0);
  }
  if (!Begin() || Transmisja() == nullptr) return false;
  ConsumerContext context{status(), *getProgressProxy(), *Transmisja(), result};
  m_kolejki.ConsumeCheck(context);
  return result == 0;
}

// ---- goods import and sales, the operation thread's side ----------------------------------------------------

bool COperationStepsUni::dalejPoRekordzie(const CTransmisjaXml& exchange, bool read) {
  const int32_t code = exchange.KodKonca();
  if (code == kKoniecListy) return false;
  // Trace: end code 0 with a record read continues; a read that failed sets rtcdError unless an
  // error or abort is already the result.
  if (code != 0 || !read) {
    if (!failedOrAborted(result)) result = rtcdError;
    return false;
  }
  // A record read with end code 0 still stops when the reader itself set rtcdError.
  return result != rtcdError;
}

bool COperationStepsUni::ImportujTowary() {
  CTransmisjaXml* exchange = Transmisja();
  if (exchange == nullptr) {
    result = rtcdError;
    return false;
  }
  const ImportFilter& filter = m_kolejkaImportu.filter;
  // The COM thread's filter must reach the exchange before the device reading starts.
  exchange->UstawWszystkiePLU(filter.all);
  exchange->UstawPLUOd(filter.from);
  exchange->UstawPLUDo(filter.to);
  exchange->UstawRodzaje(filter.kinds);
  if (!naglowek(kodop::kImportTowarow, 0)) return false;
  czytajTowary(*exchange);
  // Nothing queued without an error or abort: a warning, with the failure count raised to at least
  // one.
  if (!m_kolejkaImportu.WasQueued() && !failedOrAborted(result)) {
    if (status().IleNiepowodzen() == 0) status().Niepowodzenie(1);
    status().KodKoniec(rtcdWarning, kodkoncowy::kBrakTowarow);
  }
  return result == 0;
}

void COperationStepsUni::czytajTowary(CTransmisjaXml& exchange) {
  // Clears the previous end code, so dalejPoRekordzie sees only this reading's.
  exchange.WyzerujKodKonca();
  if (!exchange.OtworzTowary()) return;
  for (;;) {
    // The abort test before each record lets an abort stop the reading between records.
    if (!Begin()) return;
    CTowarUni towar(m_konfiguracja.get());
    const bool read = exchange.CzytajTowary(towar);
    if (read) m_kolejkaImportu.Push(towar);
    if (!dalejPoRekordzie(exchange, read)) return;
  }
}

bool COperationStepsUni::OdbierzSprzedaz() {
  if (!Begin()) return false;
  czytajSprzedaz();
  // Signalled whether or not the reading succeeded or read anything.
  m_sprzedaz.readingEnded.set();
  // Nothing to hand over, or a reading that failed: no document to wait for. What a read that handed nothing over
  // said of the register waits with its results until the host has heard it.
  CTransmisjaXml* exchange = Transmisja();
  if (!m_kolejkaSprzedazy.WasQueued() && exchange != nullptr && exchange->SlowaOdczytuCzekaja()) {
    // heard is read only after answered, and the words are marked heard only when the COM thread
    // passed them on. The step returns false either way.
    if (dob::os::waitFor(m_sprzedaz.answered, INFINITE) == WAIT_OBJECT_0 && m_sprzedaz.heard)
      exchange->SlowaOdczytuUslyszane();
    return false;
  }
  if (failedOrAborted(result) || !m_kolejkaSprzedazy.WasQueued()) return false;
  status().Operacja(std::string(kZapisywanieDokumentu));
  status().KodStatus(0);
  Czekaj(kPrzerwaPrzedDokumentemMs);
  // Any other outcome of the wait, or a document that was not created, cancels the hand-over.
  if (dob::os::waitFor(m_sprzedaz.answered, INFINITE) == WAIT_OBJECT_0 && m_sprzedaz.documentCreated)
    return UsunSprzedaz();
  return AnulujOdbiorSprzedazy();
}

void COperationStepsUni::czytajSprzedaz() {
  if (!naglowek(kodop::kOdbieranieSprzedazy, 0)) return;
  CTransmisjaXml& exchange = *Transmisja();
  exchange.WyzerujKodKonca();
  if (exchange.CzytajSprzedaz()) {
    // Written before OdbierzSprzedaz signals readingEnded, as SalesHandOver requires.
    m_sprzedaz.handOverId = exchange.IdOdbioru();
    for (;;) {
      CObrotTowaru obrot;
      const bool read = exchange.CzytajObrot(obrot);
      if (read) przekazObrot(obrot);
      if (!dalejPoRekordzie(exchange, read)) break;
    }
  }
  // No sales and no failure: a warning final status rather than an error.
  if (!failedOrAborted(result) && !m_kolejkaSprzedazy.WasQueued())
    status().KodKoniec(rtcdWarning, kodkoncowy::kBrakSprzedazy);
}

// A record whose amounts are all zero is reported and not handed over.
void COperationStepsUni::przekazObrot(const CObrotTowaru& obrot) {
  if (!allZero(obrot)) {
    m_kolejkaSprzedazy.Push(obrot);
    return;
  }
  status().Opis(dob::text::format(kObrotZerowy, obrot.m_idUF.c_str()), 0, 0, -1, 0);
  status().Typ(rtcdWarning);
  status().Niepowodzenie(1);
}

bool COperationStepsUni::UsunSprzedaz() {
  CConfigUF* config = Configuration() ? Configuration()->ConfigUF() : nullptr;
  if (config == nullptr || !config->CzyUsuwanieSprzedazy()) {
    // With removal switched off in the configuration, only the description code is reported, and
    // the exchange is not called.
    status().KodOpis(kodBrakUsuwaniaSprzedazy, 0, -1, 0);
    return false;
  }
  CTransmisjaXml* exchange = Transmisja();
  if (exchange == nullptr) return false;
  // Aborting is blocked while the device removes the sales and unblocked afterwards, on both
  // outcomes.
  status().ZablokujPrzerwanie(1);
  status().KodOperacja(kodop::kUsuwanieSprzedazy);
  status().KodStatus(0);
  exchange->PoOdbiorzeSprzedazy();
  if (result != rtcdError) {
    status().KodOperacja(kodop::kUsuwaniePodatkowVAT);
    status().KodStatus(0);
  }
  status().ZablokujPrzerwanie(0);
  return result != rtcdError;
}

// The host did not take the sales: the kept copy stays for the next sales import. The cancelled import is a
// failure, whatever the device program reported.
bool COperationStepsUni::AnulujOdbiorSprzedazy() {
  finalCode = kodkoncowy::kAnulowanoOdbiorSprzedazy;
  status().KodOperacja(kodop::kAnulowanieOdbioruSprzedazy);
  status().KodStatus(kodOkZInformacja);
  status().Typ(dob::status::rtcdInformation);
  if (CTransmisjaXml* exchange = Transmisja()) exchange->PoNieudanymOdbiorze();
  // An abort stays an abort; any other outcome becomes an error.
  if (result != rtcdAborted) result = rtcdError;
  return false;
}
