/*
 * Implements the host's side of a driver's operation: the status, progress and dialog objects that
 * drivers call, each passing what it receives to an OperationView. HostStatus counts successes and
 * failures, keeps every line shown and the final type and text, and adds to a driver's goods
 * refusal the columns its earlier check messages named and the host's note for that goods,
 * tallying refusals by cause. Its public methods take the recursive mutex before calling show or
 * finish, which rely on it being held. Check messages for a goods must come before its refusal,
 * and setRefusalNotes before both, for the refusal to name them. StreamView draws either a
 * throttled in-place bar or plain lines.
 */
#include "host/status.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>

#include "host/messages.h"
#include "platform/com/bstr.h"
#include "platform/os/prompt.h"
#include "platform/text/codepage.h"

namespace dob::host {

namespace {
// Set by a signal handler, read by the drivers' threads (an in-process driver asks Przerwij from its own threads):
// a lock-free atomic, which a handler may set and any thread read.
std::atomic<bool> stopSignalled{false};
// A signal handler may only store to a lock-free atomic, so the build fails if this one is not.
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

// Relaxed order suffices: the flag carries no other data that readers must see with it.
void requestStopFromSignal() { stopSignalled.store(true, std::memory_order_relaxed); }
void resetStopSignal() { stopSignalled.store(false, std::memory_order_relaxed); }

int32_t OperationView::ask(const std::string& text, const std::string& caption, int32_t style) {
  return dob::os::showPrompt(text, caption, static_cast<UINT>(style));
}

std::string formatStatusLine(const StatusLine& line) {
  // A goods line adds its name after the text, e.g. "Odrzucony" with goods "towar 5" gives
  // "Odrzucony (towar 5)".
  const std::string text = line.goods.empty() ? line.text : line.text + " (" + line.goods + ")";
  if (line.code == 0) return text;
  char code[32];
  // The code is printed as eight unsigned hex digits, so a negative int32 appears as its
  // two's-complement bits.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(line.code));
  return std::string("[") + messageKindLetter(messageKindOf(line.code)) + " " + code + "] " + text;
}

CodedText splitStatusCode(const std::string& text) {
  // "[" + the kind + " 0x" + eight hexadecimal digits + "] "
  const size_t blank = text.find(' ');
  // A blank at position 2 or 3 allows a one- or two-letter kind ("W", "OK"); no blank gives npos,
  // which fails the range too.
  if (text.empty() || text[0] != '[' || blank < 2 || blank > 3) return {{}, text};
  const size_t digits = blank + 3;
  // Example "[W 0x40000071] Brak": blank is 2, digits is 5, the "] " sits at 13, and the text
  // starts at 15.
  if (text.size() < digits + 10 || text.compare(blank, 3, " 0x") != 0 || text.compare(digits + 8, 2, "] ") != 0) {
    return {{}, text};
  }
  for (size_t i = digits; i < digits + 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return {{}, text};
  }
  return {text.substr(1, blank - 1), text.substr(digits + 10)};
}

// ---- StreamView ----

void StreamView::endBar() {
  // A position held back by the redraw throttle is drawn now.
  if (pending_) drawBar(pendingPosition_, pendingTotal_);  // the bar shows what was reached before it ends
  if (barShown_) std::fputc('\n', out_);
  barShown_ = false;
  pending_ = false;
  // Forgetting the drawn bar makes the next progress draw again even at the same position.
  drawnPosition_ = drawnTotal_ = -1;
  // Without a last draw time, the first progress after a line is drawn at once rather than
  // throttled.
  lastDraw_.reset();
}

void StreamView::line(const std::string& utf8) {
  // Ending the bar first moves to a fresh line, so the text does not overwrite the bar.
  endBar();
  std::fprintf(out_, "%s\n", utf8.c_str());
  std::fflush(out_);
}

void StreamView::operation(const std::string& text) { line("Operacja: " + dob::text::cp1250ToUtf8(text)); }
void StreamView::status(const std::string& text) { line("Status: " + dob::text::cp1250ToUtf8(text)); }
void StreamView::message(const StatusLine& l) { line(dob::text::cp1250ToUtf8(formatStatusLine(l))); }

dob::os::Clock::TimePoint StreamView::now() const {
  if (clock_ != nullptr) return clock_->now();
  return std::chrono::steady_clock::now();
}

namespace {
int percentOf(int32_t position, int32_t total) {
  // Multiplying in 64 bits avoids int32 overflow; the result is clamped, so 150 of 100 gives 100,
  // and a total of zero or less gives 0.
  return total > 0 ? static_cast<int>(std::clamp<int64_t>(int64_t{position} * 100 / total, 0, 100)) : 0;
}
}  // namespace

void StreamView::drawBar(int32_t position, int32_t total) {
  constexpr int kWidth = 40;
  const int percent = percentOf(position, total);
  // Example: 37 percent fills 37 * 40 / 100 = 14 of the 40 cells.
  const int filled = percent * kWidth / 100;
  // The carriage return puts the cursor back at the line's start, so each draw overwrites the
  // last.
  std::fprintf(out_, "\r[%s%s] %3d%% (%d/%d)", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), percent, position, total);
  std::fflush(out_);
  barShown_ = true;
  pending_ = false;
  drawnPosition_ = position;
  drawnTotal_ = total;
}

void StreamView::progress(int32_t position, int32_t total) {
  const int percent = percentOf(position, total);
  if (!terminal_) {
    // Plain output prints only on a move of 10 points or more, or on reaching 100; lastPercent_
    // starts at -100, so the first call prints. Example: 0 prints, 5 is skipped, 12 prints.
    if (std::abs(percent - lastPercent_) < 10 && percent != 100) return;
    // Stops a repeated 100 from printing twice.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    line("progress " + std::to_string(position) + "/" + std::to_string(total));
    return;
  }
  // A position already on screen needs no draw, and any held-back position is now stale.
  if (position == drawnPosition_ && total == drawnTotal_) {
    pending_ = false;
    return;
  }
  const dob::os::Clock::TimePoint at = now();
  // Inside the redraw interval only the latest position is kept; it is drawn by the next allowed
  // progress or by endBar before the next line.
  if (lastDraw_ && at - *lastDraw_ < kRedrawInterval) {
    pending_ = true;
    pendingPosition_ = position;
    pendingTotal_ = total;
    return;
  }
  lastDraw_ = at;
  drawBar(position, total);
}

void StreamView::finished(RTCD type, const std::string& text) {
  const std::string word = "Koniec (" + dob::text::cp1250ToUtf8(statusTypeWord(type)) + ")";
  line(text.empty() ? word : word + ": " + dob::text::cp1250ToUtf8(text));
}

// ---- LockedView ----

void LockedView::operation(const std::string& text) {
  // Each call holds the one lock for the whole forwarded call, so calls from different threads
  // reach the inner view one at a time.
  const std::lock_guard<std::mutex> guard(mutex_);
  inner_.operation(text);
}
void LockedView::status(const std::string& text) {
  const std::lock_guard<std::mutex> guard(mutex_);
  inner_.status(text);
}
void LockedView::message(const StatusLine& line) {
  const std::lock_guard<std::mutex> guard(mutex_);
  inner_.message(line);
}
void LockedView::progress(int32_t position, int32_t total) {
  const std::lock_guard<std::mutex> guard(mutex_);
  inner_.progress(position, total);
}
void LockedView::finished(RTCD type, const std::string& text) {
  const std::lock_guard<std::mutex> guard(mutex_);
  inner_.finished(type, text);
}
int32_t LockedView::ask(const std::string& text, const std::string& caption, int32_t style) {
  const std::lock_guard<std::mutex> guard(mutex_);
  // The lock stays held while the prompt waits for its answer, so other threads' calls to this
  // view block until then.
  return inner_.ask(text, caption, style);
}

// ---- HostStatus ----

bool HostStatus::ended() const {
  // Each getter copies the value under the lock, so callers get a consistent snapshot.
  const Guard guard(mutex_);
  return ended_;
}
RTCD HostStatus::finalType() const {
  const Guard guard(mutex_);
  return type_;
}
std::string HostStatus::finalText() const {
  const Guard guard(mutex_);
  return finalText_;
}
std::vector<StatusLine> HostStatus::lines() const {
  const Guard guard(mutex_);
  return lines_;
}
std::vector<std::pair<int32_t, std::string>> HostStatus::doneObjects() const {
  const Guard guard(mutex_);
  return done_;
}
int32_t HostStatus::successes() const {
  const Guard guard(mutex_);
  return successes_;
}
int32_t HostStatus::failures() const {
  const Guard guard(mutex_);
  return failures_;
}

void HostStatus::refuseGoods(int32_t goodsId, const std::string& name, const std::string& text) {
  const Guard guard(mutex_);
  ++failures_;
  // Records level 2 for the host's own refusals; finish raises the final type to at least this.
  hostType_ = std::max<RTCD>(hostType_, 2);
  // Context kind 1 with the goods id makes show treat this as a refusal of that goods.
  StatusLine line{StatusLine::Source::Message, kGoodsRejected, text, 1, goodsId};
  // Setting goods here keeps show from adding a second name.
  line.goods = "towar " + std::to_string(goodsId) + " \"" + name + "\"";
  show(std::move(line));
}

void HostStatus::setRefusalNotes(std::map<int32_t, std::string> notes) {
  const Guard guard(mutex_);
  refusalNotes_ = std::move(notes);
}

std::vector<std::pair<std::string, int32_t>> HostStatus::refusalsByCause() const {
  const Guard guard(mutex_);
  std::vector<std::pair<std::string, int32_t>> causes(refusalCauses_.begin(), refusalCauses_.end());
  // The stable sort keeps the map's alphabetical order among causes with equal counts.
  std::stable_sort(causes.begin(), causes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return causes;
}

namespace {
// The column a reason starts with ("VAT" of "VAT: stawki 4 nie ma ..."), or empty.
std::string leadingColumn(std::string_view reason) {
  const size_t colon = reason.find(": ");
  if (colon == 0 || colon == std::string_view::npos) return {};
  for (size_t i = 0; i < colon; ++i) {
    // Only letters and digits may precede ": ", so "Stawka VAT: ..." has no column because of its
    // space.
    if (!std::isalnum(static_cast<unsigned char>(reason[i]))) return {};
  }
  return std::string(reason.substr(0, colon));
}

// Whether a note of reasons ("VAT: ...; JM: ...") explains the column: one of its parts starts with it.
bool explains(std::string_view note, const std::string& column) {
  // Parts are split at "; "; start may equal the size so a trailing empty part is checked, and end
  // + 2 past the size ends the loop. Example: "VAT: a; JM: b" checks "VAT: a", then "JM: b".
  for (size_t start = 0; start <= note.size();) {
    const size_t end = std::min(note.find("; ", start), note.size());
    if (leadingColumn(note.substr(start, end - start)) == column) return true;
    start = end + 2;
  }
  return false;
}

// The goods file's columns of the field codes the driver's checks name (a message's second parameter), joined with
// `separator`, but for those the note explains.
std::string fieldColumns(int32_t fields, std::string_view note, const char* separator = ", ") {
  static const std::pair<int32_t, const char*> kColumns[] = {{1, "KodPLU"}, {2, "KodPask"}, {4, "Nazwa"},
                                                             {8, "Ceny"},   {64, "JM"},     {128, "KodOpak"}};
  std::string columns;
  for (const auto& [bit, column] : kColumns) {
    // Example: fields 65 name KodPLU and JM; with a note "JM: brak" only "KodPLU" remains, since
    // the note explains JM.
    if ((fields & bit) == 0 || explains(note, column)) continue;
    columns += (columns.empty() ? "" : separator) + std::string(column);
  }
  return columns;
}
}  // namespace

void HostStatus::show(StatusLine line) {
  if (line.code == kGoodsRejected && line.contextKind == 1) {
    // The refusal says which fields the checks before it found wrong, and why the host knows it will be refused.
    // A column the host's note explains ("JM: ...") is named by the note alone.
    std::vector<std::string> reasons;
    // A host refusal such as refuseGoods' text "VAT: ..." names its column first; fields or the
    // note may replace it below.
    std::string cause = leadingColumn(line.text);  // the host's own refusal names its column first
    const auto note = refusalNotes_.find(line.contextParam);
    // The fields come from the goods' earlier check messages, gathered below.
    if (const auto fields = checkedFields_.find(line.contextParam); fields != checkedFields_.end()) {
      const std::string explained = note != refusalNotes_.end() ? note->second : std::string();
      if (const std::string columns = fieldColumns(fields->second, explained); !columns.empty())
        reasons.push_back(columns);
      // The cause names every wrong field joined by "+", explained ones included, e.g.
      // "KodPLU+JM".
      cause = fieldColumns(fields->second, std::string(), "+");
    }
    if (note != refusalNotes_.end()) {
      reasons.push_back(note->second);
      // The note's column counts only when neither the text nor checked fields named one.
      if (cause.empty()) cause = leadingColumn(note->second);
    }
    if (!cause.empty()) ++refusalCauses_[cause];
    std::string said;
    for (const std::string& reason : reasons) said += (said.empty() ? "" : "; ") + reason;
    // Example: "Odrzucony" with columns "KodPLU" and note "JM: brak" becomes "Odrzucony: KodPLU;
    // JM: brak".
    if (!said.empty()) line.text += ": " + said;
  } else if (line.contextKind == 1 && line.contextParam >= 0 && line.contextParam2 != 0) {
    // Field codes from several check messages of one goods accumulate by OR.
    checkedFields_[line.contextParam] |= line.contextParam2;
  }
  if (line.contextKind == 1 && line.contextParam >= 0 && line.goods.empty()) {
    const std::string name = goodsNames_ ? goodsNames_(line.contextParam) : std::string();
    // A message that names its goods already (the validation's) gets no second name.
    if (name.empty() || line.text.find(name) == std::string::npos)
      line.goods = "towar " + std::to_string(line.contextParam) + (name.empty() ? "" : " \"" + name + "\"");
  }
  // The line reaches the view before it is stored, with its goods text and reasons already added.
  view_.message(line);
  lines_.push_back(std::move(line));
}

void HostStatus::finish(RTCD type, std::string text) {
  // ended_ is never cleared in this code, so later finish calls are ignored.
  if (ended_) return;  // the first final status of an operation holds
  ended_ = true;
  // Example: after a host refusal set hostType_ to 2, a driver ending with 0 still ends with 2.
  type_ = std::max({type_, type, hostType_});
  finalText_ = std::move(text);
  view_.finished(type_, finalText_);
}

HRESULT HostStatus::Powodzenie(std::int32_t step) {
  const Guard guard(mutex_);
  successes_ += step;
  return S_OK;
}
HRESULT HostStatus::Niepowodzenie(std::int32_t step) {
  const Guard guard(mutex_);
  failures_ += step;
  return S_OK;
}
HRESULT HostStatus::get_IlePowodzen(std::int32_t* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  *pVal = successes_;
  return S_OK;
}
HRESULT HostStatus::get_IleNiepowodzen(std::int32_t* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  *pVal = failures_;
  return S_OK;
}

// Kind 0 and parameter -1 give the line no goods context.
HRESULT HostStatus::Opis(BSTR newVal, std::int32_t lErr) { return Opis2(newVal, lErr, 0, -1, 0); }
HRESULT HostStatus::KodOpis(std::int32_t lkod) { return KodOpis2(lkod, 0, -1, 0); }

HRESULT HostStatus::Opis2(BSTR newVal, std::int32_t lErr, std::int32_t kind, std::int32_t param, std::int32_t param2) {
  const Guard guard(mutex_);
  show({StatusLine::Source::Message, lErr, dob::com::cp1250FromBstr(newVal), kind, param, param2});
  return S_OK;
}
HRESULT HostStatus::KodOpis2(std::int32_t lkod, std::int32_t kind, std::int32_t param, std::int32_t param2) {
  const Guard guard(mutex_);
  show({StatusLine::Source::Message, lkod, messageText(lkod), kind, param, param2});
  return S_OK;
}
HRESULT HostStatus::StatusOpis(BSTR newVal, std::int32_t lErr) {
  const Guard guard(mutex_);
  show({StatusLine::Source::StatusMessage, lErr, dob::com::cp1250FromBstr(newVal)});
  return S_OK;
}
HRESULT HostStatus::KodStatusOpis(std::int32_t lkod) {
  const Guard guard(mutex_);
  show({StatusLine::Source::StatusMessage, lkod, messageText(lkod)});
  return S_OK;
}

HRESULT HostStatus::Szum(std::int32_t lSumStep) {
  const Guard guard(mutex_);
  noise_ += lSumStep;
  return S_OK;
}
HRESULT HostStatus::WyzerujSzum() {
  const Guard guard(mutex_);
  noise_ = 0;
  return S_OK;
}

HRESULT HostStatus::put_Operacja(BSTR newVal) {
  const Guard guard(mutex_);
  view_.operation(dob::com::cp1250FromBstr(newVal));
  return S_OK;
}
HRESULT HostStatus::KodOperacja(std::int32_t lkod) {
  const Guard guard(mutex_);
  // The text is looked up as operationBase_ plus the code, with the base set by
  // setOperationTextBase.
  view_.operation(operationText(lkod, operationBase_));
  return S_OK;
}
HRESULT HostStatus::put_OpisOperacji(BSTR newVal) {
  const Guard guard(mutex_);
  view_.operation(dob::com::cp1250FromBstr(newVal));
  return S_OK;
}
HRESULT HostStatus::put_Status(BSTR newVal) {
  const Guard guard(mutex_);
  view_.status(dob::com::cp1250FromBstr(newVal));
  return S_OK;
}
HRESULT HostStatus::KodStatus(std::int32_t lkod) {
  const Guard guard(mutex_);
  // The status text carries the "[kind 0x...]" prefix from formatStatusLine.
  view_.status(formatStatusLine({StatusLine::Source::StatusMessage, lkod, messageText(lkod)}));
  return S_OK;
}

HRESULT HostStatus::put_Typ(RTCD newVal) {
  const Guard guard(mutex_);
  type_ = newVal;
  return S_OK;
}
HRESULT HostStatus::get_Typ(RTCD* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  *pVal = type_;
  return S_OK;
}
HRESULT HostStatus::OpuscTyp(RTCD newVal, RTCD* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  type_ = newVal;
  *pVal = type_;
  return S_OK;
}

HRESULT HostStatus::get_Przerwij(VARIANT_BOOL* pVal) {
  const Guard guard(mutex_);
  if (pVal == nullptr) return E_POINTER;
  *pVal = (stopRequested_ || stopSignalled.load(std::memory_order_relaxed)) && !stopBlocked_ ? VARIANT_TRUE
                                                                                                : VARIANT_FALSE;
  return S_OK;
}
HRESULT HostStatus::put_ZablokujPrzerwanie(VARIANT_BOOL newVal) {
  const Guard guard(mutex_);
  // Any nonzero VARIANT_BOOL counts as true, not only VARIANT_TRUE.
  stopBlocked_ = newVal != VARIANT_FALSE;
  return S_OK;
}

HRESULT HostStatus::put_Koniec(RTCD TypStatus, BSTR newVal) {
  const Guard guard(mutex_);
  finish(TypStatus, dob::com::cp1250FromBstr(newVal));
  return S_OK;
}
HRESULT HostStatus::KodKoniec(RTCD TypStatus, std::int32_t lErr) {
  const Guard guard(mutex_);
  // The final text keeps the code prefix, which splitStatusCode can later separate.
  finish(TypStatus, formatStatusLine({StatusLine::Source::StatusMessage, lErr, messageText(lErr)}));
  return S_OK;
}

HRESULT HostStatus::UstawPowodzenie(std::int32_t lObiektId, BSTR bstrObiektIdUF) {
  const Guard guard(mutex_);
  // Entries are kept in call order; a repeated id is stored again.
  done_.emplace_back(lObiektId, dob::com::cp1250FromBstr(bstrObiektIdUF));
  return S_OK;
}

// ---- HostProgress ----

void HostProgress::moveTo(int64_t position) {
  // The position is clamped to 0..total, a negative total counting as 0: with total 100, 130
  // becomes 100 and -5 becomes 0. Callers hold the lock.
  position_ = static_cast<int32_t>(std::clamp<int64_t>(position, 0, std::max(total_, 0)));
  view_.progress(position_, total_);
}

void HostProgress::expect(int32_t total) {
  const std::lock_guard<std::mutex> guard(mutex_);
  // Only the total changes; the view sees it at the next move.
  total_ = std::max(total, 0);
}

HRESULT HostProgress::Inicjuj() {
  const std::lock_guard<std::mutex> guard(mutex_);
  moveTo(0);
  return S_OK;
}
HRESULT HostProgress::Dopelnij() {
  const std::lock_guard<std::mutex> guard(mutex_);
  moveTo(total_);
  return S_OK;
}
HRESULT HostProgress::UstawNa(std::int32_t newVal) {
  const std::lock_guard<std::mutex> guard(mutex_);
  moveTo(newVal);
  return S_OK;
}
HRESULT HostProgress::Rosnij(std::int32_t newVal) {
  const std::lock_guard<std::mutex> guard(mutex_);
  // Adding in 64 bits keeps a large step from overflowing before the clamp.
  moveTo(int64_t{position_} + newVal);
  return S_OK;
}
HRESULT HostProgress::put_Ostatni(std::int32_t newVal) {
  const std::lock_guard<std::mutex> guard(mutex_);
  // Unlike a move, this does not redraw, so the shown position may exceed the new total until the
  // next move.
  total_ = std::max(newVal, 0);
  return S_OK;
}
HRESULT HostProgress::put_Krok(std::int32_t newVal) {
  const std::lock_guard<std::mutex> guard(mutex_);
  step_ = newVal;
  return S_OK;
}

// ---- HostDialog ----

HRESULT HostDialog::MessageBox(BSTR bstrText, BSTR bstrCaption, std::int32_t lType, std::int32_t* plReturn) {
  // The answer comes from the view's ask, whose default asks the process's prompt service.
  if (plReturn == nullptr) return E_POINTER;
  *plReturn = view_.ask(dob::com::cp1250FromBstr(bstrText), dob::com::cp1250FromBstr(bstrCaption), lType);
  return S_OK;
}

}  // namespace dob::host
