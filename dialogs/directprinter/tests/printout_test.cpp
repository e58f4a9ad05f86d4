// The direct printer's configuration printout: its lines for each model, the VAT section with and without a
// mapping, and DrukujKonfiguracje through the print dialog.
#include "dialogs/directprinter/printout.h"

#include "dialogs/directprinter/tests/fixture.h"
#include "dialogs/directprinter/thermaldlg.h"
#include "platform/text/codepage.h"
#include "platform/ui/print.h"

namespace thermaldlg_test {
namespace {

using namespace dob::dialogs::thermaldlg;
using dob::com::ComPtr;
using dob::text::utf8ToCp1250;

// Each linesOf call rewrites the store for the given model, reads it back through the host's
// configuration object and builds the printout from that, so the lines show what the host holds.
class PrintoutTest : public ThermalDialogTest {
protected:
  // The printout's lines of a configuration of `model` as the host holds it.
  std::vector<std::string> linesOf(const std::string& model, std::vector<dob::host::MapEntry> vatMap) {
    // The sample record is stored first and the VAT map of device 1 is then replaced on disk, so
    // the printout sees the map the host reads, not one the fixture passes in.
    makeStore(model, sampleRecord());
    dob::host::StoreFile file(storePath());
    std::string error;
    EXPECT_TRUE(file.load(false, error)) << error;
    // The map is replaced, not extended: an empty vector gives a printout with no mapped rates.
    file.store().findDevice(1)->vatMap = std::move(vatMap);
    EXPECT_TRUE(dob::host::saveStore(file.file(), file.store(), error)) << error;
    ComPtr<dob::host::HostConfiguration> host = hostConfiguration();
    thermal::CCzConfigThermal config;
    // EXPECT rather than ASSERT, so a failed read still builds a printout and the line comparisons
    // show what is missing.
    EXPECT_TRUE(config.CzytajZHosta(host.get()));
    // The 0x8 mask passed here does not narrow the lines: PrintEntryTest below gets the same
    // printed text for 0xFFFF, 0x8 and 0.
    CThermalPrintout printout(config, 0x8);
    printout.buildPrintout(true);
    // Only empty lines are trimmed; the three-space separator after the last section is not empty
    // and stays, as the expected list ends with it.
    printout.lines().trimTrailingEmpty();
    EXPECT_EQ(printout.deviceKind(), 2);
    EXPECT_EQ(printout.deviceName(), "Drukarka w sklepie");
    return printout.lines().lines();
  }
  // The lines of the section with this title, without the title.
  static std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& title) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : lines) {
      // The title line opens the section and is not part of its body.
      if (line == title) {
        in = true;
        continue;
      }
      // Body lines start with three spaces; rfind at position 0 tests that prefix, and the first
      // line without it (the next title) ends the section.
      if (in && line.rfind("   ", 0) != 0) break;
      // The separator "   " is exactly three characters and is dropped; other body lines lose
      // their indent, so "   PTU A - A" becomes "PTU A - A".
      if (in && line.size() > 3) out.push_back(line.substr(3));
    }
    return out;
  }
};

TEST_F(PrintoutTest, TheLinesOfAPosnetPrinter) {
  // Rates A and C are mapped, and each gives one "PTU x - x" line in the VAT section.
  const std::vector<std::string> lines = linesOf("POSNET THERMAL 2001", {{'A', 1, 0}, {'C', 3, 0}});
  const std::vector<std::string> expected = {
      utf8ToCp1250("Urządzenie"),
      "   Typ: drukarka fiskalna",
      "   Model: POSNET THERMAL 2001",
      "   ",
      "Sterownik",
      "   Nazwa sterownika: directprinter",
      "   Wersja sterownika: 3.8.3",
      "   Producent sterownika: Dobmar",
      "   ",
      "Podstawowe parametry konfiguracji",
      utf8ToCp1250("   Nazwa urządzenia w programie: Drukarka w sklepie"),
      utf8ToCp1250("   Podłączone do komputera: KASA1"),
      utf8ToCp1250("   Dostępne przez sieć: nie"),
      utf8ToCp1250("   Podłączone do innego komputera: nie"),
      "   Katalog danych: " + (m_folder / "dane").string(),
      "   ",
      utf8ToCp1250("Parametry połączenia"),
      utf8ToCp1250("   Podłączone do portu: COM2"),
      "   Czas na potwierdzenie lub zmiane papieru [min] : 5",
      "   ",
      utf8ToCp1250("Mapowanie stawek VAT (nazwa w urządzeniu - symbol w programie)"),
      "   PTU A - A",
      "   PTU C - C",
      "   ",
      "Dodatkowe parametry konfiguracji",
      "   Dodatkowa linia paragonu nr 1: Zapraszamy",
      "   Dodatkowa linia paragonu nr 2: ponownie",
      "   Dodatkowa linia paragonu nr 3: ",
      "   Oznaczenie terminala: T01",
      "   Czas przed otwarciem szuflady [ms]: 300",
      utf8ToCp1250("   Drukowanie dokumentów niefiskalnych na oryginale: tak"),
      utf8ToCp1250("   Kontrolowanie daty i czasu w drukarce przed rejestracją dokumentu: nie"),
      utf8ToCp1250("   Otwarcie szufaldy po zakończeniu rejestracji dokumentu: tak"),
      "   Drukowanie informacji o rabatach: tak",
      "   Drukowanie systemowego numeru transakcji wg komputera: nie",
      "   ",
  };
  // Sizes are compared first so the element loop never reads past either vector; streaming the
  // index names the line that differs.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
}

TEST_F(PrintoutTest, TheAdditionalSectionByModel) {
  // Seven lines for the INNOVA printers, ten for the POSNET ones.
  struct Case {
    const char* model;
    std::size_t count;
  };
  // Counts are of body lines without the title and the separator: the POSNET list in the test
  // above has ten in this section.
  for (const Case& c :
       {Case{"POSNET THERMAL 2001", 10}, Case{"INNOVA PROFIT", 7}, Case{"INNOVA MARKET", 7}, Case{"POSNET temo", 10}}) {
    const auto lines = section(linesOf(c.model, {}), "Dodatkowe parametry konfiguracji");
    EXPECT_EQ(lines.size(), c.count) << c.model;
  }
}

TEST_F(PrintoutTest, AVatMapWithoutAMappedRateHasNoLines) {
  // A host id of -1 keeps rate A in the map while mapping it to nothing, so no PTU line is printed
  // for it.
  const auto lines = linesOf("POSNET temo", {{'A', -1, 0}});
  const std::string title = utf8ToCp1250("Mapowanie stawek VAT (nazwa w urządzeniu - symbol w programie)");
  EXPECT_TRUE(section(lines, title).empty());
  const auto at = std::find(lines.begin(), lines.end(), title);
  ASSERT_NE(at, lines.end());
  // The title is followed straight away by the separator line; at + 1 is valid because that
  // separator always follows the title.
  EXPECT_EQ(*(at + 1), "   ") << "the title, then the section's end";
}

// Forwards to a recording surface the test keeps.
class KeptSurface final : public dob::ui::PrintSurface {
public:
  // Holds a reference only: the dialog owns and destroys this wrapper, while the recording surface
  // it forwards to must outlive it and stay readable by the test afterwards.
  explicit KeptSurface(dob::ui::RecordingPrintSurface& target) : m_target(target) {}
  bool startDocument(const std::string& name) override { return m_target.startDocument(name); }
  bool startPage() override { return m_target.startPage(); }
  bool endPage() override { return m_target.endPage(); }
  bool endDocument() override { return m_target.endDocument(); }
  void abortDocument() override { m_target.abortDocument(); }
  int pageWidth() const override { return m_target.pageWidth(); }
  int pageHeight() const override { return m_target.pageHeight(); }
  int resolution() const override { return m_target.resolution(); }
  bool selectFont(const dob::ui::PrintFont& font) override { return m_target.selectFont(font); }
  void drawCentred(const std::string& text, int left, int top, int right, int bottom) override {
    m_target.drawCentred(text, left, top, right, bottom);
  }
  void drawText(int x, int y, const std::string& text) override { m_target.drawText(x, y, text); }

private:
  dob::ui::RecordingPrintSurface& m_target;
};

// Each test starts from an INNOVA PROFIT store and a fresh dialog with only the host's
// configuration advised; printing needs no driver operations.
class PrintEntryTest : public ThermalDialogTest {
protected:
  void SetUp() override {
    ThermalDialogTest::SetUp();
    makeStore("INNOVA PROFIT", sampleRecord());
    ASSERT_EQ(dob::com::createObject<CThermalDlg>(dialog_.put()), S_OK);
    host_ = hostConfiguration();
    ComPtr<IConnectionPointContainer> container;
    dialog_->QueryInterface(IID_IConnectionPointContainer, container.putVoid());
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_DobUFKonfiguracja, point.put()), S_OK);
    DWORD cookie = 0;
    // The host is advised through its DobUFKonfiguracja face; the cookie is not kept, so the
    // dialog's release ends the connection.
    ASSERT_EQ(point->Advise(static_cast<DobUFKonfiguracja*>(host_.get()), &cookie), S_OK);
  }
  void TearDown() override {
    // Puts back the runner that printer() replaced, so later tests see the print dialog they
    // expect.
    dob::ui::setPrintDialogRunner(std::move(previous_));
    // The dialog is released before the host and before the base fixture tears down the store.
    dialog_ = nullptr;
    host_ = nullptr;
    ThermalDialogTest::TearDown();
  }
  // Replaces the print dialog with one that answers at once: a null surface makes the runner
  // return no surface, as a cancelled dialog would; otherwise each run gets a new KeptSurface over
  // the test's recorder.
  void printer(dob::ui::RecordingPrintSurface* surface) {
    previous_ = dob::ui::setPrintDialogRunner(
        [surface](const dob::ui::PrintRequest&) -> std::unique_ptr<dob::ui::PrintSurface> {
          if (surface == nullptr) return nullptr;
          return std::make_unique<KeptSurface>(*surface);
        });
  }

  ComPtr<DobUFDrvDlg> dialog_;
  ComPtr<dob::host::HostConfiguration> host_;
  dob::ui::PrintDialogRunner previous_;
};

TEST_F(PrintEntryTest, ThePrintoutGoesToThePrinterChosenWhateverTheMask) {
  std::vector<std::vector<std::string>> printed;
  // All bits, one bit and no bits; the printed text must be the same for all three.
  for (int32_t mask : {0xFFFF, 0x8, 0}) {
    dob::ui::RecordingPrintSurface surface(4800, 6600);
    printer(&surface);
    // -2 is neither 0 nor 1, so the check below proves the entry point wrote its answer.
    VARIANT_BOOL result = -2;
    ASSERT_EQ(dialog_->DrukujKonfiguracje2(mask, &result), S_OK);
    EXPECT_EQ(result, 1);
    std::vector<std::string> texts;
    for (const auto& placed : surface.placedTexts()) texts.push_back(placed.text);
    printed.push_back(texts);
    ASSERT_FALSE(surface.events().empty());
    EXPECT_EQ(surface.events().front().text, "Konfiguracja");
  }
  // Equal placed texts for every mask show that the mask does not filter the printed
  // configuration.
  EXPECT_EQ(printed[0], printed[1]);
  EXPECT_EQ(printed[0], printed[2]);
  EXPECT_NE(std::find(printed[0].begin(), printed[0].end(), "   Model: INNOVA PROFIT"), printed[0].end());
}

TEST_F(PrintEntryTest, ACancelledPrintDialogAnswersZero) {
  // With no surface the print is treated as cancelled: S_OK, an answer of 0, and no message box.
  printer(nullptr);
  VARIANT_BOOL result = -2;
  ASSERT_EQ(dialog_->DrukujKonfiguracje(&result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(prompts.prompts().empty());
}

}  // namespace
}  // namespace thermaldlg_test
