// Printing: a print surface that text is laid out on in device units, the print dialog that picks one, and a
// PDF file surface.
//
// Layout code writes to a PrintSurface: a document of pages, a font by family and point size, text in a band
// or at a point. The graphical layer gives a surface over the printer chosen in the print dialog or over a
// PDF file; both are set to 600 device units per inch, so positions written in device units keep their size on
// every printer. Tests record what is drawn with a RecordingPrintSurface and script the print dialog with
// setPrintDialogRunner. Texts are code page 1250.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dob::ui {

// Device units per inch of the printer and PDF surfaces.
inline constexpr int kPrintResolution = 600;

struct PrintFont {
  std::string family;  // "Courier": a fixed-pitch face
  double points = 10;
};

class PrintSurface {
public:
  virtual ~PrintSurface() = default;

  // The document (its name is what a print queue shows); false when it cannot start.
  virtual bool startDocument(const std::string& name) = 0;
  // A page of the started document; false when the printer refuses it.
  virtual bool startPage() = 0;
  virtual bool endPage() = 0;
  // Finishes the document; false when it could not be completed (nothing usable was printed).
  virtual bool endDocument() = 0;
  // Gives up a started document: a file surface leaves no file, a printer drops the job where it can.
  virtual void abortDocument() = 0;

  // The printable area in device units, and the units per inch.
  virtual int pageWidth() const = 0;
  virtual int pageHeight() const = 0;
  virtual int resolution() const = 0;

  // Uses a font for what is drawn next; false (the font in use stays) when it cannot be made.
  virtual bool selectFont(const PrintFont& font) = 0;
  // One line centred horizontally and vertically in the band [left, right) x [top, bottom).
  virtual void drawCentred(const std::string& text, int left, int top, int right, int bottom) = 0;
  // One line whose top left corner is (x, y).
  virtual void drawText(int x, int y, const std::string& text) = 0;
};

// What the print dialog is asked for. The dialog offers no selection and no page range; copies are the
// printer's.
struct PrintRequest {
  std::string documentName;
};

// Shows the print dialog: the surface of the chosen printer, or nullptr when the user cancelled or no printer
// can be used.
using PrintDialogRunner = std::function<std::unique_ptr<PrintSurface>(const PrintRequest&)>;
// Installs the print dialog of the process (tests and hosts that print without asking); returns the one it
// replaces; an empty runner restores the default (the graphical layer's dialog while a display is reachable,
// else nullptr with one line on standard error).
PrintDialogRunner setPrintDialogRunner(PrintDialogRunner runner);
std::unique_ptr<PrintSurface> choosePrinter(const PrintRequest& request);

// A surface writing a PDF file at `path` (no dialog). The file is written under a fresh name beside it,
// created for this process alone and never through a symbolic link, and takes its name only when the
// document ends well. It works without a display (the toolkit then runs without windows). nullptr with the
// reason (UTF-8) when the toolkit cannot be loaded.
std::unique_ptr<PrintSurface> pdfPrintSurface(const std::string& path, std::string& error);

// A surface that draws on one the caller keeps: a print dialog runner hands it over, and the kept surface
// (a recording one in tests) outlives the print.
std::unique_ptr<PrintSurface> borrowedSurface(PrintSurface& surface);

// A surface that records what is drawn (tests), with the page size given and failures on request.
class RecordingPrintSurface final : public PrintSurface {
public:
  struct Event {
    enum class Kind { StartDocument, StartPage, EndPage, EndDocument, Abort, Font, Centred, Text };
    Kind kind;
    std::string text;  // the text drawn, the document name, the font family
    int x = 0;         // Text: the point; Centred: left, top, right, bottom
    int y = 0;
    int right = 0;
    int bottom = 0;
    double points = 0;  // Font
  };

  RecordingPrintSurface(int width, int height) : m_width(width), m_height(height) {}

  // Failures: the document does not start; the page with this number (1 the first) does not start; fonts
  // cannot be made; the document does not end well.
  bool failStartDocument = false;
  int failPage = 0;
  bool failFonts = false;
  bool failEndDocument = false;

  const std::vector<Event>& events() const { return m_events; }
  // The texts drawn at a point with their page (1 the first) and position.
  struct Placed {
    int page;
    int x;
    int y;
    std::string text;
  };
  std::vector<Placed> placedTexts() const;
  int pagesStarted() const { return m_pages; }

  bool startDocument(const std::string& name) override;
  bool startPage() override;
  bool endPage() override;
  bool endDocument() override;
  void abortDocument() override;
  int pageWidth() const override { return m_width; }
  int pageHeight() const override { return m_height; }
  int resolution() const override { return kPrintResolution; }
  bool selectFont(const PrintFont& font) override;
  void drawCentred(const std::string& text, int left, int top, int right, int bottom) override;
  void drawText(int x, int y, const std::string& text) override;

private:
  int m_width;
  int m_height;
  int m_pages = 0;
  std::vector<Event> m_events;
};

}  // namespace dob::ui
