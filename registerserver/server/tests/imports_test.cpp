// Goods import and sales import of a spawned server, driven by a host in this process (hostfixture.h) against
// the device program with the test plug-in: what reaches the host's goods list and fiscal documents, the
// kept copy of sales (obroty.xml) after a failure, and the final status of every outcome.
#include "registerserver/server/tests/hostfixture.h"

#include <algorithm>

namespace {

using namespace regservertest;
using ::testing::_;
using ::testing::HasSubstr;

// Status codes as the host receives them.
constexpr uint32_t kBrakTowarow = 0x40000071;
constexpr uint32_t kBrakSprzedazy = 0x40000138;
constexpr uint32_t kDokumentUtworzony = 0x1000012D;
constexpr uint32_t kDokumentNieUtworzony = 0x40000136;
constexpr uint32_t kNieMoznaDodacDokumentu = 0x80000141;
constexpr uint32_t kSprzedazUsunieta = 0x1000012E;
constexpr uint32_t kSprzedazNieUsunieta = 0x40000139;
constexpr uint32_t kSprzedazZapisana = 0x4000013A;
constexpr uint32_t kSprzedazZPliku = 0x4000013B;
constexpr uint32_t kAnulowanoOdbior = 0x80000142;
constexpr uint32_t kCenaSpozaMapowania = 0x40000069;

std::string kodKoniec(int type, uint32_t code) {
  return "KodKoniec(" + std::to_string(type) + ", " + std::to_string(code) + ")";
}

std::string koniec(int type, const std::string& text) { return "Koniec(" + std::to_string(type) + ", " + text + ")"; }

// A message line as the fixture records it: "text #code", "#code" for KodOpis, "status #code" for
// KodStatusOpis.
bool hasMessageWithCode(const std::vector<std::string>& messages, uint32_t code) {
  const std::string suffix = "#" + std::to_string(code);
  return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
    return m.size() >= suffix.size() && m.compare(m.size() - suffix.size(), suffix.size(), suffix) == 0;
  });
}

std::vector<std::string> savedCodes(const HostImport& host, bool added) {
  std::vector<std::string> codes;
  for (const auto& record : host.saved)
    if (record.added == added) codes.push_back(record.plu);
  return codes;
}

class ImportTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Both price positions of the test model are mapped, so records carry both prices into the host.
    priceMap_ = {{1, 10, std::string("detaliczna")}, {2, 20, std::string("hurtowa")}};
  }
};

// ---- goods import -------------------------------------------------------------------------------------------

TEST_F(ImportTest, EachModeAddsOrUpdatesWhatItAllowsAndReportsTheRest) {
  struct Case {
    const char* name;
    TRYB_IMPORT_PLU mode;
    std::vector<std::string> added, updated;
    int failures;
    const char* refusal;  // the start of the message for a record the mode does not allow
  };
  const Case cases[] = {
      {"add", trybImportDodaj, {"1", "3"}, {}, 1,
       "Towar o kodzie PLU '2' i nazwie 'Towar 2' zosta\xB3 odczytany z urz\xB9" "dzenia, ale nie mo\xBF" "e zosta\xE6 dodany"},
      {"update", trybImportUaktualnij, {}, {"2"}, 2,
       "Towar o kodzie '1' i nazwie 'Towar 1' zosta\xB3 odczytany z urz\xB9" "dzenia, ale nie mo\xBF" "e by\xE6 uaktualniony"},
      {"both", trybImportDodajUaktualnij, {"1", "3"}, {"2"}, 0, nullptr},
  };
  progKomCfg_ = "import=3\n";
  import_.existing = {"2"};
  createAndAdvise();
  adviseImport(true);
  auto plu = goodsDriver();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    import_.mode = c.mode;
    import_.saved.clear();
    forgetOutcome();
    ASSERT_EQ(plu->ImportujTowary(), S_OK);
    EXPECT_EQ(savedCodes(import_, true), c.added);
    EXPECT_EQ(savedCodes(import_, false), c.updated);
    EXPECT_EQ(failures_, c.failures);
    EXPECT_EQ(successes_, static_cast<int32_t>(c.added.size() + c.updated.size()));
    if (c.refusal != nullptr) {
      const auto seen = messages();
      EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const std::string& m) { return m.rfind(c.refusal, 0) == 0; }))
          << ::testing::PrintToString(seen);
    }
    // Records the mode refused make the import end as a warning.
    EXPECT_EQ(endings(), std::vector<std::string>{c.failures ? "Koniec(2, )" : "Koniec(0, )"});
  }
  plu.reset();
  EXPECT_EQ(foreignThreadCalls_, 0);
}

// The fields of one record: name, device VAT id, identifying text (the PLU code for this configuration), one
// price per mapped position with the purchase price derived from the first one only.
TEST_F(ImportTest, AnImportedRecordCarriesItsFieldsAndPrices) {
  progKomCfg_ = "import=1\n";
  createAndAdvise();
  adviseImport(true);
  ASSERT_EQ(goodsDriver()->ImportujTowary(), S_OK);
  ASSERT_EQ(import_.saved.size(), 1u);
  const HostImport::Record& record = import_.saved[0];
  EXPECT_EQ(record.plu, "1");
  EXPECT_EQ(record.name, "Towar 1");
  EXPECT_EQ(record.deviceId, "1");
  EXPECT_EQ(record.vat, 1);
  EXPECT_EQ(record.prices, (std::vector<std::pair<int32_t, int64_t>>{{10, 15000}, {20, 0}}));
  EXPECT_EQ(record.purchaseFromPrice, (std::vector<bool>{true, false}));
  EXPECT_THAT(pluginLog(), HasSubstr("opImportTowarow"));
}

// A price position the host has not mapped carries nothing; a mapped price the host cannot load fails the
// record, which is reported, cancelled and counted.
TEST_F(ImportTest, AnUnmappedPricePositionIsLeftOutAndARefusedPriceFailsTheRecord) {
  priceMap_ = {{1, 10, std::string("detaliczna")}};
  progKomCfg_ = "import=2\n";
  createAndAdvise();
  adviseImport(true);
  auto plu = goodsDriver();
  ASSERT_EQ(plu->ImportujTowary(), S_OK);
  ASSERT_EQ(import_.saved.size(), 2u);
  EXPECT_EQ(import_.saved[0].prices, (std::vector<std::pair<int32_t, int64_t>>{{10, 15000}}));

  forgetOutcome();
  import_.saved.clear();
  priceMap_ = {{1, 10, std::string("detaliczna")}, {2, 30, std::string("hurtowa")}};
  ASSERT_EQ(plu->ImportujTowary(), S_OK);
  plu.reset();
  EXPECT_TRUE(import_.saved.empty());
  EXPECT_EQ(import_.cancelled, 2);
  EXPECT_EQ(failures_, 2);
  const auto seen = messages();
  EXPECT_TRUE(hasMessageWithCode(seen, kCenaSpozaMapowania)) << ::testing::PrintToString(seen);
  EXPECT_THAT(seen.front(), HasSubstr("kod PLU '1', nazwa 'Towar 1') nie mo\xBF" "e mie\xE6 nadanej ceny o nazwie 'Cena hurtowa'"));
}

TEST_F(ImportTest, ARegisterWithoutGoodsEndsWithTheNoGoodsWarning) {
  progKomCfg_ = "import=0\n";
  createAndAdvise();
  adviseImport(true);
  ASSERT_EQ(goodsDriver()->ImportujTowary(), S_OK);
  EXPECT_EQ(endings(), std::vector<std::string>{kodKoniec(2, kBrakTowarow)});
}

// An import the host aborts reports the abort, not "no goods".
TEST_F(ImportTest, AnAbortedImportReportsTheAbort) {
  progKomCfg_ = "import=3\n";
  abort_ = true;
  createAndAdvise();
  adviseImport(true);
  ASSERT_EQ(goodsDriver()->ImportujTowary(), S_OK);
  EXPECT_EQ(endings(), std::vector<std::string>{"Koniec(4, )"});
  EXPECT_TRUE(import_.saved.empty());
}

TEST_F(ImportTest, AMissingImportSinkIsReportedBeforeTheDeviceIsAsked) {
  progKomCfg_ = "import=3\n";
  createAndAdvise();
  ASSERT_EQ(goodsDriver()->ImportujTowary(), S_OK);
  EXPECT_EQ(endings(), std::vector<std::string>{"Koniec(128, Brak interfejsu DobUFPLUImport wymaganego do importu "
                                                "towar\xF3w)"});
  EXPECT_FALSE(dataFileExists("plugtest.log"));
}

// ---- sales import -------------------------------------------------------------------------------------------

TEST_F(HostTest, SalesBecomeOneFiscalDocumentAndTheRegistersSalesAreGone) {
  progKomCfg_ = "sales=2\n";
  createAndAdvise();
  adviseSales();
  ASSERT_EQ(salesDriver()->OdbierzSprzedaz(), S_OK);
  EXPECT_EQ(sales_.events, (std::vector<std::string>{"open", "totals", "save"}));
  ASSERT_EQ(sales_.lines.size(), 2u);
  EXPECT_EQ(sales_.lines[0].code, "1");
  EXPECT_EQ(sales_.lines[0].quantity, 10000);
  EXPECT_EQ(sales_.lines[0].gross, 22500);
  EXPECT_EQ(sales_.lines[1].quantity, 20000);
  EXPECT_EQ(successes_, 2);
  const auto seen = messages();
  EXPECT_TRUE(hasMessageWithCode(seen, kDokumentUtworzony)) << ::testing::PrintToString(seen);
  EXPECT_TRUE(hasMessageWithCode(seen, kSprzedazUsunieta)) << ::testing::PrintToString(seen);
  EXPECT_FALSE(dataFileExists("obroty.xml"));
  EXPECT_EQ(endings(), std::vector<std::string>{"Koniec(0, )"});
  EXPECT_EQ(foreignThreadCalls_, 0);
}

// The host does not save the document: the sales stay in obroty.xml and the next import reads them from
// there instead of asking the register again. The lines the host took into the unsaved document are not in it:
// they count as failures, not successes.
TEST_F(HostTest, SalesTheHostDidNotTakeAreReadFromTheKeptCopyNextTime) {
  progKomCfg_ = "sales=2\n";
  sales_.saveDocument = false;
  createAndAdvise();
  adviseSales();
  auto driver = salesDriver();
  ASSERT_EQ(driver->OdbierzSprzedaz(), S_OK);
  EXPECT_EQ(successes_, 0);
  EXPECT_EQ(failures_, 2);
  EXPECT_TRUE(dataFileExists("obroty.xml"));
  EXPECT_TRUE(hasMessageWithCode(messages(), kSprzedazZapisana)) << ::testing::PrintToString(messages());
  EXPECT_EQ(endings(), std::vector<std::string>{kodKoniec(128, kAnulowanoOdbior)});

  forgetOutcome();
  sales_.events.clear();
  sales_.lines.clear();
  sales_.saveDocument = true;
  ASSERT_EQ(driver->OdbierzSprzedaz(), S_OK);
  const auto seen = messages();
  EXPECT_TRUE(hasMessageWithCode(seen, kSprzedazZPliku)) << ::testing::PrintToString(seen);
  EXPECT_FALSE(hasMessageWithCode(seen, kSprzedazUsunieta)) << ::testing::PrintToString(seen);
  EXPECT_EQ(sales_.events, (std::vector<std::string>{"open", "totals", "save"}));
  EXPECT_EQ(sales_.lines.size(), 2u);
  EXPECT_FALSE(dataFileExists("obroty.xml"));
  // The register was asked once.
  const std::string log = pluginLog();
  EXPECT_EQ(log.find("opOdbiorSprzedazy"), log.rfind("opOdbiorSprzedazy")) << log;
}

// The driver's word on the register's sales follows the device program's outcome: a clean read ("OK") says they
// were deleted; a register that keeps its sales ("E") hands nothing over and the read ends with its text; a read that
// cannot tell whether the register cleared them ("W") hands them over, keeps the copy until the host took them, and
// then says that the register's sales were not deleted, beside the program's own text.
TEST_F(HostTest, TheDriversWordOnTheRegistersSalesFollowsTheDeviceProgramsOutcome) {
  createAndAdvise();
  adviseSales();
  auto driver = salesDriver();
  struct Row {
    const char* settings;
    size_t lines;
    unsigned char result;
    const char* text;
    bool cleared;     // "Sprzedaż w kasie została usunięta"
    bool notCleared;  // "Sprzedaż w kasie NIE została usunięta"
  };
  for (const Row& row : {Row{"sales=1\n", 1, 0, "", true, false},
                         Row{"sales=1\nsales_kept=1\n", 0, 128, "Sprzeda\xbf pozostaje w kasie", false, false},
                         Row{"sales=1\nsales_warning=1\n", 1, 2,
                             "Nie mo\xbfna ustali\xe6, czy liczniki sprzeda\xbfy zosta\xb3y wyzerowane", false,
                             true}}) {
    SCOPED_TRACE(row.settings);
    progKomCfg_ = row.settings;
    forgetOutcome();
    sales_.events.clear();
    sales_.lines.clear();
    ASSERT_EQ(driver->OdbierzSprzedaz(), S_OK);
    const auto seen = messages();
    EXPECT_EQ(hasMessageWithCode(seen, kSprzedazNieUsunieta), row.notCleared) << ::testing::PrintToString(seen);
    EXPECT_EQ(hasMessageWithCode(seen, kSprzedazUsunieta), row.cleared) << ::testing::PrintToString(seen);
    EXPECT_EQ(sales_.lines.size(), row.lines);
    EXPECT_EQ(endings(), std::vector<std::string>{koniec(row.result, row.text)});
    EXPECT_FALSE(dataFileExists("obroty.xml"));
  }
}

TEST_F(HostTest, NoSalesEndWithTheNoSalesWarningAndNoDocument) {
  progKomCfg_ = "sales=0\n";
  createAndAdvise();
  adviseSales();
  ASSERT_EQ(salesDriver()->OdbierzSprzedaz(), S_OK);
  EXPECT_TRUE(sales_.events.empty());
  EXPECT_EQ(endings(), std::vector<std::string>{kodKoniec(2, kBrakSprzedazy)});
}

// A line whose amounts are all zero is reported and counted, and not written.
TEST_F(HostTest, AZeroSalesLineIsReportedAndLeftOut) {
  progKomCfg_ = "sales=1\nsales_zero=1\n";
  createAndAdvise();
  adviseSales();
  ASSERT_EQ(salesDriver()->OdbierzSprzedaz(), S_OK);
  ASSERT_EQ(sales_.lines.size(), 1u);
  EXPECT_EQ(sales_.lines[0].code, "1");
  EXPECT_EQ(failures_, 1);
  EXPECT_THAT(messages(), ::testing::Contains("Obr\xF3t towaru o kodzie PLU '0' wynosi zero #0"));
}

// The second of three lines is refused: it is counted, the third is still written, and the document is
// cancelled as a failure with the sales kept for the next import. None of the lines is in the host: every one
// counts as a failure.
TEST_F(HostTest, ARefusedLineCancelsTheDocument) {
  progKomCfg_ = "sales=3\n";
  sales_.refusedLine = 2;
  createAndAdvise();
  adviseSales();
  ASSERT_EQ(salesDriver()->OdbierzSprzedaz(), S_OK);
  ASSERT_EQ(sales_.lines.size(), 3u);
  EXPECT_FALSE(sales_.lines[1].saved);
  EXPECT_TRUE(sales_.lines[2].saved);
  EXPECT_EQ(failures_, 3);
  EXPECT_EQ(successes_, 0);
  EXPECT_EQ(sales_.events, (std::vector<std::string>{"open", "cancel"}));
  EXPECT_EQ(endings(), std::vector<std::string>{kodKoniec(128, kDokumentNieUtworzony)});
  EXPECT_TRUE(dataFileExists("obroty.xml"));
}

TEST_F(HostTest, AHostThatRefusesTheDocumentGetsNoLines) {
  progKomCfg_ = "sales=2\n";
  sales_.openDocument = false;
  createAndAdvise();
  adviseSales();
  ASSERT_EQ(salesDriver()->OdbierzSprzedaz(), S_OK);
  EXPECT_TRUE(sales_.lines.empty());
  EXPECT_EQ(endings(), std::vector<std::string>{kodKoniec(128, kNieMoznaDodacDokumentu)});
  EXPECT_TRUE(dataFileExists("obroty.xml"));
}

// A host call that fails while the operation thread waits for the document: the operation is abandoned
// without hanging and the object stays usable.
TEST_F(HostTest, AFailingHostCallDuringTheSalesHandOverDoesNotHang) {
  progKomCfg_ = "sales=2\n";
  ON_CALL(turnover_, Zapisz(_)).WillByDefault([](VARIANT_BOOL*) { return E_FAIL; });
  createAndAdvise();
  adviseSales();
  EXPECT_EQ(salesDriver()->OdbierzSprzedaz(), E_FAIL);
  EXPECT_TRUE(endings().empty());
  EXPECT_EQ(driver_->Autokonfiguracja(), S_OK);
  EXPECT_EQ(endings(), std::vector<std::string>{kodKoniec(0, 52)});
}

// Deleting the register's sales is a special function that runs the device program.
TEST_F(HostTest, DeletingSalesRunsTheDevicesDeletion) {
  createAndAdvise();
  ASSERT_EQ(driver_->FunkcjaSpecjalna(36), S_OK);
  EXPECT_THAT(pluginLog(), HasSubstr("opUsuwanieSprzedazy"));
  EXPECT_THAT(dataFile("ster_uni.xml"), HasSubstr("operacja=\"UsuwanieSprzeda\xBFy\""));
}

}  // namespace
