// Print surfaces on the toolkit (see print.h).
#include "platform/ui/qt/print.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ui/qt/application.h"
#include "platform/ui/qt/text.h"

namespace dob::ui::qt {

namespace {

// A surface on a paged device: the painter begins with the document and its first page; each further page is
// a new page of the device.
class PainterSurface : public PrintSurface {
public:
  explicit PainterSurface(QPagedPaintDevice& device) : m_device(device) {}
  ~PainterSurface() override {
    if (m_painter.isActive()) m_painter.end();
  }

  bool startDocument(const std::string& name) override {
    if (m_painter.isActive()) return false;
    nameDocument(fromCp1250(name));
    if (!m_painter.begin(&m_device)) return false;
    m_firstPage = true;
    return true;
  }

  bool startPage() override {
    if (!m_painter.isActive()) return false;
    if (m_firstPage) {
      m_firstPage = false;
      return true;
    }
    return m_device.newPage();
  }

  bool endPage() override { return m_painter.isActive(); }

  bool endDocument() override {
    if (!m_painter.isActive()) return false;
    return m_painter.end() && finish();
  }

  void abortDocument() override {
    if (m_painter.isActive()) m_painter.end();
    discard();
  }

  int pageWidth() const override { return m_device.width(); }
  int pageHeight() const override { return m_device.height(); }
  int resolution() const override { return m_device.logicalDpiY(); }

  bool selectFont(const PrintFont& font) override {
    if (!m_painter.isActive() || font.points <= 0) return false;
    QFont chosen(QString::fromLatin1(font.family.c_str()));
    chosen.setStyleHint(QFont::TypeWriter);
    chosen.setFixedPitch(true);
    chosen.setPointSizeF(font.points);
    m_painter.setFont(chosen);
    return true;
  }

  void drawCentred(const std::string& text, int left, int top, int right, int bottom) override {
    if (!m_painter.isActive()) return;
    m_painter.drawText(QRect(left, top, right - left, bottom - top), Qt::AlignCenter | Qt::TextSingleLine,
                       fromCp1250(text));
  }

  void drawText(int x, int y, const std::string& text) override {
    if (!m_painter.isActive()) return;
    m_painter.drawText(QPoint(x, y + m_painter.fontMetrics().ascent()), fromCp1250(text));
  }

protected:
  virtual void nameDocument(const QString& name) = 0;
  // After the painter ended well: what the device still has to do; false when the document is lost.
  virtual bool finish() { return true; }
  virtual void discard() {}

private:
  QPagedPaintDevice& m_device;
  QPainter m_painter;
  bool m_firstPage = true;
};

class PrinterSurface final : public PainterSurface {
public:
  explicit PrinterSurface(std::unique_ptr<QPrinter> printer) : PainterSurface(*printer), m_printer(std::move(printer)) {}

private:
  void nameDocument(const QString& name) override { m_printer->setDocName(name); }
  bool finish() override { return m_printer->printerState() != QPrinter::Error; }
  void discard() override { m_printer->abort(); }

  std::unique_ptr<QPrinter> m_printer;
};

// Margins of a PDF page: the unprintable edge of a usual printer, so the page looks as it would printed.
constexpr double kPdfMarginMillimetres = 6.35;

// The file and the writer on it, made before the painter surface that paints on the writer.
struct PdfDevice {
  PdfDevice(std::unique_ptr<QFile> output) : file(std::move(output)), writer(std::make_unique<QPdfWriter>(file.get())) {
    writer->setResolution(kPrintResolution);
    writer->setCreator(QStringLiteral("Dobmar"));
    const QMarginsF margins(kPdfMarginMillimetres, kPdfMarginMillimetres, kPdfMarginMillimetres, kPdfMarginMillimetres);
    writer->setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, margins, QPageLayout::Millimeter));
  }

  std::unique_ptr<QFile> file;
  std::unique_ptr<QPdfWriter> writer;
};

class PdfSurface final : private PdfDevice, public PainterSurface {
public:
  PdfSurface(std::unique_ptr<QFile> output, std::string temporary, std::string path)
      : PdfDevice(std::move(output)), PainterSurface(*writer), m_temporary(std::move(temporary)), m_path(std::move(path)) {}

  ~PdfSurface() override {
    if (!m_kept) ::unlink(m_temporary.c_str());
  }

private:
  void nameDocument(const QString& name) override { writer->setTitle(name); }

  bool finish() override {
    if (!file->flush() || ::fsync(file->handle()) != 0) return false;
    file->close();
    if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) return false;
    m_kept = true;
    return true;
  }

  void discard() override { file->close(); }

  std::string m_temporary;
  std::string m_path;
  bool m_kept = false;
};

}  // namespace

std::unique_ptr<PrintSurface> choosePrinter(const PrintRequest& request) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setResolution(kPrintResolution);
  printer->setDocName(fromCp1250(request.documentName));
  QPrintDialog dialog(printer.get());
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  // Printing to a file stays: on many systems it is the only printer there is.
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  if (dialog.exec() != QDialog::Accepted || !printer->isValid()) return nullptr;
  printer->setResolution(kPrintResolution);
  return std::make_unique<PrinterSurface>(std::move(printer));
}

std::unique_ptr<PrintSurface> pdfSurface(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "no file name";
    return nullptr;
  }
  // A fresh file beside the target, created for this process alone (mode 0600, never an existing file or a
  // link), renamed to the target when the document ends well.
  std::vector<char> name(path.begin(), path.end());
  const std::string suffix = ".XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    ::unlink(name.data());
    error = "cannot write " + std::string(name.data());
    return nullptr;
  }
  return std::make_unique<PdfSurface>(std::move(file), std::string(name.data()), path);
}

}  // namespace dob::ui::qt
