// The fiscal document: what the driver reads of the host's document, what it writes into the data file, and when
// a document never reaches the device program.
#include "printerdriver/tests/driverfixture.h"
#include "printerdriver/tests/hold.h"

namespace pdtest {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kOdrzucony =
    "StatusOpis(Dokument nie spe\xB3nia wymaga\xF1, aby m\xF3g\xB3 zosta\xE6 zarejestrowany fiskalnie,0)";

// The elements of the document in the last data file (from the header to the end of the root).
std::string documentElements(const std::string& dataFile) {
  const size_t start = dataFile.find("<Nag");
  return start == std::string::npos ? std::string() : dataFile.substr(start);
}

Position goods() {
  Position p;
  p.id = 1;
  p.nazwa = "Chleb \xBFytni";
  p.ilosc = 15000;          // 1.5
  p.cenaNetto = 123456;     // 12.3456
  p.cenaBrutto = 1250;      // 0.125: half away from zero
  p.wartoscNetto = 185184;
  p.wartoscBrutto = 1875;
  p.rabatProc = true;
  p.rabatProcent = 100000;  // 10 %
  p.rabatWart = 999;
  p.cenaNetto0 = 137173;
  p.cenaBrutto0 = 1389;
  p.wartoscNetto0 = 205760;
  p.wartoscBrutto0 = 2083;
  return p;
}

Position packaging() {
  Position p;
  p.id = 2;
  p.typ = 4;
  p.nazwa = "Butelka";
  p.vat = 0x4A4D4120;  // packaging without a rate of its own: VAT 1
  p.ilosc = 20000;
  p.cenaNetto = p.cenaNetto0 = 4065;
  p.cenaBrutto = p.cenaBrutto0 = 5000;
  p.wartoscNetto = p.wartoscNetto0 = 8130;
  p.wartoscBrutto = p.wartoscBrutto0 = 10000;
  return p;
}

Position discounted() {
  Position p;
  p.id = 3;
  p.nazwa = "Mleko";
  p.cenaNetto = p.wartoscNetto = 20000;
  p.cenaBrutto = p.wartoscBrutto = 24600;
  p.rabatOdCeny = true;
  p.rabatWart = 5000;
  p.cenaNetto0 = p.wartoscNetto0 = 24100;
  p.cenaBrutto0 = p.wartoscBrutto0 = 29600;
  return p;
}

TEST_F(DriverTest, TheHeaderAndPositionElementsOfAReceiptWithGoodsPackagingAndDiscounts) {
  document_.list = {goods(), packaging(), discounted()};
  create();
  print();
  release();
  EXPECT_EQ(documentElements(deviceFile("ster_uni.xml")),
            "<Nag\xB3\xF3wek><Ty>P</Ty><Nu>PA 1/2024</Nu><WN>8.13</WN><WV>1.87</WV><WB>10.00</WB><DZ>10.00</DZ>"
            "<Za>10.00</Za><ZG>10.00</ZG><ZK>0.00</ZK><TP>2024-01-15</TP><OW>0.50</OW><OZ>0.00</OZ>"
            "<MW>\xA3\xF3" "d\x9F</MW><DW>2024-01-01</DW><DS>2024-01-01</DS><Wy>Anna Nowak</Wy><Od>Jan</Od>"
            "<Ko><Na>Firma &lt;A&amp;B&gt;</Na><Ul>Polna 1</Ul><Mi/><KP>00-001</KP><Ni>1234563218</Ni></Ko>"
            "</Nag\xB3\xF3wek>"
            "<Pozycja><Id>1</Id><Ty>T</Ty><Na>Chleb \xBFytni</Na><Va>0</Va><JM>0</JM><Il>1.500</Il><CN>12.35</CN>"
            "<CB>0.13</CB><WN>18.52</WN><WB>0.19</WB><TR>P</TR><Ra>10.00</Ra><CN0>13.72</CN0><CB0>0.14</CB0>"
            "<WN0>20.58</WN0><WB0>0.21</WB0></Pozycja>"
            "<Pozycja><Id>2</Id><Ty>O</Ty><Na>Butelka</Na><Va>1</Va><JM>0</JM><Il>2.000</Il><CN>0.41</CN>"
            "<CB>0.50</CB><WN>0.81</WN><WB>1.00</WB><CN0>0.41</CN0><CB0>0.50</CB0><WN0>0.81</WN0><WB0>1.00</WB0>"
            "</Pozycja>"
            "<Pozycja><Id>3</Id><Ty>T</Ty><Na>Mleko</Na><Va>0</Va><JM>0</JM><Il>1.000</Il><CN>2.00</CN><CB>2.46</CB>"
            "<WN>2.00</WN><WB>2.46</WB><TR>W</TR><Ra>0.50</Ra><CN0>2.41</CN0><CB0>2.96</CB0><WN0>2.41</WN0>"
            "<WB0>2.96</WB0></Pozycja></Dane>");
  EXPECT_EQ(status_.final(), "Koniec(0,)");
  EXPECT_EQ(document_.registered, 1);
  EXPECT_EQ(status_.sum("Powodzenie"), 3);
}

TEST_F(DriverTest, AnInvoiceWithoutTheSecondDocumentInterfaceAndAModelWithoutHeaderFields) {
  document_.offerDocument2 = false;
  document_.typ = 20;
  Position plain = discounted();
  plain.rabatOdCeny = false;
  document_.list = {plain};
  create();
  print();
  release();
  const std::string elements = documentElements(deviceFile("ster_uni.xml"));
  EXPECT_THAT(elements, HasSubstr("<Ty>F</Ty>"));
  EXPECT_THAT(elements, HasSubstr("<ZG>0.00</ZG><ZK>0.00</ZK>"));
  EXPECT_THAT(elements, HasSubstr("<Ko><Na/><Ul/><Mi/><KP/><Ni/></Ko>"));
  EXPECT_THAT(elements, Not(HasSubstr("<TR>")));
  EXPECT_THAT(elements, Not(HasSubstr("<Ra>")));

  model_ = "Drukarka testowa bez p\xF3l|Test";
  create();
  print();
  release();
  EXPECT_EQ(documentElements(deviceFile("ster_uni.xml")), "<Nag\xB3\xF3wek></Nag\xB3\xF3wek><Pozycja><Id>3</Id></Pozycja></Dane>");
}

TEST_F(DriverTest, ARefusedDocumentNeverReachesTheDeviceProgram) {
  Position unmapped = discounted();
  unmapped.id = 2;
  unmapped.vat = 999;
  document_.list = {goods(), unmapped, discounted()};
  // The job writes the first position before the reader refuses the second.
  document_.beforeReading = untilTheJobWroteOnePositionBeforeReading(2);
  create();
  print();
  release();
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(document_.registered, 0);
  EXPECT_THAT(status_.lines(), Contains(kOdrzucony));
  EXPECT_EQ(status_.final(), "Koniec(128,)");
  EXPECT_EQ(status_.finals(), 1);
}

TEST_F(DriverTest, APositionWhoseUnitIsNotMappedIsRefusedWithAMessage) {
  Position weighed = discounted();
  weighed.jm = "kg";  // the model has the unit, the host's map does not give it
  document_.list = {goods(), weighed};
  create();
  print();
  release();
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(document_.registered, 0);
  EXPECT_THAT(status_.lines(),
              Contains("Opis(Pozycja 'Mleko' ma jednostk\xEA miary 'kg', kt\xF3ra nie jest mapowana," +
                       std::to_string(0x80000087u) + ")"));
  EXPECT_THAT(status_.lines(), Contains(kOdrzucony));
}

TEST_F(DriverTest, AFailureWhileReadingPositionsEndsTheRequestAndNothingIsPrinted) {
  document_.list = {goods(), discounted()};
  ON_CALL(document_.positions, get_Nazwa(::testing::_)).WillByDefault([this](BSTR* out) {
    if (document_.registrations == 0 && grown_ >= 1) return E_ACCESSDENIED;
    *out = dob::com::bstrFromCp1250("Chleb");
    return S_OK;
  });
  document_.beforeReading = untilTheJobWroteOnePositionBeforeReading(3);
  create();
  print();
  release();
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(document_.registered, 0);
  EXPECT_THAT(status_.lines(), Contains(HasSubstr("80070005")));
  EXPECT_EQ(status_.final(), "Koniec(128,)");
}

// A receipt holds every position of the document or is not printed: an abort asked while the positions are
// read, or once they were all read but before the device program started, prints nothing and the host hears
// that the document was not registered. The job that waits behind a running one is out of the pump's reach: the
// abort is asked only once its request was handled whole (the dispatcher's last look at the host is over), and
// the pump's period is longer than the test, so only the job's own start can read the abort.
TEST_F(DriverTest, AnAbortBeforeTheDeviceProgramStartsPrintsNothing) {
  struct Case {
    const char* what;
    bool behindARunningJob;  // the document is read whole while an earlier job's program runs
  };
  for (const Case c : {Case{"while the positions are read", false}, Case{"after they were all read", true}}) {
    status_.abort = false;
    document_.registered = -100;
    document_.list = {goods(), discounted()};
    const auto abortAndWaitForTheJobToSeeIt = [this] {
      status_.abort = true;
      // The job sees the abort once a whole flush of the pump has read it.
      const int polls = status_.abortPolls;
      EXPECT_TRUE(eventually([&] { return status_.abortPolls >= polls + 3; }));
    };
    document_.beforeReading = [&, this](int32_t id) {
      if (c.behindARunningJob || id != 3) return;
      EXPECT_TRUE(eventually([this] { return grown_ >= 1; }));  // the job wrote position 1
      abortAndWaitForTheJobToSeeIt();
    };
    std::filesystem::remove(deviceFolder() / "runs.log");
    if (c.behindARunningJob) {
      create({300000000, 5, 3600000});
      Hold hold(deviceFolder());
      special(38);
      ASSERT_TRUE(hold.waitUntilRunning());
      print();
      EXPECT_TRUE(eventually([this] { return object_->Zlecenia().Ilosc() == 0; }));  // read whole and handed over
      status_.abort = true;
      hold.letGo();  // the running job ends as it would have; the document's job starts
    } else {
      create();
      print();
    }
    release();
    EXPECT_THAT(runs(), Not(Contains("WydrukFiskalny"))) << c.what;
    EXPECT_EQ(document_.registered, 0) << c.what;
    EXPECT_EQ(status_.final(), "Koniec(4,)") << c.what;
  }
}

// The host's counts say what the printer holds: the positions of a registered receipt are successes, those of a
// receipt the printer did not register (or of a refused document) failures, never successes.
TEST_F(DriverTest, ThePositionsCountAsSuccessesOnlyWhenTheReceiptWasRegistered) {
  struct Case {
    const char* what;
    const char* fake;
    int32_t secondVat;
    int successes;
    int failures;  // -1: as many as the job wrote before the refusal came
  };
  const Case cases[] = {
      {"registered", "", 1, 2, 0},
      {"the device program failed", "status=E\n", 1, 0, 2},
      {"the document refused (a VAT rate not mapped)", "", 999, 0, -1},
  };
  for (const Case& c : cases) {
    writeDeviceFile("fake.cfg", c.fake);
    Position second = discounted();
    second.vat = c.secondVat;
    document_.list = {goods(), second};
    const int successes = status_.sum("Powodzenie");
    const int failures = status_.sum("Niepowodzenie");
    create();
    print();
    release();
    EXPECT_EQ(status_.sum("Powodzenie") - successes, c.successes) << c.what;
    if (c.failures >= 0) {
      EXPECT_EQ(status_.sum("Niepowodzenie") - failures, c.failures) << c.what;
    }
  }
}

// The job starts (and registers its proxies with the pump) while the dispatcher still reads the document; the
// dispatcher then withdraws its own registration. The pump goes on flushing the job's proxies: the host's abort
// request is read while the device program runs. A request asked then does not cut the receipt: it ends whole.
TEST_F(DriverTest, AfterTheDocumentWasReadThePumpStillFlushesTheJobAndAnAbortLetsTheReceiptEndWhole) {
  document_.list = {goods(), discounted()};
  document_.beforeReading = untilTheJobWroteOnePositionBeforeReading(3);
  create();
  Hold hold(deviceFolder());
  print();
  ASSERT_TRUE(hold.waitUntilRunning());  // the document is read; its device program runs
  EXPECT_TRUE(eventually([this] { return document_.positions.refCount() == 0; }));
  status_.abort = true;
  const int polls = status_.abortPolls;
  EXPECT_TRUE(eventually([&] { return status_.abortPolls >= polls + 3; })) << "the pump no longer flushes the job";
  hold.letGo();
  release();
  EXPECT_EQ(status_.final(), "Koniec(0,)");
  EXPECT_EQ(document_.registered, 1);
  EXPECT_EQ(status_.sum("Powodzenie"), 2);
}

}  // namespace
}  // namespace pdtest
