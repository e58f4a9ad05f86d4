// The host's status window, progress bar and message boxes of a running operation (DobUFStatus2,
// DobUFPasekPostepu, DobUFDialog), shown through an OperationView: a progress bar on a terminal, plain lines
// otherwise, a recorder in tests. The in-process printer drivers call the status and progress objects from
// their own threads: each object holds its lock for a call, and a LockedView lets them share one view.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/idobuf.h"
#include "platform/com/object.h"
#include "platform/os/clock.h"

namespace dob::host {

// Asks every running operation to stop, as the user's stop button would: safe to call from a signal handler.
// Przerwij answers true from then on (unless the driver blocks stopping).
void requestStopFromSignal();
// Withdraws that request (for a program that starts another operation afterwards).
void resetStopSignal();

// One line the status object shows: a message with its code (0 for a text without code) and its text.
struct StatusLine {
  enum class Source { Message, StatusMessage };
  StatusLine() = default;
  StatusLine(Source from, int32_t lineCode, std::string lineText, int32_t kind = 0, int32_t param = -1,
             int32_t param2 = 0)
      : source(from), code(lineCode), text(std::move(lineText)), contextKind(kind), contextParam(param),
        contextParam2(param2) {}

  Source source = Source::Message;
  int32_t code = 0;
  std::string text;  // code page 1250
  int32_t contextKind = 0, contextParam = -1, contextParam2 = 0;
  std::string goods;  // for a message about one goods record (context 1): "towar <id> \"<name>\"" (code page 1250)
};

// Where the host shows an operation. Texts are code page 1250.
class OperationView {
 public:
  virtual ~OperationView() = default;
  virtual void operation(const std::string& text) = 0;
  virtual void status(const std::string& text) = 0;
  virtual void message(const StatusLine& line) = 0;
  virtual void progress(int32_t position, int32_t total) = 0;
  virtual void finished(RTCD type, const std::string& text) = 0;
  // A question; answers an ID* value. The default asks the process's prompt service.
  virtual int32_t ask(const std::string& text, const std::string& caption, int32_t style);
};

// Forwards to another view under one lock, so objects called on different threads can share it.
class LockedView final : public OperationView {
 public:
  explicit LockedView(OperationView& inner) : inner_(inner) {}
  void operation(const std::string& text) override;
  void status(const std::string& text) override;
  void message(const StatusLine& line) override;
  void progress(int32_t position, int32_t total) override;
  void finished(RTCD type, const std::string& text) override;
  int32_t ask(const std::string& text, const std::string& caption, int32_t style) override;

 private:
  std::mutex mutex_;
  OperationView& inner_;
};

// Writes to a stream (UTF-8): on a terminal one progress line redrawn in place, otherwise plain lines
// ("progress 40/100" only when the percentage moves by 10 or more). The bar is redrawn at most every
// kRedrawInterval (a driver may move it thousands of times a second); the position it last reached is drawn
// before the next line, so the bar never shows less than was done.
class StreamView final : public OperationView {
 public:
  static constexpr std::chrono::milliseconds kRedrawInterval{250};

  // `clock` times the redraws (the system's steady clock when null).
  StreamView(std::FILE* out, bool terminal, dob::os::Clock* clock = nullptr)
      : out_(out), terminal_(terminal), clock_(clock) {}
  void operation(const std::string& text) override;
  void status(const std::string& text) override;
  void message(const StatusLine& line) override;
  void progress(int32_t position, int32_t total) override;
  void finished(RTCD type, const std::string& text) override;

 private:
  void line(const std::string& utf8);
  void endBar();
  void drawBar(int32_t position, int32_t total);
  dob::os::Clock::TimePoint now() const;
  std::FILE* out_;
  bool terminal_;
  dob::os::Clock* clock_;
  bool barShown_ = false;
  int lastPercent_ = -100;
  // The bar as drawn, and a position waiting for its redraw.
  int32_t drawnPosition_ = -1, drawnTotal_ = -1;
  bool pending_ = false;
  int32_t pendingPosition_ = 0, pendingTotal_ = 0;
  std::optional<dob::os::Clock::TimePoint> lastDraw_;
};

// The text of a status line as the host prints it: "[E 0x80000033] Brak po\xB3\xB9czenia" (code page 1250),
// "[0x00000000]" omitted for texts without a code; a message about one goods record ends with " (towar 5
// \"Chleb\")", unless its text names the goods already.
std::string formatStatusLine(const StatusLine& line);
// A status line's text split from the code formatStatusLine puts before it: "[W 0x40000071] Brak towar\xF3w" is the
// kind "W" and the text "Brak towar\xF3w"; a text without a code has no kind. A summary says the text in its own
// words, whose kind may differ from the code's.
struct CodedText {
  std::string kind;  // the code's kind letters ("OK", "I", "W", "C", "E", "?"), empty without a code
  std::string text;
};
CodedText splitStatusCode(const std::string& text);

class HostStatus final : public dob::com::ComObject<HostStatus, DobUFStatus2> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobUFStatus2>, dob::com::Expose<DobUFStatus, DobUFStatus2>>;

  explicit HostStatus(OperationView& view) : view_(view) {}

  // What the operation left: the final type and text, whether it ended, the lines shown, the objects marked
  // done (host id and device id).
  bool ended() const;
  RTCD finalType() const;
  std::string finalText() const;
  std::vector<StatusLine> lines() const;
  std::vector<std::pair<int32_t, std::string>> doneObjects() const;
  int32_t successes() const;
  int32_t failures() const;
  // Asks the running operation to stop (answered through Przerwij unless stopping is blocked).
  void requestStop() { stopRequested_ = true; }
  // The string an operation code n refers to is base + n: 6001 for the cash-register and scale drivers, 6000
  // for the fiscal-printer drivers.
  void setOperationTextBase(int32_t base) { operationBase_ = base; }
  // The name of the host's goods record with an id (empty when unknown), for the messages about one record.
  void setGoodsNames(std::function<std::string(int32_t id)> names) { goodsNames_ = std::move(names); }
  // A goods the host itself refused before the driver saw it: the line is shown as the driver's refusals are
  // (code kGoodsRejected), it counts as a failure, and the operation ends at least with a warning.
  void refuseGoods(int32_t goodsId, const std::string& name, const std::string& text);
  // Why the driver will refuse some goods (goods id -> reason), added to the driver's refusal of that goods. The
  // refusal also names the goods file's columns of the fields the driver's checks of that goods found wrong.
  void setRefusalNotes(std::map<int32_t, std::string> notes);
  // The goods refused so far, by cause: the goods file's columns a refusal names (the fields the driver's checks of
  // that goods found wrong, "KodPLU+Nazwa" for two, or the column the host's own reason starts with, "VAT" of "VAT:
  // stawki 4 ..."), each with how many goods it refused, the most first; refusals that name no column are left out.
  std::vector<std::pair<std::string, int32_t>> refusalsByCause() const;

  HRESULT Wiatraczek() override { return S_OK; }
  HRESULT Powodzenie(std::int32_t step) override;
  HRESULT Niepowodzenie(std::int32_t step) override;
  HRESULT get_IlePowodzen(std::int32_t* pVal) override;
  HRESULT get_IleNiepowodzen(std::int32_t* pVal) override;
  HRESULT Opis(BSTR newVal, std::int32_t lErr) override;
  HRESULT KodOpis(std::int32_t lkod) override;
  HRESULT StatusOpis(BSTR newVal, std::int32_t lErr) override;
  HRESULT KodStatusOpis(std::int32_t lkod) override;
  HRESULT Szum(std::int32_t lSumStep) override;
  HRESULT WyzerujSzum() override;
  HRESULT put_Operacja(BSTR newVal) override;
  HRESULT KodOperacja(std::int32_t lkod) override;
  HRESULT put_Status(BSTR newVal) override;
  HRESULT KodStatus(std::int32_t lkod) override;
  HRESULT put_Typ(RTCD newVal) override;
  HRESULT get_Typ(RTCD* pVal) override;
  HRESULT OpuscTyp(RTCD newVal, RTCD* pVal) override;
  HRESULT get_Przerwij(VARIANT_BOOL* pVal) override;
  HRESULT put_ZablokujPrzerwanie(VARIANT_BOOL newVal) override;
  HRESULT put_Koniec(RTCD TypStatus, BSTR newVal) override;
  HRESULT KodKoniec(RTCD TypStatus, std::int32_t lErr) override;
  HRESULT Opis2(BSTR newVal, std::int32_t lErr, std::int32_t kind, std::int32_t param, std::int32_t param2) override;
  HRESULT KodOpis2(std::int32_t lkod, std::int32_t kind, std::int32_t param, std::int32_t param2) override;
  HRESULT put_OpisOperacji(BSTR newVal) override;
  HRESULT UstawPowodzenie(std::int32_t lObiektId, BSTR bstrObiektIdUF) override;

 private:
  void show(StatusLine line);
  void finish(RTCD type, std::string text);

  using Guard = std::lock_guard<std::recursive_mutex>;
  mutable std::recursive_mutex mutex_;
  OperationView& view_;
  std::atomic<int32_t> operationBase_{6001};
  int32_t successes_ = 0, failures_ = 0, noise_ = 0;
  RTCD type_ = 0;
  RTCD hostType_ = 0;  // the worst of the host's own refusals
  bool ended_ = false;
  std::atomic<bool> stopRequested_{false};
  bool stopBlocked_ = false;
  std::string finalText_;
  std::vector<StatusLine> lines_;
  std::vector<std::pair<int32_t, std::string>> done_;
  std::function<std::string(int32_t)> goodsNames_;
  std::map<int32_t, std::string> refusalNotes_;
  std::map<int32_t, int32_t> checkedFields_;  // goods id -> the field codes its check messages named
  std::map<std::string, int32_t> refusalCauses_;  // the columns a refusal names -> how many goods
};

class HostProgress final : public dob::com::ComObject<HostProgress, DobUFPasekPostepu> {
 public:
  explicit HostProgress(OperationView& view) : view_(view) {}
  int32_t position() const { return position_; }
  int32_t total() const { return total_; }
  // The total the bar runs to while the driver names none (the goods the host hands over).
  void expect(int32_t total);

  HRESULT Inicjuj() override;
  HRESULT Dopelnij() override;
  HRESULT UstawNa(std::int32_t newVal) override;
  HRESULT Rosnij(std::int32_t newVal) override;
  HRESULT put_Ostatni(std::int32_t newVal) override;
  HRESULT put_Krok(std::int32_t newVal) override;

 private:
  void moveTo(int64_t position);
  std::mutex mutex_;
  OperationView& view_;
  int32_t position_ = 0, total_ = 100, step_ = 1;
};

class HostDialog final : public dob::com::ComObject<HostDialog, DobUFDialog> {
 public:
  explicit HostDialog(OperationView& view) : view_(view) {}
  HRESULT MessageBox(BSTR bstrText, BSTR bstrCaption, std::int32_t lType, std::int32_t* plReturn) override;

 private:
  OperationView& view_;
};

}  // namespace dob::host
