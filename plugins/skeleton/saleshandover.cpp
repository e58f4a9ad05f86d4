#include "plugins/skeleton/saleshandover.h"

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>

#include "devbase/datafiles.h"
#include "devbase/devbase.h"
#include "devbase/salesjournal.h"
#include "framework/schemas/readwords.h"
#include "framework/schemas/salesjournal.h"
#include "platform/os/clock.h"
#include "platform/os/faultpoint.h"
#include "platform/os/files.h"
#include "platform/os/linejournal.h"
#include "platform/text/fields.h"
#include "platform/text/format.h"

namespace dob::plugin {

const char* const kSalesClearedText = "Liczniki sprzeda\xbfy w kasie zosta\xb3y wyzerowane";
const char* const kSalesKeptText = "Liczniki sprzeda\xbfy nie zosta\xb3y wyzerowane - sprzeda\xbf pozostaje w kasie";
const char* const kSalesPartlyClearedText =
    "Nie wszystkie liczniki sprzeda\xbfy zosta\xb3y wyzerowane - przekazano tylko sprzeda\xbf z wyzerowanych "
    "licznik\xf3w, sprzeda\xbf %s pozostaje w kasie";
const char* const kSalesPartlyClearedByReportText =
    "Nie wszystkie liczniki sprzeda\xbfy zosta\xb3y wyzerowane - sprzeda\xbf %s z niewyzerowanych licznik\xf3w nie "
    "zosta\xb3" "a przekazana i pozostaje w kasie";
const char* const kSalesClearingUnknownText =
    "Nie mo\xbfna ustali\xe6, czy liczniki sprzeda\xbfy zosta\xb3y wyzerowane (brak po\xb3\xb9" "czenia z kas\xb9)";
const char* const kSalesHandedUncheckedText =
    ". Sprzeda\xbf zosta\xb3" "a przekazana: sprawd\x9f raportem w kasie, czy jej liczniki s\xb9 wyzerowane. Nast\xeapny "
    "odbi\xf3r nie przeka\xbf" "e ponownie sprzeda\xbfy, kt\xf3r\xb9 kasa mo\xbf" "e nadal mie\xe6, i wymieni j\xb9 w "
    "ostrze\xbf" "eniu";
const char* const kSalesClearedByReportText =
    "Liczniki sprzeda\xbfy %s kasa zeruje tylko w\xb3" "asnym raportem zeruj\xb9" "cym - wykonaj go przed nast\xeapnym "
    "odbiorem, bo nast\xeapny odbi\xf3r przeka\xbf" "e liczniki %s w ca\xb3o\x9c" "ci";
const char* const kSalesClearedSinceText =
    "Liczniki sprzeda\xbfy przekazanej przy poprzednim odbiorze bez potwierdzenia zerowania zosta\xb3y w kasie "
    "wyzerowane";
const char* const kSalesClearedNotWrittenText =
    "Kasa wyzerowa\xb3" "a liczniki odebranej sprzeda\xbfy, a plik z ni\xb9 nie zosta\xb3 zapisany - sprzeda\xbf "
    "trzeba wprowadzi\xe6 z raportu kasy";
const char* const kSalesKindsKeptText =
    "Sprzeda\xbf %s z niewyzerowanych licznik\xf3w nie zosta\xb3" "a przekazana i pozostaje w kasie";
const char* const kSalesKeptBackText =
    "Nie przekazano sprzeda\xbfy, kt\xf3r\xb9 kasa mo\xbf" "e nadal mie\xe6 z odbioru bez potwierdzenia zerowania "
    "licznik\xf3w: %s. Je\xbf" "eli kasa wyzerowa\xb3" "a wtedy liczniki, jest to nowa sprzeda\xbf i nale\xbfy j\xb9 "
    "wprowadzi\xe6 r\xea" "cznie";
const char* const kSalesMayRepeatText =
    "Sprzeda\xbf %s przekazana w ca\xb3o\x9c" "ci mo\xbf" "e powtarza\xe6 sprzeda\xbf przekazan\xb9 przy poprzednim "
    "odbiorze: %s. Je\xbf" "eli od tamtego odbioru nie wykonano w kasie raportu zeruj\xb9" "cego %s, nale\xbfy j\xb9 "
    "usun\xb9\xe6 z dokumentu";
const char* const kSalesUncheckedText =
    "%s - nie mo\xbfna sprawdzi\xe6, czy przekazana sprzeda\xbf nie powtarza sprzeda\xbfy przekazanej wcze\x9cniej: %s";
const char* const kLedgerMissingText =
    "Brak pliku obroty_przekazane.txt zapisanego przy poprzednim odbiorze sprzeda\xbfy w tym katalogu danych (plik "
    "usuni\xeato)";
const char* const kLedgerSetAsideText = "Plik obroty_przekazane.txt zosta\xb3 pomini\xeaty";
const char* const kSalesKeptBackStatusText =
    "Cz\xea\x9c\xe6 sprzeda\xbfy nie zosta\xb3" "a przekazana, bo kasa mo\xbf" "e j\xb9 nadal mie\xe6 z odbioru bez "
    "potwierdzenia zerowania - wymienia j\xb9 ostrze\xbf" "enie";
const char* const kSalesLeftAfterClearingText =
    "Nie wszystkie liczniki sprzeda\xbfy zosta\xb3y wyzerowane - w kasie pozostaje sprzeda\xbf %s: %s";
const char* const kSalesOutOfRangeText =
    "Sprzeda\xbf %s %s przekracza zakres kwot i nie mo\xbf" "e zosta\xe6 przekazana";
const char* const kSalesIncompleteText =
    "Odebrane dane o sprzeda\xbfy mog\xb9 by\xe6 niekompletne ze wzgl\xea" "du na przerwanie transmisji. "
    "Nale\xbfy wykona\xe6 ponownie odbi\xf3r danych o sprzeda\xbfy.";
// The clearing answers only whether it cleared: what it took in the moments before it cannot be told.
const char* const kBlindMomentText =
    "Kasa zeruje liczniki sprzeda\xbfy, nie podaj\xb9" "c, co wyzerowa\xb3" "a: sprzeda\xbf zarejestrowana w kasie "
    "mi\xea" "dzy %s a %s (od ostatniego odczytu licznik\xf3w do ich wyzerowania) mog\xb3" "a zosta\xe6 wyzerowana bez "
    "przekazania - sprawd\x9f paragony z tych minut na kopii paragon\xf3w kasy i wprowad\x9f brakuj\xb9" "ce";
// What the next run says of that moment when this one ends before its report: when the clearing came (or whether it
// went out) is not known, so the moment runs from the start of the read on, and the next read hands over whatever
// the register kept.
constexpr const char* kBlindMomentUnendedText =
    "Kasa zeruje liczniki sprzeda\xbfy, nie podaj\xb9" "c, co wyzerowa\xb3" "a, a odczyt zosta\xb3 przerwany, gdy "
    "mog\xb3" "a je zerowa\xe6: sprzeda\xbf zarejestrowana w kasie od %s (od pocz\xb9tku odczytu licznik\xf3w) "
    "mog\xb3" "a zosta\xe6 wyzerowana bez przekazania - sprawd\x9f paragony od tej godziny na kopii paragon\xf3w kasy "
    "i wprowad\x9f te, kt\xf3rych nie przeka\xbf" "e nast\xeapny odbi\xf3r sprzeda\xbfy";
constexpr const char* kSalesSinceReadUnknownText =
    "Sprzeda\xbf zarejestrowana w kasie po odczycie licznik\xf3w, a przed ich zerowaniem, nie zosta\xb3" "a "
    "przekazana, a kasa mog\xb3" "a j\xb9 wyzerowa\xe6: %s. Je\xbf" "eli kasa wyzerowa\xb3" "a liczniki, trzeba j\xb9 "
    "wprowadzi\xe6 r\xea" "cznie";
const char* const kLedgerFile = "obroty_przekazane.txt";
const char* const kLedgerSetAsideFile = "obroty_przekazane_pominiety.txt";
const char* const kLedgerTraceFile = "obroty_przekazane_byly.txt";

namespace {

const char* const kSalesHandedKeptText =
    "Sprzeda\xbf, kt\xf3rej liczniki nie zosta\xb3y wyzerowane, zosta\xb3" "a przekazana i pozostaje w kasie - "
    "nast\xeapny odbi\xf3r nie przeka\xbf" "e jej ponownie";
const char* const kLedgerDamaged = "Plik obroty_przekazane.txt jest uszkodzony i zosta\xb3 pomini\xeaty";
const char* const kLedgerForeign = "Plik obroty_przekazane.txt nale\xbfy do innej kasy (%s) i zosta\xb3 pomini\xeaty";
const char* const kLedgerKeptAside = " - jego tre\x9c\xe6 zostanie zachowana w pliku obroty_przekazane_pominiety.txt";
const char* const kListMore = "; ... (razem pozycji: %zu)";
const char* const kCarriedAfterReadText =
    "Przekazano tak\xbf" "e sprzeda\xbf, kt\xf3r\xb9 kasa zarejestrowa\xb3" "a po odczycie licznik\xf3w, a przed "
    "ich wyzerowaniem (pozycji: %u)";
const char* const kCarriedNotWrittenText =
    "%s. Sprzeda\xbf zarejestrowana w kasie po odczycie licznik\xf3w, a przed ich wyzerowaniem, nie zosta\xb3" "a "
    "zapisana w pliku wynik\xf3w: jest w pliku zerowanie_sprzedazy.txt i zostanie przekazana przy nast\xeapnym "
    "odbiorze sprzeda\xbfy";
// Version 1 wrote codes as they were (a tab or line break in one became a blank); version 2 escapes them and names
// the register on its second line.
const char* const kLedgerHeaderV1 = "obroty przekazane 1";
const char* const kLedgerHeader = "obroty przekazane 2";
const char* const kLedgerTraceText = "obroty przekazane byly 1\n";
const char* const kLedgerRegister = "kasa";
constexpr char kUnsettled = 'U';
constexpr char kByReport = 'R';
// Lines a warning names at the most; a ledger larger than this is not a ledger of this system.
constexpr size_t kNamedLines = 10;
constexpr std::uintmax_t kLedgerLimit = std::uintmax_t{64} << 20;

const char* kindName(char kind) { return kind == 'O' ? "opakowa\xf1" : "towar\xf3w"; }
const char* kindOfOne(char kind) { return kind == 'O' ? "opakowanie" : "towar"; }
const char* kindOfOneGenitive(char kind) { return kind == 'O' ? "opakowania" : "towaru"; }

uint64_t magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// Whether a counter `have` covers `need`: nothing needed, or the same sign and at least as much.
bool covers(int64_t have, int64_t need) {
  return need == 0 || ((have < 0) == (need < 0) && magnitude(have) >= magnitude(need));
}

SalesAmount amountOf(const CTowar& line) {
  return {line.GetIlosc().GetRaw(), line.GetWartosc().GetRaw()};
}

bool isZero(SalesAmount amount) { return amount.quantity == 0 && amount.value == 0; }

// The least 64-bit amount has no magnitude (its negation overflows): no counter holds it.
bool inRange(SalesAmount amount) { return amount.quantity != INT64_MIN && amount.value != INT64_MIN; }

std::optional<SalesAmount> sum(SalesAmount a, SalesAmount b) {
  SalesAmount total;
  if (__builtin_add_overflow(a.quantity, b.quantity, &total.quantity) ||
      __builtin_add_overflow(a.value, b.value, &total.value) || !inRange(total)) {
    return std::nullopt;
  }
  return total;
}

// `whole` less a `part` it covers (no overflow: the same signs, the part not larger).
SalesAmount minus(SalesAmount whole, SalesAmount part) {
  return {whole.quantity - part.quantity, whole.value - part.value};
}

void setLineAmount(CTowar& line, SalesAmount amount) {
  line.Ilosc() = CUfCurrency::FromRaw(amount.quantity);
  line.Wartosc() = CUfCurrency::FromRaw(amount.value);
}

CTowar lineOf(const SalesKey& key, SalesAmount amount) {
  CTowar line;
  line.Ty() = key.kind;
  line.IdUF() = key.id;
  setLineAmount(line, amount);
  return line;
}

// A failure as the first sentence of a status: blanks and full stops at its end give way to the sentence's end.
std::string sentence(std::string failure) {
  while (!failure.empty() && (failure.back() == ' ' || failure.back() == '\t' || failure.back() == '.')) {
    failure.pop_back();
  }
  return failure;
}

std::string withFailure(const std::string& failure, const std::string& text) {
  const std::string first = sentence(failure);
  return first.empty() ? text : first + ". " + text;
}

void setStatus(const char* type, const std::string& text) {
  if (raport != nullptr) raport->UstawStatus(type, text.c_str());
}

void inform(const char* type, const std::string& text) {
  if (raport != nullptr && !text.empty()) raport->DodajKomunikat(type, text.c_str(), 0, false);
}

// "towarów", "opakowań", "towarów i opakowań".
std::string kindList(const std::set<char>& kinds) {
  std::string list;
  for (char kind : {'T', 'O'}) {
    if (kinds.count(kind) != 0) list += (list.empty() ? "" : " i ") + std::string(kindName(kind));
  }
  return list;
}

// "towar 2: ilość 2, wartość 7.98; opakowanie 5: ..." for at most kNamedLines lines, then their count.
std::string lineList(const std::vector<std::pair<SalesKey, SalesAmount>>& lines) {
  std::string list;
  for (size_t i = 0; i < lines.size() && i < kNamedLines; ++i) {
    const auto& [key, amount] = lines[i];
    list += (i == 0 ? "" : "; ") + std::string(kindOfOne(key.kind)) + " " + key.id + ": ilo\x9c\xe6 " +
            CUfCurrency::FromRaw(amount.quantity).GetString(-1) + ", warto\x9c\xe6 " +
            CUfCurrency::FromRaw(amount.value).GetString(-1);
  }
  if (lines.size() > kNamedLines) list += dob::text::format(kListMore, lines.size());
  return list;
}


// Ledger fields are written as the sales journal writes its codes.
using dob::schemas::sales::escapedCode;
using dob::schemas::sales::unescapedCode;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Counters

SalesKey salesKeyOf(const CTowar& line) {
  const SalesAmount amount = amountOf(line);
  return {line.Ty(), line.IdUF(), amount.quantity < 0 || amount.value < 0};
}

SalesCounters::SalesCounters(const std::vector<CTowar>& lines) {
  for (const CTowar& line : lines) add(line);
}

void SalesCounters::add(const CTowar& line) { add(salesKeyOf(line), amountOf(line)); }

bool SalesCounters::add(const SalesKey& key, SalesAmount amount) {
  SalesAmount& counter = m_entries[key];
  const std::optional<SalesAmount> total = inRange(amount) ? sum(counter, amount) : std::nullopt;
  if (!total) {
    m_overflowed = true;
    return false;
  }
  counter = *total;
  return true;
}

bool SalesCounters::holds(const SalesKey& key, SalesAmount amount) const {
  const auto found = m_entries.find(key);
  if (found == m_entries.end()) return isZero(amount);
  return covers(found->second.quantity, amount.quantity) && covers(found->second.value, amount.value);
}

bool SalesCounters::holdsKind(char kind) const {
  for (const auto& [key, amount] : m_entries) {
    if (key.kind == kind && !isZero(amount)) return true;
  }
  return false;
}

std::optional<std::vector<CTowar>> askAgain(const std::function<int(std::vector<CTowar>&)>& readCounters,
                                            const std::function<int()>& reopen) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1 && !reopen) return std::nullopt;
    ClearError("");
    if (attempt == 1 && (reopen() != 0 || GetErrorNum() != 0)) return std::nullopt;
    std::vector<CTowar> counters;
    if (readCounters(counters) == 0 && GetErrorNum() == 0) return counters;
  }
  return std::nullopt;
}

namespace {

// The earlier read's journal settled with the counters; what they hold exactly as that read left it pending (kept, or
// cleared and sold again as much since: the counters cannot tell) is named, as the ledger's kept-back sales are.
int settleJournal(const std::vector<CTowar>& counters) {
  const int status = salesJournal->settle(counters);
  const std::vector<CTowar>& undecided = salesJournal->undecided();
  if (!undecided.empty() && raport != nullptr) {
    const std::string text = dob::text::format(kSalesKeptBackText, salesLineList(undecided).c_str());
    raport->DodajKomunikat("W", text.c_str(), 0, false);
  }
  return status;
}

}  // namespace

int settleEarlierRead(const std::vector<CTowar>& counters) {
  if (salesJournal == nullptr || !salesJournal->unsettled()) return 0;
  return settleJournal(counters);
}

int settleEarlierRead(const std::function<int(std::vector<CTowar>&)>& readCounters) {
  if (salesJournal == nullptr || !salesJournal->unsettled()) return 0;
  std::vector<CTowar> counters;
  if (const int status = readCounters(counters)) return status;
  if (GetErrorNum() != 0) return GetErrorNum();
  return settleJournal(counters);
}

namespace {

// Whether a counter grew from `was` to `now`: more of its own sign (a counter the register cleared since, with less
// than was read, did not).
bool grewSince(SalesAmount was, SalesAmount now, const SalesKey& key) {
  const SalesAmount grown{now.quantity - was.quantity, now.value - was.value};
  const bool sameSign =
      key.negative ? grown.quantity <= 0 && grown.value <= 0 : grown.quantity >= 0 && grown.value >= 0;
  return !isZero(grown) && sameSign;
}

}  // namespace

std::vector<CTowar> salesSinceRead(const std::vector<CTowar>& read, const std::vector<CTowar>& after) {
  const SalesCounters before(read);
  const SalesCounters now(after);
  std::vector<CTowar> more;
  for (const auto& [key, amount] : now.entries()) {
    const auto found = before.entries().find(key);
    const SalesAmount was = found == before.entries().end() ? SalesAmount{} : found->second;
    if (!grewSince(was, amount, key)) continue;
    more.push_back(lineOf(key, {amount.quantity - was.quantity, amount.value - was.value}));
  }
  return more;
}

int handOverSalesSinceRead(const std::vector<CTowar>& more) {
  if (more.empty()) return GetErrorNum();
  if (CProgKomXml::AppendTurnover(more) != 0) {
    setStatus("E", dob::text::format(kCarriedNotWrittenText, GetErrorMsg()));
    return GetErrorNum();
  }
  inform("I", dob::text::format(kCarriedAfterReadText, static_cast<unsigned>(more.size())));
  return GetErrorNum();
}

std::string salesLineList(const std::vector<CTowar>& lines) {
  std::vector<std::pair<SalesKey, SalesAmount>> list;
  for (const CTowar& line : lines) list.push_back({salesKeyOf(line), amountOf(line)});
  return lineList(list);
}

namespace {

// The time of day to the millisecond, "12:34:56.789", for the report.
std::string timeOfDay(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  const auto millisecond =
      std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() % 1000;
  std::tm parts{};
  char text[16] = "";
  if (::localtime_r(&seconds, &parts) != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", &parts);
  return dob::text::format("%s.%03d", text, static_cast<int>(millisecond < 0 ? millisecond + 1000 : millisecond));
}

}  // namespace

int SalesSinceReadCheck::check(SalesHandover& handover, const std::vector<CTowar>& read,
                               const std::function<int(std::vector<CTowar>&)>& readCounters,
                               AfterJournal afterJournal) {
  expect(read);
  for (int reading = 1;; ++reading) {
    const auto started = std::chrono::system_clock::now();
    std::vector<CTowar> counters;
    const bool answered = readCounters(counters) == 0 && GetErrorNum() == 0;
    m_answeredAt = dob::os::processClock().now();
    dob::os::faultPoint("plugin:counters-checked");
    if (!answered) {
      ClearError("");  // the counters as last read stand
      return 0;
    }
    handover.countersReadFrom(started);
    m_now = std::move(counters);
    m_nowCounters = SalesCounters(m_now);
    std::vector<SalesKey> keys;
    for (const auto& [key, amount] : m_nowCounters.entries()) keys.push_back(key);
    bool wrote = false;
    if (const int error = journalGrowth(keys, &wrote)) return error;
    if (!wrote || afterJournal == AfterJournal::clear || reading == kChecks) return 0;
  }
}

void SalesSinceReadCheck::expect(const std::vector<CTowar>& read) {
  m_read = read;
  m_readCounters = SalesCounters(read);
  m_now.clear();
  m_nowCounters = SalesCounters();
  m_journaled.clear();
}

int SalesSinceReadCheck::counted(const CTowar& line) {
  m_now.push_back(line);
  m_nowCounters.add(line);
  return journalGrowth({salesKeyOf(line)}, nullptr);
}

int SalesSinceReadCheck::journalGrowth(const std::vector<SalesKey>& keys, bool* wrote) {
  // What grew since the read and is not journaled as it stands, as the counters stand.
  std::vector<CTowar> unwritten;
  for (const SalesKey& key : keys) {
    const auto now = m_nowCounters.entries().find(key);
    if (now == m_nowCounters.entries().end()) continue;
    const auto was = m_readCounters.entries().find(key);
    if (!grewSince(was == m_readCounters.entries().end() ? SalesAmount{} : was->second, now->second, key)) continue;
    const auto journaled = m_journaled.find(key);
    if (journaled != m_journaled.end() && journaled->second == now->second) continue;
    unwritten.push_back(lineOf(key, now->second));
  }
  if (unwritten.empty()) return 0;
  // On the disk, under one sync, before the clearing may take them.
  if (salesJournal != nullptr && salesJournal->clearing({}, unwritten) != 0) return GetErrorNum();
  for (const CTowar& line : unwritten) m_journaled[salesKeyOf(line)] = amountOf(line);
  if (wrote != nullptr) *wrote = true;
  return 0;
}

int SalesSinceReadCheck::handOver(const ClearingStep& step) {
  if (!step.cleared && !step.lost) return GetErrorNum();  // refused: every sale stays in the register
  const SalesCounters before(m_now);
  const std::optional<SalesCounters> after =
      step.after ? std::optional<SalesCounters>(*step.after) : std::nullopt;
  std::vector<CTowar> taken;
  std::vector<CTowar> unknown;
  const std::vector<CTowar> grown = salesSinceRead(m_read, m_now);
  for (const CTowar& line : grown) {
    const SalesKey key = salesKeyOf(line);
    if (step.cleared || (after && !after->holds(key, before.entries().at(key)))) {
      taken.push_back(line);
    } else if (!after) {
      unknown.push_back(line);
    }
  }
  if (!unknown.empty() && raport != nullptr) {
    const std::string text = dob::text::format(kSalesSinceReadUnknownText, salesLineList(unknown).c_str());
    raport->DodajKomunikat("W", text.c_str(), 0, false);
  }
  return handOverSalesSinceRead(taken);
}

// ---------------------------------------------------------------------------------------------
// The hand-over

SalesHandover::SalesHandover(Purpose purpose, std::filesystem::path folder)
    : m_purpose(purpose), m_folder(std::move(folder)), m_countersReadFrom(std::chrono::system_clock::now()) {}

std::filesystem::path SalesHandover::dataFolder() const {
  return m_folder.empty() ? std::filesystem::path(".") : m_folder;
}

std::filesystem::path SalesHandover::ledgerPath() const { return dataFolder() / kLedgerFile; }

void SalesHandover::clearedOnlyByReport(char kind, std::string note) { m_reportKinds[kind] = std::move(note); }

bool SalesHandover::reportKind(char kind) const { return m_reportKinds.count(kind) != 0; }

void SalesHandover::add(const CTowar& line) { m_lines.push_back(line); }

int SalesHandover::refuseOutOfRange(const SalesKey& key) {
  m_handed.clear();
  SetError(dob::text::format(kSalesOutOfRangeText, kindOfOneGenitive(key.kind), key.id.c_str()));
  if (m_clearedByReading) {
    setStatus("E", withFailure(GetErrorMsg(), kSalesClearedNotWrittenText));
    return GetErrorNum();
  }
  return failed();
}

// Kind by kind: a kind where every line the ledger holds is held at least by the register may not have been
// cleared; one where some counter fell below the ledger was cleared.
void SalesHandover::compareWithLedger() {
  SalesCounters now;
  for (const Handed& handed : m_handed) now.add(handed.line);
  for (const auto& [key, entry] : m_ledger) {
    if (!now.holds(key, entry.amount)) m_clearedKinds.insert(key.kind);
  }
  for (const auto& [key, entry] : m_ledger) {
    if (m_clearedKinds.count(key.kind) == 0) m_heldKinds.insert(key.kind);
  }
}

bool SalesHandover::mayHoldLedger(const SalesKey& key) const {
  return m_heldKinds.count(key.kind) != 0 && m_ledger.count(key) != 0;
}

// Records an earlier read saw the register clear one by one before it ended without its report (the sales clearing
// journal hands them over with this read) left the register: what the ledger held of them is settled. The register
// may have cleared them and kept the rest of their kind, so they tell nothing of the kind.
void SalesHandover::forgetWhatAnEarlierReadCleared() {
  if (salesJournal == nullptr || !salesJournal->reads()) return;
  for (const auto& [kind, code] : salesJournal->clearedCodes()) {
    for (const bool negative : {false, true}) m_ledgerForgot += m_ledger.erase(SalesKey{kind, code, negative});
  }
}

void SalesHandover::journalWhatTheHostHolds() {
  loadLedger();
  forgetWhatAnEarlierReadCleared();
  std::vector<CTowar> parts;
  for (const auto& [key, entry] : m_ledger) {
    if (entry.reason == kUnsettled) parts.push_back(lineOf(key, entry.amount));
  }
  if (salesJournal != nullptr) salesJournal->handedOverBefore(parts);
}

int SalesHandover::writeResults() {
  loadLedger();
  forgetWhatAnEarlierReadCleared();
  // One hand-over per line of the register, in the order read; lines of one code are summed.
  std::map<SalesKey, size_t> index;
  for (const CTowar& line : m_lines) {
    const SalesKey key = salesKeyOf(line);
    if (!inRange(amountOf(line))) return refuseOutOfRange(key);
    const auto [at, fresh] = index.emplace(key, m_handed.size());
    if (fresh) {
      m_handed.push_back({line, {}, {}});
      continue;
    }
    CTowar& total = m_handed[at->second].line;
    const std::optional<SalesAmount> summed = sum(amountOf(total), amountOf(line));
    if (!summed) return refuseOutOfRange(key);
    setLineAmount(total, *summed);
  }
  compareWithLedger();
  bool unsettledCleared = false;
  for (const auto& [key, entry] : m_ledger) {
    unsettledCleared = unsettledCleared || (m_clearedKinds.count(key.kind) != 0 && entry.reason == kUnsettled);
  }
  // What an unsettled clearing left in the ledger, while the register may still hold it, is kept back; the sales
  // clearing journal counts what the register clears less it, as the result file does.
  std::vector<CTowar> keptBackParts;
  for (Handed& handed : m_handed) {
    const SalesKey key = salesKeyOf(handed.line);
    if (mayHoldLedger(key) && m_ledger[key].reason == kUnsettled) handed.keptBack = m_ledger[key].amount;
    handed.amount = minus(amountOf(handed.line), handed.keptBack);
    if (!isZero(handed.keptBack)) keptBackParts.push_back(lineOf(key, handed.keptBack));
    if (isZero(handed.amount)) continue;
    CTowar line = handed.line;
    setLineAmount(line, handed.amount);
    progKom->DodajObrot(line);
  }
  if (salesJournal != nullptr) salesJournal->handedOverBefore(keptBackParts);
  if (unsettledCleared) inform("I", kSalesClearedSinceText);
  const int closed = m_closeResults ? m_closeResults() : progKom->Close();
  if (closed != 0 || GetErrorNum() != 0) {
    if (!m_clearedByReading || m_lines.empty()) return failed();
    setStatus("E", withFailure(GetErrorMsg(), kSalesClearedNotWrittenText));
    return GetErrorNum();
  }
  m_resultsWritten = true;
  return recordBlindMoment();
}

// A read whose clearing tells nothing of what it takes leaves, on the disk before anything is cleared, what the next
// run says of the moment should this one end before its report (killed, a power cut): the report's line needs the
// clearing's answer, which such an end never brings. The driver deletes it once it has a whole report of the run.
int SalesHandover::recordBlindMoment() {
  if (!m_clearingTellsNothing || m_purpose != Purpose::read) return 0;
  namespace words = dob::schemas::readwords;
  const words::Moment moment{dob::os::localTimeText(std::time(nullptr)),
                             {{"I", dob::text::format(kBlindMomentUnendedText, timeOfDay(m_countersReadFrom).c_str())}}};
  std::error_code error;
  if (dob::os::rewriteLineJournal(dataFolder() / words::kMomentFile, words::momentLines(moment), error)) return 0;
  m_resultsWritten = false;
  SetError(4, words::kMomentFile);
  return failed();
}

void SalesHandover::setOutcome(std::string_view kinds, Outcome outcome, std::optional<std::string> failure) {
  if (outcome != Outcome::cleared && m_failure.empty()) m_failure = failure ? *failure : GetErrorMsg();
  if (outcome == Outcome::cleared || outcome == Outcome::lost) m_clearingAnsweredAt = std::chrono::system_clock::now();
  for (char kind : kinds) m_outcomes.emplace(kind, outcome);
}

void SalesHandover::cleared(std::string_view kinds) { setOutcome(kinds, Outcome::cleared, std::nullopt); }

void SalesHandover::refused(std::string_view kinds, std::optional<std::string> failure) {
  setOutcome(kinds, Outcome::refused, std::move(failure));
}

void SalesHandover::lost(std::string_view kinds, std::optional<std::string> failure) {
  setOutcome(kinds, Outcome::lost, std::move(failure));
}

void SalesHandover::clearedLine(char kind, const std::string& id) { m_lineOutcomes[{kind, id}] = Outcome::cleared; }

void SalesHandover::keptLine(char kind, const std::string& id) { m_lineOutcomes[{kind, id}] = Outcome::refused; }

bool SalesHandover::clearingLost() const {
  for (const auto& [kind, outcome] : m_outcomes) {
    if (outcome == Outcome::lost) return true;
  }
  return false;
}

void SalesHandover::recheck(const std::vector<CTowar>& counters) {
  SalesCounters read(counters);
  if (!read.overflowed()) m_recheck = std::move(read);
}

SalesHandover::Outcome SalesHandover::outcomeOf(char kind) const {
  const auto found = m_outcomes.find(kind);
  return found == m_outcomes.end() ? Outcome::none : found->second;
}

SalesHandover::Fate SalesHandover::fateOf(const Handed& handed) const {
  const char kind = handed.line.Ty();
  if (reportKind(kind)) return Fate::byReport;
  const auto lineOutcome = m_lineOutcomes.find({kind, handed.line.IdUF()});
  if (lineOutcome != m_lineOutcomes.end()) return lineOutcome->second == Outcome::cleared ? Fate::cleared : Fate::kept;
  // Counters read after the step: a line they still hold whole stayed in the register.
  const bool stayed = m_recheck && m_recheck->holds(salesKeyOf(handed.line), amountOf(handed.line));
  switch (outcomeOf(kind)) {
    case Outcome::cleared:
      return stayed ? Fate::kept : Fate::cleared;
    case Outcome::lost:
      if (!m_recheck) return Fate::unsettled;
      return stayed ? Fate::kept : Fate::cleared;
    default:
      return Fate::kept;
  }
}

int SalesHandover::failed(std::optional<std::string> failure) {
  setStatus("E", withFailure(failure ? *failure : GetErrorMsg(), kSalesKeptText));
  return GetErrorNum();
}

// The warnings of lines handed over (or kept back) while the register may still hold what an earlier read handed.
void SalesHandover::warnOfRepeats(const std::vector<Fate>& fates) {
  std::vector<std::pair<SalesKey, SalesAmount>> keptBack;
  std::map<char, std::vector<std::pair<SalesKey, SalesAmount>>> mayRepeat;
  std::vector<std::pair<SalesKey, SalesAmount>> unchecked;
  for (size_t i = 0; i < m_handed.size(); ++i) {
    const Handed& handed = m_handed[i];
    if (fates[i] == Fate::kept) continue;
    const SalesKey key = salesKeyOf(handed.line);
    if (!isZero(handed.keptBack)) keptBack.push_back({key, handed.keptBack});
    if (isZero(handed.amount)) continue;
    if (mayHoldLedger(key) && m_ledger.at(key).reason == kByReport) {
      mayRepeat[key.kind].push_back({key, m_ledger.at(key).amount});
    } else if (m_ledgerState == LedgerState::setAside ||
               (m_ledgerState == LedgerState::absent && m_ledgerGone && reportKind(key.kind))) {
      unchecked.push_back({key, handed.amount});
    }
  }
  if (!keptBack.empty()) inform("W", dob::text::format(kSalesKeptBackText, lineList(keptBack).c_str()));
  for (const auto& [kind, lines] : mayRepeat) {
    inform("W", dob::text::format(kSalesMayRepeatText, kindName(kind), lineList(lines).c_str(), kindName(kind)));
  }
  if (!unchecked.empty()) {
    const char* why = m_ledgerState == LedgerState::absent ? kLedgerMissingText : kLedgerSetAsideText;
    inform("W", dob::text::format(kSalesUncheckedText, why, lineList(unchecked).c_str()));
  }
}

int SalesHandover::finish() {
  const int status = m_purpose == Purpose::clearOnly ? finishClearing() : finishRead();
  nameBlindMoment();
  return status;
}

// A read whose clearing went out (the register cleared, or its answer was lost) names the moment in which the
// clearing took what no read saw, once, after everything that sets the status.
void SalesHandover::nameBlindMoment() const {
  if (!m_clearingTellsNothing || m_purpose != Purpose::read || !m_resultsWritten || !m_clearingAnsweredAt) return;
  inform("I", dob::text::format(kBlindMomentText, timeOfDay(m_countersReadFrom).c_str(),
                                timeOfDay(*m_clearingAnsweredAt).c_str()));
}

int SalesHandover::finishRead() {
  if (!m_resultsWritten) return failed();
  std::vector<Fate> fates;
  std::set<char> keptKinds;
  bool anyUnsettled = false;
  bool anyByReport = false;
  bool anyHanded = false;
  bool anyKeptBack = false;
  for (const Handed& handed : m_handed) {
    const Fate fate = fateOf(handed);
    fates.push_back(fate);
    if (fate != Fate::kept && !isZero(handed.keptBack)) anyKeptBack = true;
    if (isZero(handed.amount)) continue;
    if (fate == Fate::kept) {
      keptKinds.insert(handed.line.Ty());
    } else {
      anyHanded = true;
      anyUnsettled = anyUnsettled || fate == Fate::unsettled;
      anyByReport = anyByReport || fate == Fate::byReport;
    }
  }
  // Counters read again after a lost step that still hold sales of it: those stay in the register (a read cleared
  // in one pass that broke off leaves the lines it did not reach).
  if (m_recheck) {
    for (const auto& [kind, outcome] : m_outcomes) {
      if (outcome == Outcome::lost && !reportKind(kind) && m_recheck->holdsKind(kind)) keptKinds.insert(kind);
    }
  }
  warnOfRepeats(fates);
  // The ledger: what the register may still hold of what the host has now.
  Ledger ledger;
  for (size_t i = 0; i < m_handed.size(); ++i) {
    const SalesKey key = salesKeyOf(m_handed[i].line);
    if (fates[i] == Fate::kept && mayHoldLedger(key)) {
      ledger[key] = m_ledger.at(key);
    } else if ((fates[i] == Fate::unsettled || fates[i] == Fate::byReport) && !isZero(amountOf(m_handed[i].line))) {
      // A line of nothing is nothing the register may still hold (and no entry the ledger keeps).
      ledger[key] = {amountOf(m_handed[i].line), fates[i] == Fate::byReport ? kByReport : kUnsettled};
    }
  }
  const std::string keptBackNote = anyKeptBack ? kSalesKeptBackStatusText : "";
  if (!anyHanded && !anyKeptBack) {
    saveLedger(ledger);
    // Every line stayed in the register: nothing is handed over.
    if (!keptKinds.empty()) return failed(m_failure);
    // Nothing new was there to hand over: the status tells what the clearing did.
    return clearingStatus(clearingVerdict(), false);
  }
  if (!keptKinds.empty()) {
    // Only what left the register is handed over: the lines it kept go out of the result file again.
    std::vector<CTowar> handedLines;
    for (size_t i = 0; i < m_handed.size(); ++i) {
      if (fates[i] == Fate::kept || isZero(m_handed[i].amount)) continue;
      CTowar line = m_handed[i].line;
      setLineAmount(line, m_handed[i].amount);
      handedLines.push_back(line);
    }
    if (!rewriteResults(handedLines)) {
      // The kept lines stay in the result file: they are remembered, so the next read does not hand them again.
      const std::string failure = GetErrorMsg();
      for (size_t i = 0; i < m_handed.size(); ++i) {
        if (fates[i] == Fate::kept && !isZero(m_handed[i].amount)) {
          ledger[salesKeyOf(m_handed[i].line)] = {amountOf(m_handed[i].line), kUnsettled};
        }
      }
      saveLedger(ledger);
      setStatus("W", withFailure(failure, kSalesHandedKeptText));
      return GetErrorNum();
    }
  }
  saveLedger(ledger);
  for (const auto& [kind, note] : m_reportKinds) {
    bool handedOfKind = false;
    for (size_t i = 0; i < m_handed.size(); ++i) {
      handedOfKind = handedOfKind || (m_handed[i].line.Ty() == kind && !isZero(m_handed[i].amount));
    }
    if (handedOfKind) inform("I", note);
  }
  const auto withKeptBack = [&keptBackNote](std::string text) {
    return keptBackNote.empty() ? text : text + ". " + keptBackNote;
  };
  // Sales of report-cleared kinds went over from counters nobody cleared: every status says so.
  const std::string byReport = anyByReport ? byReportSentences() : std::string();
  if (anyUnsettled) {
    std::string text = std::string(kSalesClearingUnknownText) + kSalesHandedUncheckedText;
    if (!keptKinds.empty()) text += ". " + dob::text::format(kSalesKindsKeptText, kindList(keptKinds).c_str());
    setStatus("W", withFailure(m_failure, withKeptBack(text + byReport)));
  } else if (!keptKinds.empty()) {
    // Sales stay in the register (it refused to clear a kind, or the clearing broke off before the rest): a
    // warning, whatever stopped the clearing, so that the driver tells the host that the register kept sales.
    const char* partly = anyByReport ? kSalesPartlyClearedByReportText : kSalesPartlyClearedText;
    setStatus("W", withFailure(m_failure,
                               withKeptBack(dob::text::format(partly, kindList(keptKinds).c_str()) + byReport)));
  } else if (anyByReport) {
    setStatus("I", withKeptBack(kSalesClearedText + byReport));
  } else {
    setStatus(keptBackNote.empty() ? "OK" : "I", withKeptBack(kSalesClearedText));
  }
  return GetErrorNum();
}

SalesHandover::Verdict SalesHandover::clearingVerdict() const {
  Verdict verdict;
  for (const auto& [kind, outcome] : m_outcomes) {
    if (reportKind(kind)) continue;
    const bool left = m_recheck && m_recheck->holdsKind(kind);
    if (outcome == Outcome::cleared) {
      (left ? verdict.partlyKinds : verdict.clearedKinds).insert(kind);
    } else if (outcome == Outcome::lost && m_recheck && !left) {
      verdict.clearedKinds.insert(kind);
    } else if (outcome == Outcome::lost && !m_recheck) {
      verdict.unsettled = true;
    } else {
      verdict.kept = true;
    }
  }
  verdict.kept = verdict.kept || m_outcomes.empty();
  return verdict;
}

int SalesHandover::clearingStatus(const Verdict& verdict, bool reportNotes, const std::string& addition) {
  if (verdict.unsettled) {
    setStatus("W", withFailure(m_failure, kSalesClearingUnknownText));
  } else if (verdict.kept) {
    setStatus("E", withFailure(m_failure, kSalesKeptText));
  } else if (!verdict.partlyKinds.empty()) {
    std::vector<std::pair<SalesKey, SalesAmount>> left;
    for (const auto& [key, amount] : m_recheck->entries()) {
      if (verdict.partlyKinds.count(key.kind) != 0 && !isZero(amount)) left.push_back({key, amount});
    }
    setStatus("W", dob::text::format(kSalesLeftAfterClearingText, kindList(verdict.partlyKinds).c_str(),
                                     lineList(left).c_str()));
  } else if (reportNotes && !m_reportKinds.empty()) {
    for (const auto& [kind, note] : m_reportKinds) inform("I", note);
    setStatus("I", kSalesClearedText + byReportSentences());
  } else {
    setStatus(addition.empty() ? "OK" : "I", addition.empty() ? kSalesClearedText
                                                              : std::string(kSalesClearedText) + ". " + addition);
  }
  return GetErrorNum();
}

// ". Liczniki sprzedaży opakowań kasa zeruje tylko własnym raportem ..." for every report-cleared kind.
std::string SalesHandover::byReportSentences() const {
  std::string text;
  for (const auto& [kind, note] : m_reportKinds) {
    text += ". " + dob::text::format(kSalesClearedByReportText, kindName(kind), kindName(kind));
  }
  return text;
}

// A clearing alone: nothing is handed over; the status says whether the counters are cleared.
int SalesHandover::finishClearing() {
  loadLedger();
  const Verdict verdict = clearingVerdict();
  // What the ledger held of a cleared kind is gone from the register; of a kind cleared in part, what the register
  // still holds may be there still.
  Ledger ledger;
  for (const auto& [key, entry] : m_ledger) {
    if (verdict.clearedKinds.count(key.kind) != 0) continue;
    if (verdict.partlyKinds.count(key.kind) != 0 && !m_recheck->holds(key, entry.amount)) continue;
    ledger[key] = entry;
  }
  if (m_ledgerState != LedgerState::absent) saveLedger(ledger);
  return clearingStatus(verdict, true);
}

// ---------------------------------------------------------------------------------------------
// The ledger file and the result file written again

std::string SalesHandover::ledgerIdentity() const {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(dataFolder(), error).lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  const std::string model = sterUni != nullptr ? sterUni->GetIdModelu() : std::string();
  return std::string(kLedgerRegister) + "\t" + escapedCode(model) + "\t" + escapedCode(folder.filename().string()) + "\t" +
         escapedCode(m_registerIdentity);
}

void SalesHandover::setLedgerAside(const std::string& why) {
  m_ledger.clear();
  m_ledgerState = LedgerState::setAside;
  inform("W", why + kLedgerKeptAside);
}

void SalesHandover::loadLedger() {
  if (m_ledgerLoaded) return;  // once a hand-over: what it says is said once
  m_ledgerLoaded = true;
  m_ledger.clear();
  m_ledgerState = LedgerState::absent;
  m_ledgerVersion = 0;
  const std::filesystem::path path = ledgerPath();
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (!std::filesystem::exists(status)) {
    // None: nothing was handed over that the register may hold - unless its trace says an earlier read made one.
    m_ledgerGone = std::filesystem::exists(std::filesystem::symlink_status(dataFolder() / kLedgerTraceFile, error));
    return;
  }
  leaveLedgerTrace();
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!std::filesystem::is_regular_file(status) || error || size > kLedgerLimit) return setLedgerAside(kLedgerDamaged);
  const std::optional<std::string> text = dob::os::readWholeFile(path, error);
  if (!text) return setLedgerAside(std::string(err2msg(5)) + " " + kLedgerFile);
  // header, [register,] then per line: reason, kind, sign, quantity, value, code; tab-separated.
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text->size();) {
    const size_t end = text->find('\n', start);
    if (end == std::string::npos) return setLedgerAside(kLedgerDamaged);  // a last line without its end
    lines.push_back(std::string_view(*text).substr(start, end - start));
    start = end + 1;
  }
  size_t first = 1;
  if (!lines.empty() && lines[0] == kLedgerHeader) {
    m_ledgerVersion = 2;
    const std::vector<std::string_view> identity =
        lines.size() < 2 ? std::vector<std::string_view>{} : dob::text::splitAt(lines[1], '\t');
    if (identity.size() != 4 || identity[0] != kLedgerRegister) return setLedgerAside(kLedgerDamaged);
    if (lines[1] != ledgerIdentity()) {
      std::string whose;
      for (size_t field = 1; field < identity.size(); ++field) {
        const std::optional<std::string> part = unescapedCode(identity[field]);
        if (part && !part->empty()) whose += (whose.empty() ? "" : ", ") + *part;
      }
      return setLedgerAside(dob::text::format(kLedgerForeign, whose.c_str()));
    }
    first = 2;
  } else if (!lines.empty() && lines[0] == kLedgerHeaderV1) {
    m_ledgerVersion = 1;
  } else {
    return setLedgerAside(kLedgerDamaged);
  }
  Ledger ledger;
  for (size_t at = first; at < lines.size(); ++at) {
    const std::vector<std::string_view> fields = dob::text::splitAt(lines[at], '\t');
    if (fields.size() != 6) return setLedgerAside(kLedgerDamaged);
    const auto quantity = dob::text::wholeNumber<int64_t>(fields[3]);
    const auto value = dob::text::wholeNumber<int64_t>(fields[4]);
    // Version 1 kept codes as they were; version 2 escapes them.
    const std::optional<std::string> code = m_ledgerVersion == 1 ? std::string(fields[5]) : unescapedCode(fields[5]);
    if (!quantity || !value || !code || fields[0].size() != 1 || fields[1].size() != 1 || fields[2].size() != 1 ||
        (fields[0][0] != kUnsettled && fields[0][0] != kByReport) || (fields[2] != "0" && fields[2] != "1")) {
      return setLedgerAside(kLedgerDamaged);
    }
    const SalesAmount amount{*quantity, *value};
    const SalesKey key{fields[1][0], *code, fields[2] == "1"};
    // The sign must be the line's own, and the amount one a counter can hold.
    if (!inRange(amount) || isZero(amount) || key.negative != (amount.quantity < 0 || amount.value < 0)) {
      return setLedgerAside(kLedgerDamaged);
    }
    if (!ledger.emplace(key, LedgerEntry{amount, fields[0][0]}).second) return setLedgerAside(kLedgerDamaged);
  }
  m_ledger = std::move(ledger);
  m_ledgerState = LedgerState::read;
}

// The trace beside the ledger: a data folder whose ledger is missing had one when the trace is there (the ledger was
// deleted), and never had one when it is not (the folder's first read).
void SalesHandover::leaveLedgerTrace() {
  const std::filesystem::path trace = dataFolder() / kLedgerTraceFile;
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(trace, error))) return;
  if (!dob::os::writeWholeFile(trace, kLedgerTraceText, error)) {
    inform("W", std::string(err2msg(4)) + " " + kLedgerTraceFile);
  }
}

void SalesHandover::saveLedger(const Ledger& entries) {
  // A data folder where nothing was ever remembered gets a ledger once there is something to remember, or once a
  // register with report-cleared kinds read its sales there (so that a ledger missing later tells).
  if (entries.empty() && m_ledgerState == LedgerState::absent && m_reportKinds.empty()) return;
  const bool unchanged = m_ledgerForgot == 0 && entries == m_ledger;
  if (m_ledgerState == LedgerState::read && m_ledgerVersion == 2 && unchanged) return;
  std::error_code error;
  if (m_ledgerState == LedgerState::setAside) {
    std::filesystem::rename(ledgerPath(), dataFolder() / kLedgerSetAsideFile, error);
  }
  std::string text = std::string(kLedgerHeader) + "\n" + ledgerIdentity() + "\n";
  for (const auto& [key, entry] : entries) {
    text += std::string(1, entry.reason) + "\t" + key.kind + "\t" + (key.negative ? "1" : "0") + "\t" +
            std::to_string(entry.amount.quantity) + "\t" + std::to_string(entry.amount.value) + "\t" +
            escapedCode(key.id) + "\n";
  }
  if (!dob::os::writeWholeFile(ledgerPath(), text, error)) {
    inform("W", std::string(err2msg(4)) + " " + kLedgerFile);
    return;
  }
  leaveLedgerTrace();
}

bool SalesHandover::rewriteResults(const std::vector<CTowar>& lines) {
  // The clearing's failure is already taken for the status: the writing starts without it.
  ClearError("");
  // The new file is written whole in a folder of its own, then moved over the old one.
  std::string pattern = (dataFolder() / "prog_kom.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    SetError(4, "PROG_KOM.XML");
    return false;
  }
  const std::filesystem::path folder = pattern;
  bool written = false;
  {
    CProgKomXml file(sterUni != nullptr ? sterUni->GetOperacja() : std::string(), folder);
    for (const CTowar& line : lines) file.DodajObrot(line);
    written = file.IsOpen() && file.Close() == 0 && GetErrorNum() == 0;
  }
  std::error_code error;
  if (written) {
    std::filesystem::rename(exchangeFilePath(folder, "PROG_KOM.XML"), exchangeFilePath(m_folder, "PROG_KOM.XML"),
                            error);
    if (error) SetError(4, "PROG_KOM.XML");
  }
  std::filesystem::remove_all(folder, error);
  return written && GetErrorNum() == 0;
}

}  // namespace dob::plugin
