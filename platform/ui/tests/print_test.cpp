// The PDF surface: written without a display, named only when the document ends well, never through a link;
// and a process that printed without a display still shows no window.
#include "platform/ui/print.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/os/prompt.h"
#include "platform/ui/dialog.h"
#include "platform/ui/graphical.h"
#include "pdftext.h"
#include "nodisplay.h"
#include "sampledialog.h"

namespace dob::ui {
namespace {

namespace fs = std::filesystem;

class PdfSurface : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dob_print_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::size_t filesInFolder() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  fs::path folder_;
};

TEST_F(PdfSurface, WritesTheDocumentWithoutADisplayAndShowsNoWindowAfterwards) {
  ASSERT_EQ(::getenv("QT_QPA_PLATFORM"), nullptr) << "this test runs without a display";
  const fs::path target = folder_ / "konfiguracja.pdf";
  std::string error;
  std::unique_ptr<PrintSurface> surface = pdfPrintSurface(target.string(), error);
  ASSERT_NE(surface, nullptr) << error;
  ASSERT_TRUE(surface->startDocument("Konfiguracja"));
  ASSERT_TRUE(surface->startPage());
  EXPECT_EQ(surface->resolution(), kPrintResolution);
  // A4 less the margins, at 600 units per inch.
  EXPECT_NEAR(surface->pageWidth(), 4661, 20);
  EXPECT_NEAR(surface->pageHeight(), 6717, 20);
  EXPECT_TRUE(surface->selectFont({"Courier", 11.2}));
  surface->drawCentred("Wydruk konfiguracji kasy fiskalnej", 0, 200, surface->pageWidth(), 360);
  EXPECT_TRUE(surface->selectFont({"Courier", 8}));
  surface->drawText(100, 680, "Model: \xA3\xF3\x64\x9F");  // "Model: Łódź" in code page 1250
  EXPECT_TRUE(surface->endPage());
  ASSERT_TRUE(surface->startPage());
  surface->drawText(100, 200, "Druga strona");
  EXPECT_FALSE(fs::exists(target)) << "the file takes its name only when the document ends";
  ASSERT_TRUE(surface->endDocument());
  surface.reset();
  EXPECT_EQ(filesInFolder(), 1u);
  EXPECT_EQ(read(target).substr(0, 5), "%PDF-");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string text = test::pdfText(target);
  ASSERT_FALSE(text.empty()) << "pdftotext (poppler-utils) is needed to read the file";
  EXPECT_NE(text.find("Wydruk konfiguracji kasy fiskalnej"), std::string::npos) << text;
  EXPECT_NE(text.find("Model: Łódź"), std::string::npos) << text;
  EXPECT_NE(text.find("\f"), std::string::npos) << "two pages";

  // The toolkit now runs without windows: a dialog still answers Cancel and a prompt its default.
  test::SampleDialog dialog;
  EXPECT_EQ(runDialog(dialog), IDCANCEL);
  EXPECT_EQ(dob::os::showPrompt("Czy?", "Pytanie", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(choosePrinter({"Konfiguracja"}), nullptr);
}

TEST_F(PdfSurface, AGivenUpDocumentLeavesNoFile) {
  const fs::path target = folder_ / "przerwany.pdf";
  std::string error;
  std::unique_ptr<PrintSurface> surface = pdfPrintSurface(target.string(), error);
  ASSERT_NE(surface, nullptr) << error;
  ASSERT_TRUE(surface->startDocument("Konfiguracja"));
  ASSERT_TRUE(surface->startPage());
  surface->drawText(100, 680, "tekst");
  surface->abortDocument();
  surface.reset();
  EXPECT_EQ(filesInFolder(), 0u);

  // Nor does a surface dropped before its document ended.
  surface = pdfPrintSurface(target.string(), error);
  ASSERT_NE(surface, nullptr) << error;
  ASSERT_TRUE(surface->startDocument("Konfiguracja"));
  surface.reset();
  EXPECT_EQ(filesInFolder(), 0u);
}

TEST_F(PdfSurface, ALinkInThePlaceOfTheFileIsReplacedNotFollowed) {
  const fs::path victim = folder_ / "victim.txt";
  std::ofstream(victim) << "keep";
  const fs::path target = folder_ / "link.pdf";
  fs::create_symlink(victim, target);
  std::string error;
  std::unique_ptr<PrintSurface> surface = pdfPrintSurface(target.string(), error);
  ASSERT_NE(surface, nullptr) << error;
  ASSERT_TRUE(surface->startDocument("Konfiguracja"));
  ASSERT_TRUE(surface->startPage());
  ASSERT_TRUE(surface->endDocument());
  EXPECT_EQ(read(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read(target).substr(0, 5), "%PDF-");
}

TEST_F(PdfSurface, AFolderThatCannotBeWrittenIsSaid) {
  std::string error;
  EXPECT_EQ(pdfPrintSurface((folder_ / "missing" / "a.pdf").string(), error), nullptr);
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  EXPECT_EQ(pdfPrintSurface("", error), nullptr);
}

// Whatever platform QT_QPA_PLATFORM names, and whether or not its display is there, a dialog nobody can see
// answers Cancel with its line and a PDF is written without a window: the process never ends on a platform that
// cannot start. Each run is a process of its own, as the toolkit starts once per process.
class PlatformNamed : public PdfSurface, public ::testing::WithParamInterface<const char*> {
protected:
  void SetUp() override {
    PdfSurface::SetUp();
    dob::ui::testing::useUnreachableDisplays(GetParam(), folder_);
  }
  static std::string cancelledOnStandardError(DialogModel& dialog) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runDialog(dialog), IDCANCEL);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_P(PlatformNamed, ADialogAnswersCancelAndThePdfIsWritten) {
  const std::string line = "Próbka: okno nie może być wyświetlone (brak ekranu); wybrano Anuluj.\n";
  test::SampleDialog dialog;
  EXPECT_FALSE(canShowDialogs());
  EXPECT_EQ(cancelledOnStandardError(dialog), line);

  const fs::path target = folder_ / "wydruk.pdf";
  std::string error;
  std::unique_ptr<PrintSurface> surface = pdfPrintSurface(target.string(), error);
  ASSERT_NE(surface, nullptr) << error;
  ASSERT_TRUE(surface->startDocument("Konfiguracja"));
  ASSERT_TRUE(surface->startPage());
  surface->drawText(100, 680, "Model: Elzab");
  ASSERT_TRUE(surface->endDocument());
  surface.reset();
  EXPECT_EQ(read(target).substr(0, 5), "%PDF-");

  // The toolkit now runs on a windowless platform: the same answer, and a prompt goes to standard error.
  EXPECT_EQ(cancelledOnStandardError(dialog), line);
  EXPECT_EQ(dob::os::showPrompt("Czy?", "Pytanie", MB_YESNO | MB_ICONQUESTION), IDYES);
}

INSTANTIATE_TEST_SUITE_P(EveryPlatform, PlatformNamed,
                         ::testing::Values("", "offscreen", "minimal", "xcb", "wayland", "eglfs", "xcb;wayland"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = *info.param == '\0' ? "unset" : info.param;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace dob::ui
