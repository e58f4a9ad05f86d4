// The print routine of the configuration printouts (see printout.h).
#include "dialogs/common/printout.h"

#include "framework/descriptor/kindwords.h"
#include "platform/os/prompt.h"
#include "platform/text/codepage.h"
#include "platform/text/format.h"

namespace dob::dialogs {

namespace {

constexpr const char* kDocumentName = "Konfiguracja";
// Every section level indents its lines by this many blanks, through kIndentMore and kIndentLess.
constexpr int kSectionStep = 3;

}  // namespace

void CPrintout::beginPrintout() {
  m_lines.clear();
  m_lines.setStep(kSectionStep);
}

// kIndentMore comes before kEndLine, so the line after the title already carries the deeper
// indent. Example: a title at 0 blanks is followed by lines at 3.
void CPrintout::sectionTitle(std::string_view text) { m_lines << text << kIndentMore << kEndLine; }

// The line left open by the section's last entry holds only the inner indent and stays as a
// spacer. The next line starts at the outer level.
void CPrintout::endSection() { m_lines << kIndentLess << kEndLine; }

void CPrintout::labelValue(std::string_view label, std::string_view value) { m_lines << label << value << kEndLine; }

void CPrintout::headerSections(const PrintoutHeader& header, bool withSectionEnd) {
  using dob::text::utf8ToCp1250;
  // Any lines written earlier are cleared, so a subclass must call this first in buildPrintout.
  beginPrintout();
  sectionTitle(utf8ToCp1250("Urządzenie"));
  m_lines << "Typ: " << PrintDeviceKind{m_deviceKind} << kEndLine;
  labelValue("Model: ", header.model);
  endSection();

  sectionTitle("Sterownik");
  labelValue("Nazwa sterownika: ", header.driverName);
  labelValue("Wersja sterownika: ", header.driverVersion);
  labelValue("Producent sterownika: ", header.driverProducer);
  endSection();

  sectionTitle("Podstawowe parametry konfiguracji");
  if (const std::optional<PrintoutHeader::BasicSettings>& basic = header.basic) {
    labelValue(utf8ToCp1250("Nazwa urządzenia w programie: "), m_deviceName);
    labelValue(utf8ToCp1250("Podłączone do komputera: "), basic->computer);
    m_lines << utf8ToCp1250("Dostępne przez sieć: ") << PrintYesNo{basic->shared} << kEndLine;
    m_lines << utf8ToCp1250("Podłączone do innego komputera: ") << PrintYesNo{basic->networked} << kEndLine;
    // The warehouse line is printed only for device kind 1.
    if (m_deviceKind == 1) labelValue(utf8ToCp1250("W programie przyporządkowane do magazynu: "), basic->warehouse);
    labelValue("Katalog danych: ", basic->dataFolder);
  }
  // Without the section end, the basic section stays open for the subclass to extend.
  if (withSectionEnd) endSection();
}

void CPrintout::mappingSection(std::string_view title, const CListaPozycji& device, const CListaPozycji& host,
                               bool withSectionEnd) {
  sectionTitle(title);
  // The loop stops at the shorter list, and entries whose host id is -1 are skipped. Example:
  // device A, B, C with host ids 5, -1, 7 prints two lines.
  for (int32_t i = 0; i < device.Count() && i < host.Count(); ++i) {
    const CPozycjaListy mapped = host.Item(i);
    if (mapped.id == -1) continue;
    m_lines << device.Item(i).name << " - " << mapped.name << kEndLine;
  }
  if (withSectionEnd) endSection();
}

std::string CPrintout::titleLine() const {
  return "Wydruk konfiguracji " + SlowoRodzaju(m_deviceKind, kCaseGenitive, false, kWordLower);
}

std::string CPrintout::nameLine() const { return "'" + m_deviceName + "'"; }

void CPrintout::failure(const std::string& utf8Text) const {
  dob::os::showPrompt(dob::text::utf8ToCp1250(utf8Text), kDocumentName, MB_OK | MB_ICONERROR);
}

bool CPrintout::printConfiguration() {
  buildPrintout(true);
  // The final endSection leaves an empty line at indent 0. Trimming it keeps it from being printed
  // or from forcing a page break.
  m_lines.trimTrailingEmpty();
  const std::unique_ptr<dob::ui::PrintSurface> surface = dob::ui::choosePrinter({kDocumentName});
  // No surface means the user cancelled the print dialog, so no message is shown.
  if (surface == nullptr) return false;
  return printOn(*surface);
}

// A document that could not be started, or that stops part-way, is a failure: the user is told and the
// caller learns that nothing usable was printed.
bool CPrintout::printOn(dob::ui::PrintSurface& surface) {
  using Layout = PrintLayout;
  if (!surface.startDocument(kDocumentName)) {
    failure("Nie można rozpocząć wydruku konfiguracji.");
    return false;
  }
  if (!surface.startPage()) {
    surface.abortDocument();
    failure("Nie można rozpocząć wydruku konfiguracji.");
    return false;
  }
  // If the title font cannot be selected, the body font is not tried either, and the surface's
  // current font serves the whole document.
  const bool fonts = surface.selectFont({kPrintoutFont, Layout::kTitlePoints});
  const int width = surface.pageWidth();
  surface.drawCentred(titleLine(), 0, Layout::kTitleTop, width, Layout::kTitleSplit);
  surface.drawCentred(nameLine(), 0, Layout::kTitleSplit, width, Layout::kTitleBottom);
  if (fonts) surface.selectFont({kPrintoutFont, Layout::kBodyPoints});
  int y = Layout::kBodyTop;
  int page = 1;
  for (const std::string& line : m_lines.lines()) {
    // A line is drawn only if it ends within the page. Example: with a page height of 6000, the
    // first page holds body lines from 680 to 5880, which is 66 lines.
    if (surface.pageHeight() < y + Layout::kLinePitch) {
      surface.endPage();
      ++page;
      if (!surface.startPage()) {
        surface.abortDocument();
        // Pages are counted from 1, so the message names the page that was refused.
        failure(dob::text::format("Wydruk konfiguracji został przerwany: drukarka nie przyjęła strony %d.", page));
        return false;
      }
      y = Layout::kNextPageTop;
    }
    surface.drawText(Layout::kLeft, y, line);
    y += Layout::kLinePitch;
  }
  // The last page is always ended, even with no body lines, so the title page alone still prints.
  surface.endPage();
  if (!surface.endDocument()) {
    failure("Wydruk konfiguracji nie został ukończony.");
    return false;
  }
  return true;
}

}  // namespace dob::dialogs
