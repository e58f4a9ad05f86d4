#include "plugins/skeleton/saleshandover.h"

#include <stdlib.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "devbase/datafiles.h"
#include "devbase/devbase.h"
#include "platform/os/files.h"
#include "platform/text/format.h"

namespace dob::plugin {

const char* const kSalesClearedText = "Liczniki sprzeda\xbfy w kasie zosta\xb3y wyzerowane";
const char* const kSalesKeptText = "Liczniki sprzeda\xbfy nie zosta\xb3y wyzerowane - sprzeda\xbf pozostaje w kasie";
const char* const kSalesPartlyClearedText =
    "Nie wszystkie liczniki sprzeda\xbfy zosta\xb3y wyzerowane - przekazano tylko sprzeda\xbf z wyzerowanych "
    "licznik\xf3w, sprzeda\xbf %s pozostaje w kasie";
const char* const kSalesClearingUnknownText =
    "Nie mo\xbfna ustali\xe6, czy liczniki sprzeda\xbfy zosta\xb3y wyzerowane (brak po\xb3\xb9" "czenia z kas\xb9)";
const char* const kSalesHandedUncheckedText =
    ". Sprzeda\xbf zosta\xb3" "a przekazana: sprawd\x9f raportem w kasie, czy jej liczniki s\xb9 wyzerowane; "
    "nast\xeapny odbi\xf3r nie przeka\xbf" "e ponownie sprzeda\xbfy, kt\xf3r\xb9 kasa nadal ma";
const char* const kSalesClearedByReportText =
    "Liczniki sprzeda\xbfy %s kasa zeruje tylko w\xb3" "asnym raportem zeruj\xb9" "cym - nast\xeapny odbi\xf3r "
    "przeka\xbf" "e tylko sprzeda\xbf %s zarejestrowan\xb9 p\xf3\x9fniej";
const char* const kSalesHandedBeforeText =
    "Liczniki sprzeda\xbfy w kasie obejmuj\xb9 sprzeda\xbf przekazan\xb9 ju\xbf przy poprzednim odbiorze - "
    "przekazano tylko sprzeda\xbf zarejestrowan\xb9 p\xf3\x9fniej";
const char* const kSalesClearedSinceText =
    "Liczniki sprzeda\xbfy przekazanej przy poprzednim odbiorze bez potwierdzenia zerowania zosta\xb3y w kasie "
    "wyzerowane";
const char* const kSalesClearedNotWrittenText =
    "Kasa wyzerowa\xb3" "a liczniki odebranej sprzeda\xbfy, a plik z ni\xb9 nie zosta\xb3 zapisany - sprzeda\xbf "
    "trzeba wprowadzi\xe6 z raportu kasy";
const char* const kSalesKindsKeptText =
    "Sprzeda\xbf %s z niewyzerowanych licznik\xf3w nie zosta\xb3" "a przekazana i pozostaje w kasie";
const char* const kSalesIncompleteText =
    "Odebrane dane o sprzeda\xbfy mog\xb9 by\xe6 niekompletne ze wzgl\xea" "du na przerwanie transmisji. "
    "Nale\xbfy wykona\xe6 ponownie odbi\xf3r danych o sprzeda\xbfy.";
const char* const kLedgerFile = "obroty_przekazane.txt";

namespace {

const char* const kSalesHandedKeptText =
    "Sprzeda\xbf, kt\xf3rej liczniki nie zosta\xb3y wyzerowane, zosta\xb3" "a przekazana i pozostaje w kasie - "
    "nast\xeapny odbi\xf3r nie przeka\xbf" "e jej ponownie";
const char* const kLedgerDamaged = "Plik obroty_przekazane.txt jest uszkodzony i zosta\xb3 pomini\xeaty";
const char* const kLedgerHeader = "obroty przekazane 1";
constexpr char kUnsettled = 'U';
constexpr char kByReport = 'R';

const char* kindName(char kind) { return kind == 'O' ? "opakowa\xf1" : "towar\xf3w"; }

int64_t magnitude(int64_t value) { return value < 0 ? -value : value; }

SalesAmount amountOf(const CTowar& line) {
  return {line.GetIlosc().GetRaw(), line.GetWartosc().GetRaw()};
}

bool isZero(SalesAmount amount) { return amount.quantity == 0 && amount.value == 0; }

SalesAmount minus(SalesAmount whole, SalesAmount part) {
  return {whole.quantity - part.quantity, whole.value - part.value};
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

std::optional<int64_t> integer(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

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

void SalesCounters::add(const SalesKey& key, SalesAmount amount) {
  SalesAmount& sum = m_entries[key];
  sum.quantity += amount.quantity;
  sum.value += amount.value;
}

bool SalesCounters::holds(const SalesKey& key, SalesAmount amount) const {
  const auto found = m_entries.find(key);
  if (found == m_entries.end()) return isZero(amount);
  return magnitude(found->second.quantity) >= magnitude(amount.quantity) &&
         magnitude(found->second.value) >= magnitude(amount.value);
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

// ---------------------------------------------------------------------------------------------
// The hand-over

SalesHandover::SalesHandover(Purpose purpose, std::filesystem::path folder)
    : m_purpose(purpose), m_folder(std::move(folder)) {}

std::filesystem::path SalesHandover::ledgerPath() const {
  return (m_folder.empty() ? std::filesystem::path(".") : m_folder) / kLedgerFile;
}

void SalesHandover::clearedOnlyByReport(char kind, std::string note) { m_reportKinds[kind] = std::move(note); }

bool SalesHandover::reportKind(char kind) const { return m_reportKinds.count(kind) != 0; }

void SalesHandover::add(const CTowar& line) { m_lines.push_back(line); }

int SalesHandover::writeResults() {
  loadLedger();
  const SalesCounters now(m_lines);
  // Kind by kind: a register that still holds every line the ledger has of a kind has not cleared them.
  std::set<char> heldKinds;
  std::set<char> staleKinds;
  for (const auto& [key, entry] : m_ledger) staleKinds.insert(key.kind);
  for (auto kind = staleKinds.begin(); kind != staleKinds.end();) {
    bool held = true;
    for (const auto& [key, entry] : m_ledger) {
      if (key.kind == *kind && !now.holds(key, entry.first)) held = false;
    }
    if (held) {
      heldKinds.insert(*kind);
      kind = staleKinds.erase(kind);
    } else {
      ++kind;
    }
  }
  bool subtracted = false;
  bool unsettledCleared = false;
  for (const auto& [key, entry] : m_ledger) {
    if (staleKinds.count(key.kind) != 0 && entry.second == kUnsettled) unsettledCleared = true;
  }
  // One hand-over per line of the register, in the order read; what the ledger holds of it is not handed again.
  std::map<SalesKey, size_t> index;
  for (const CTowar& line : m_lines) {
    const SalesKey key = salesKeyOf(line);
    const auto [at, fresh] = index.emplace(key, m_handed.size());
    if (fresh) {
      Handed handed{line, {}, {}};
      const auto ledgered = m_ledger.find(key);
      if (ledgered != m_ledger.end() && heldKinds.count(key.kind) != 0) handed.previous = ledgered->second.first;
      m_handed.push_back(handed);
    } else {
      CTowar& sum = m_handed[at->second].line;
      sum.Ilosc() = CUfCurrency::FromRaw(sum.Ilosc().GetRaw() + line.Ilosc().GetRaw());
      sum.Wartosc() = CUfCurrency::FromRaw(sum.Wartosc().GetRaw() + line.Wartosc().GetRaw());
    }
  }
  for (Handed& handed : m_handed) {
    handed.amount = minus(amountOf(handed.line), handed.previous);
    subtracted = subtracted || !isZero(handed.previous);
    if (isZero(handed.amount)) continue;
    CTowar line = handed.line;
    line.Ilosc() = CUfCurrency::FromRaw(handed.amount.quantity);
    line.Wartosc() = CUfCurrency::FromRaw(handed.amount.value);
    progKom->DodajObrot(line);
  }
  if (subtracted) inform("I", kSalesHandedBeforeText);
  if (unsettledCleared) inform("I", kSalesClearedSinceText);
  const int closed = m_closeResults ? m_closeResults() : progKom->Close();
  if (closed != 0 || GetErrorNum() != 0) {
    if (!m_clearedByReading || m_lines.empty()) return failed();
    setStatus("E", withFailure(GetErrorMsg(), kSalesClearedNotWrittenText));
    return GetErrorNum();
  }
  m_resultsWritten = true;
  return 0;
}

void SalesHandover::setOutcome(std::string_view kinds, Outcome outcome, std::optional<std::string> failure) {
  if (outcome != Outcome::cleared && m_failure.empty()) m_failure = failure ? *failure : GetErrorMsg();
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

void SalesHandover::recheck(const std::vector<CTowar>& counters) { m_recheck = SalesCounters(counters); }

SalesHandover::Outcome SalesHandover::outcomeOf(char kind) const {
  const auto found = m_outcomes.find(kind);
  return found == m_outcomes.end() ? Outcome::none : found->second;
}

int SalesHandover::failed(std::optional<std::string> failure) {
  setStatus("E", withFailure(failure ? *failure : GetErrorMsg(), kSalesKeptText));
  return GetErrorNum();
}

int SalesHandover::finish() {
  if (m_purpose == Purpose::clearOnly) return finishClearing();
  if (!m_resultsWritten) return failed();
  enum class Fate { cleared, kept, unsettled, byReport };
  std::vector<Fate> fates;
  std::set<char> keptKinds;
  bool anyUnsettled = false;
  bool anyByReport = false;
  bool anyHanded = false;
  for (const Handed& handed : m_handed) {
    const char kind = handed.line.Ty();
    Fate fate = Fate::kept;
    const auto lineOutcome = m_lineOutcomes.find({kind, handed.line.IdUF()});
    if (reportKind(kind)) {
      fate = Fate::byReport;
    } else if (lineOutcome != m_lineOutcomes.end()) {
      fate = lineOutcome->second == Outcome::cleared ? Fate::cleared : Fate::kept;
    } else {
      switch (outcomeOf(kind)) {
        case Outcome::cleared:
          fate = Fate::cleared;
          break;
        case Outcome::lost:
          if (!m_recheck) {
            fate = Fate::unsettled;
          } else {
            fate = m_recheck->holds(salesKeyOf(handed.line), amountOf(handed.line)) ? Fate::kept : Fate::cleared;
          }
          break;
        default:
          fate = Fate::kept;
      }
    }
    fates.push_back(fate);
    if (isZero(handed.amount)) continue;
    if (fate == Fate::kept) {
      keptKinds.insert(kind);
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
  // The ledger: what the register may still hold of what the host has now.
  std::vector<std::pair<SalesKey, std::pair<SalesAmount, char>>> ledger;
  for (size_t i = 0; i < m_handed.size(); ++i) {
    const Handed& handed = m_handed[i];
    const SalesKey key = salesKeyOf(handed.line);
    if (fates[i] == Fate::kept && !isZero(handed.previous)) {
      ledger.push_back({key, {handed.previous, m_ledger.count(key) ? m_ledger[key].second : kUnsettled}});
    } else if (fates[i] == Fate::unsettled || fates[i] == Fate::byReport) {
      ledger.push_back({key, {amountOf(handed.line), fates[i] == Fate::byReport ? kByReport : kUnsettled}});
    }
  }
  if (!anyHanded) {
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
      line.Ilosc() = CUfCurrency::FromRaw(m_handed[i].amount.quantity);
      line.Wartosc() = CUfCurrency::FromRaw(m_handed[i].amount.value);
      handedLines.push_back(line);
    }
    if (!rewriteResults(handedLines)) {
      // The kept lines stay in the result file: they are remembered, so the next read does not hand them again.
      const std::string failure = GetErrorMsg();
      for (size_t i = 0; i < m_handed.size(); ++i) {
        if (fates[i] == Fate::kept && !isZero(m_handed[i].amount)) {
          ledger.push_back({salesKeyOf(m_handed[i].line), {amountOf(m_handed[i].line), kUnsettled}});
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
  if (anyUnsettled) {
    std::string text = std::string(kSalesClearingUnknownText) + kSalesHandedUncheckedText;
    if (!keptKinds.empty()) text += ". " + dob::text::format(kSalesKindsKeptText, kindList(keptKinds).c_str());
    setStatus("W", withFailure(m_failure, text));
  } else if (!keptKinds.empty()) {
    setStatus("I", withFailure(m_failure, dob::text::format(kSalesPartlyClearedText, kindList(keptKinds).c_str())));
  } else if (anyByReport) {
    std::string text = kSalesClearedText;
    for (const auto& [kind, note] : m_reportKinds) {
      text += ". " + dob::text::format(kSalesClearedByReportText, kindName(kind), kindName(kind));
    }
    setStatus("I", text);
  } else {
    setStatus("OK", kSalesClearedText);
  }
  return GetErrorNum();
}

SalesHandover::Verdict SalesHandover::clearingVerdict() const {
  Verdict verdict;
  for (const auto& [kind, outcome] : m_outcomes) {
    if (reportKind(kind)) continue;
    if (outcome == Outcome::cleared || (outcome == Outcome::lost && m_recheck && !m_recheck->holdsKind(kind))) {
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

int SalesHandover::clearingStatus(const Verdict& verdict, bool reportNotes) {
  if (verdict.unsettled) {
    setStatus("W", withFailure(m_failure, kSalesClearingUnknownText));
  } else if (verdict.kept) {
    setStatus("E", withFailure(m_failure, kSalesKeptText));
  } else if (reportNotes && !m_reportKinds.empty()) {
    for (const auto& [kind, note] : m_reportKinds) inform("I", note);
    std::string text = kSalesClearedText;
    for (const auto& [kind, note] : m_reportKinds) {
      text += ". " + dob::text::format(kSalesClearedByReportText, kindName(kind), kindName(kind));
    }
    setStatus("I", text);
  } else {
    setStatus("OK", kSalesClearedText);
  }
  return GetErrorNum();
}

// A clearing alone: nothing is handed over; the status says whether the counters are cleared.
int SalesHandover::finishClearing() {
  loadLedger();
  const Verdict verdict = clearingVerdict();
  // What the ledger held of a cleared kind is gone from the register.
  std::vector<std::pair<SalesKey, std::pair<SalesAmount, char>>> ledger;
  for (const auto& entry : m_ledger) {
    if (verdict.clearedKinds.count(entry.first.kind) == 0) ledger.push_back(entry);
  }
  if (ledger.size() != m_ledger.size()) saveLedger(ledger);
  return clearingStatus(verdict, true);
}

// ---------------------------------------------------------------------------------------------
// The ledger file and the result file written again

void SalesHandover::loadLedger() {
  m_ledger.clear();
  std::error_code error;
  const std::optional<std::string> text = dob::os::readWholeFile(ledgerPath(), error);
  if (!text) return;  // none: nothing was handed over unsettled
  std::map<SalesKey, std::pair<SalesAmount, char>> ledger;
  bool damaged = text->compare(0, std::string_view(kLedgerHeader).size() + 1, std::string(kLedgerHeader) + "\n") != 0;
  for (size_t start = std::string_view(kLedgerHeader).size() + 1; !damaged && start < text->size();) {
    const size_t end = text->find('\n', start);
    if (end == std::string::npos) {
      damaged = true;
      break;
    }
    // reason, kind, sign, quantity, value, code: tab-separated, the code last.
    std::vector<std::string_view> fields;
    std::string_view line(text->data() + start, end - start);
    for (int i = 0; i < 5; ++i) {
      const size_t tab = line.find('\t');
      if (tab == std::string_view::npos) break;
      fields.push_back(line.substr(0, tab));
      line.remove_prefix(tab + 1);
    }
    fields.push_back(line);
    start = end + 1;
    const auto quantity = fields.size() == 6 ? integer(fields[3]) : std::nullopt;
    const auto value = fields.size() == 6 ? integer(fields[4]) : std::nullopt;
    if (!quantity || !value || fields[0].size() != 1 || fields[1].size() != 1 || fields[2].size() != 1 ||
        (fields[0][0] != kUnsettled && fields[0][0] != kByReport)) {
      damaged = true;
      break;
    }
    const SalesKey key{fields[1][0], std::string(fields[5]), fields[2][0] == '1'};
    ledger[key] = {{*quantity, *value}, fields[0][0]};
  }
  if (damaged) {
    inform("W", kLedgerDamaged);
    return;
  }
  m_ledger = std::move(ledger);
}

void SalesHandover::saveLedger(const std::vector<std::pair<SalesKey, std::pair<SalesAmount, char>>>& entries) {
  std::error_code error;
  if (entries.empty()) {
    std::filesystem::remove(ledgerPath(), error);
    return;
  }
  std::string text = std::string(kLedgerHeader) + "\n";
  for (const auto& [key, entry] : entries) {
    std::string id = key.id;
    for (char& c : id) {
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    text += std::string(1, entry.second) + "\t" + key.kind + "\t" + (key.negative ? "1" : "0") + "\t" +
            std::to_string(entry.first.quantity) + "\t" + std::to_string(entry.first.value) + "\t" + id + "\n";
  }
  if (!dob::os::writeWholeFile(ledgerPath(), text, error)) {
    inform("W", std::string(err2msg(4)) + " " + kLedgerFile);
  }
}

bool SalesHandover::rewriteResults(const std::vector<CTowar>& lines) {
  // The clearing's failure is already taken for the status: the writing starts without it.
  ClearError("");
  // The new file is written whole in a folder of its own, then moved over the old one.
  std::string pattern = ((m_folder.empty() ? std::filesystem::path(".") : m_folder) / "prog_kom.XXXXXX").string();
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
