// The print dialog seam, the PDF surface and the recording surface (see print.h).
#include "platform/ui/print.h"

#include <cstdio>
#include <mutex>

#include "platform/text/codepage.h"
#include "platform/ui/graphical.h"

namespace dob::ui {

namespace {

// These are function-local statics, so they are built on first use whatever the order of static
// initialisation.
std::mutex& printRunnerMutex() {
  static std::mutex mutex;
  return mutex;
}

PrintDialogRunner& printRunnerSlot() {
  static PrintDialogRunner runner;
  return runner;
}

}  // namespace

PrintDialogRunner setPrintDialogRunner(PrintDialogRunner runner) {
  std::lock_guard lock(printRunnerMutex());
  // After the swap the parameter holds the old runner, which is returned. An empty runner restores
  // the default because choosePrinter tests it.
  std::swap(printRunnerSlot(), runner);
  return runner;
}

std::unique_ptr<PrintSurface> choosePrinter(const PrintRequest& request) {
  // The runner is copied under the lock and called outside it, so a runner may itself call
  // setPrintDialogRunner without deadlocking.
  PrintDialogRunner runner;
  {
    std::lock_guard lock(printRunnerMutex());
    runner = printRunnerSlot();
  }
  if (runner) return runner(request);
  if (GraphicalLayer* layer = graphicalLayer()) return layer->choosePrinter(request);
  // The document name is converted from code page 1250 to UTF-8 for standard error, and the answer
  // is the same as a cancelled dialog.
  const std::string line =
      dob::text::cp1250ToUtf8(request.documentName) + ": okno drukowania nie może być wyświetlone (brak ekranu); wybrano Anuluj.\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return nullptr;
}

std::unique_ptr<PrintSurface> pdfPrintSurface(const std::string& path, std::string& error) {
  // windowlessLayer skips the display check, so a PDF can be written without one.
  GraphicalLayer* layer = windowlessLayer();
  if (layer == nullptr) {
    error = "the graphical layer cannot be loaded";
    return nullptr;
  }
  return layer->pdfSurface(path, error);
}

// --- borrowed surfaces ---------------------------------------------------------------------------------

namespace {

// Every call is forwarded to the target. Destroying this object leaves the target, which the
// caller owns, untouched.
class BorrowedSurface final : public PrintSurface {
public:
  explicit BorrowedSurface(PrintSurface& target) : m_target(target) {}
  bool startDocument(const std::string& name) override { return m_target.startDocument(name); }
  bool startPage() override { return m_target.startPage(); }
  bool endPage() override { return m_target.endPage(); }
  bool endDocument() override { return m_target.endDocument(); }
  void abortDocument() override { m_target.abortDocument(); }
  int pageWidth() const override { return m_target.pageWidth(); }
  int pageHeight() const override { return m_target.pageHeight(); }
  int resolution() const override { return m_target.resolution(); }
  bool selectFont(const PrintFont& font) override { return m_target.selectFont(font); }
  void drawCentred(const std::string& text, int left, int top, int right, int bottom) override {
    m_target.drawCentred(text, left, top, right, bottom);
  }
  void drawText(int x, int y, const std::string& text) override { m_target.drawText(x, y, text); }

private:
  PrintSurface& m_target;
};

}  // namespace

std::unique_ptr<PrintSurface> borrowedSurface(PrintSurface& surface) { return std::make_unique<BorrowedSurface>(surface); }

// --- RecordingPrintSurface ------------------------------------------------------------------------------

bool RecordingPrintSurface::startDocument(const std::string& name) {
  // A refused call records no event; this holds for every failure below.
  if (failStartDocument) return false;
  m_events.push_back({Event::Kind::StartDocument, name});
  return true;
}

bool RecordingPrintSurface::startPage() {
  // failPage is compared with the number this page would get. For example, with failPage 2 the
  // first call makes m_pages 1, and the second sees 2 == 1 + 1 and fails, leaving m_pages at 1.
  // The value 0 never matches.
  if (failPage == m_pages + 1) return false;
  ++m_pages;
  m_events.push_back({Event::Kind::StartPage, {}});
  return true;
}

bool RecordingPrintSurface::endPage() {
  m_events.push_back({Event::Kind::EndPage, {}});
  return true;
}

bool RecordingPrintSurface::endDocument() {
  if (failEndDocument) return false;
  m_events.push_back({Event::Kind::EndDocument, {}});
  return true;
}

void RecordingPrintSurface::abortDocument() { m_events.push_back({Event::Kind::Abort, {}}); }

bool RecordingPrintSurface::selectFont(const PrintFont& font) {
  if (failFonts) return false;
  // The family goes in text; points is set separately, since it is the last member and not given
  // in the braces.
  Event event{Event::Kind::Font, font.family};
  event.points = font.points;
  m_events.push_back(event);
  return true;
}

void RecordingPrintSurface::drawCentred(const std::string& text, int left, int top, int right, int bottom) {
  // The band's left and top go in x and y, then right and bottom.
  m_events.push_back({Event::Kind::Centred, text, left, top, right, bottom});
}

void RecordingPrintSurface::drawText(int x, int y, const std::string& text) {
  m_events.push_back({Event::Kind::Text, text, x, y});
}

std::vector<RecordingPrintSurface::Placed> RecordingPrintSurface::placedTexts() const {
  std::vector<Placed> placed;
  int page = 0;
  for (const Event& event : m_events) {
    // Pages are counted from StartPage events, so text drawn before the first page gets page 0.
    if (event.kind == Event::Kind::StartPage) ++page;
    if (event.kind == Event::Kind::Text) placed.push_back({page, event.x, event.y, event.text});
  }
  return placed;
}

}  // namespace dob::ui
