// A host in this process drives the spawned scale server through the interfaces (scalefixture.h): what the
// driver offers and refuses across the process boundary, goods sent to a scale and held there exactly as the
// host's list says, deletion and the goods check, and a built-in scale found without a ModeleUni entry.
//
// The scale road runs once per simulated scale (ScaleRoad): the test plug-in and the Dataprocess DSP-585; each
// scale plug-in adds its case with its simulated device.
#include "scaleserver/tests/scalefixture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "framework/schemas/namespaces.h"
#include "platform/text/format.h"
#include "platform/xml/document.h"
#include "platform/com/server.h"
#include "platform/text/casefold.h"
#include "plugins/dataprocess/config.h"
#include "plugins/medesa/config.h"
#include "plugins/skeleton/configfile.h"
#include "simulators/common/silentline.h"
#include "simulators/common/simulator.h"
#include "simulators/dataprocess/scale.h"
#include "simulators/medesa/folder.h"

namespace {

using namespace regservertest;
using dob::com::ComPtr;
using ::testing::_;

std::string cp(std::string_view utf8) { return dob::text::utf8ToCp1250(utf8); }

// One goods record as a scale holds it.
struct ScaleGoods {
  std::string plu;
  std::string name;   // code page 1250
  std::string price;  // "12.99"
  bool operator==(const ScaleGoods&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const ScaleGoods& g) {
    return out << g.plu << " '" << dob::text::cp1250ToUtf8(g.name) << "' " << g.price;
  }
};

// The goods records of an exchange file in the data folder (ster_uni.xml or prog_kom.xml), by their goods id.
std::map<std::string, dob::xml::Node> goodsRecords(dob::xml::Document& document, const std::filesystem::path& file) {
  std::map<std::string, dob::xml::Node> records;
  if (!document.loadFile(file)) return records;
  document.setSelectionNamespaces({{"d", dob::schemas::kDataNamespace}});
  for (const dob::xml::Node& record : document.selectNodes("/d:Dane/d:Towar"))
    records[record.selectSingleNode("d:Id").text()] = record;
  return records;
}

std::string childText(const dob::xml::Node& record, const char* query) {
  const dob::xml::Node child = record.selectSingleNode(query);
  return child ? child.text() : std::string();
}

// A label scale on the road, as the tests see it.
class SimulatedScale {
 public:
  virtual ~SimulatedScale() = default;
  // The host's model text ("model|driver producer").
  virtual std::string model() const = 0;
  // The device position of the model's one price (its descriptor's "Ceny" mapping).
  virtual int32_t pricePosition() const { return 1; }
  // Starts the device in `folder` when it has one; the device program's settings record that reaches it.
  virtual std::string start(const std::filesystem::path& folder) = 0;
  // The goods the scale holds after a send, read back from the device. `dataFolder` is the configuration's.
  virtual std::vector<ScaleGoods> held(const std::filesystem::path& dataFolder) = 0;
  // A name sent to the scale as it shows it.
  virtual std::string shown(const std::string& name) const { return name; }
};

// The test plug-in keeps no goods: what it holds is every record of the data file that it confirmed.
class TestPluginScale final : public SimulatedScale {
 public:
  std::string model() const override { return "devbase TEST|Dobmar"; }
  std::string start(const std::filesystem::path&) override { return "connection=1\n"; }
  std::vector<ScaleGoods> held(const std::filesystem::path& dataFolder) override {
    dob::xml::Document sent, confirmed;
    const auto records = goodsRecords(sent, dataFolder / "ster_uni.xml");
    std::vector<ScaleGoods> goods;
    for (const auto& [id, record] : goodsRecords(confirmed, dataFolder / "prog_kom.xml")) {
      (void)record;
      const auto found = records.find(id);
      if (found == records.end()) continue;
      goods.push_back({childText(found->second, "d:KP"), childText(found->second, "d:Na"),
                       childText(found->second, "d:Ce")});
    }
    return goods;
  }
};

// The Dataprocess DSP-585: its plug-in over a pseudo-terminal to the simulated scale, which holds what it stored.
class Dsp585Scale final : public SimulatedScale {
 public:
  std::string model() const override { return "Dataprocess DSP-585|Dobmar"; }
  std::string start(const std::filesystem::path&) override {
    simulator_.start();
    plugdataprocess::dsp585::SUConfig config{};
    plugdataprocess::dsp585::setDefaultConfig(config, false);
    std::strncpy(config.line.port, simulator_.portName().c_str(), sizeof config.line.port - 1);
    const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(config));
    return std::string(bytes.begin(), bytes.end());
  }
  std::vector<ScaleGoods> held(const std::filesystem::path&) override {
    std::vector<ScaleGoods> goods;
    for (const auto& record : scale_.goods()) {
      goods.push_back({std::to_string(record.plu), dob::sim::dataprocess::fromScaleLetters(record.name),
                       dob::text::format("%lld.%02lld", static_cast<long long>(record.price / 100),
                                         static_cast<long long>(record.price % 100))});
    }
    return goods;
  }

 private:
  dob::sim::dataprocess::DataprocessScale scale_;
  dob::sim::Simulator simulator_{scale_};
};

// The Medesa Eco LABEL: its plug-in creates the EpelDLL stand-in, registered in the test's registry, which keeps
// the simulated scale in the configuration's data folder. A new simulated scale answers at "101", the plug-in's
// default record (COM1, scale 1); it shows names in capital letters. COM1 stands for a silent line of the scale's
// own in the test's registry: the component asks who holds it.
class MedesaEcoLabelScale final : public SimulatedScale {
 public:
  std::string model() const override { return "Medesa Eco LABEL|Dobmar"; }
  int32_t pricePosition() const override { return 0; }
  std::string start(const std::filesystem::path&) override {
    EXPECT_TRUE(line_.standFor("COM1"));
    EXPECT_EQ(dob::com::registerServerLibrary(DOB_EPELDLL_PATH, true), S_OK);
    plugmedesa::SUConfig config{};
    plugmedesa::setDefaultConfig(config);
    const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(config));
    return std::string(bytes.begin(), bytes.end());
  }
  std::vector<ScaleGoods> held(const std::filesystem::path& dataFolder) override {
    std::string error;
    const auto scale = dob::sim::medesa::loadScale(dataFolder, &error);
    EXPECT_TRUE(scale) << error;
    std::vector<ScaleGoods> goods;
    if (!scale) return goods;
    for (const auto& [plu, record] : scale->goods()) {
      goods.push_back({std::to_string(plu), dob::sim::medesa::shownName(scale->model(), record.name.value_or("")),
                       dob::text::format("%d.%02d", record.price / 100, record.price % 100)});
    }
    return goods;
  }
  std::string shown(const std::string& name) const override { return dob::text::upper1250(name); }

 private:
  dob::sim::SilentLine line_;
};

struct ScaleRoad {
  const char* name;
  std::function<std::unique_ptr<SimulatedScale>()> make;
};

void PrintTo(const ScaleRoad& road, std::ostream* out) { *out << road.name; }

const ScaleRoad kScaleRoads[] = {
    {"TestPlugin", [] { return std::make_unique<TestPluginScale>(); }},
    {"DataprocessDsp585", [] { return std::make_unique<Dsp585Scale>(); }},
    {"MedesaEcoLabel", [] { return std::make_unique<MedesaEcoLabelScale>(); }},
};

class ScaleRoadTest : public scaleservertest::ScaleHostTest, public ::testing::WithParamInterface<ScaleRoad> {
 protected:
  void SetUp() override {
    ScaleHostTest::SetUp();
    scale_ = GetParam().make();
    progKomCfg_ = scale_->start(dataFolder_);
    priceMap_ = {{scale_->pricePosition(), 10, std::string("detaliczna")}};
    ON_CALL(configuration_, get_UF(_)).WillByDefault([this](BSTR* out) {
      *out = text(scale_->model());
      return S_OK;
    });
  }
  std::unique_ptr<SimulatedScale> scale_;
};

// Goods every scale takes: PLU codes up to 9999, names of at most 20 characters, prices above zero and at most
// 9999.99, bar codes of seven digits.
TEST_P(ScaleRoadTest, GoodsSentThroughTheScaleServerAreHeldExactlyAsTheHostsListSays) {
  goods_.records = {{1, "11", cp("Schab wędzony")}, {2, "12", cp("Ser żółty gouda")}, {3, "9999", "Kabanosy"}};
  const std::vector<int64_t> prices = {249900, 12345600, 99999900};  // 24.99, 1234.56, 9999.99
  ON_CALL(prices_, get_Brutto(_)).WillByDefault([&](CURRENCY* price) {
    price->int64 = prices.at(goods_.current);
    return S_OK;
  });
  ON_CALL(goodsHost_, get_KodPask(_)).WillByDefault([this](BSTR* out) {
    *out = text("200000" + std::to_string(goods_.records.at(goods_.current).id));
    return S_OK;
  });
  createAndAdvise();
  adviseGoods(true, true);
  ASSERT_EQ(goodsDriver()->PrzeslijTowary(), S_OK);
  EXPECT_EQ(successes_, 3);
  EXPECT_EQ(failures_, 0);
  const auto seen = endings();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("(0, "), std::string::npos) << seen[0];
  const std::vector<ScaleGoods> expected = {{"11", scale_->shown(cp("Schab wędzony")), "24.99"},
                                            {"12", scale_->shown(cp("Ser żółty gouda")), "1234.56"},
                                            {"9999", scale_->shown("Kabanosy"), "9999.99"}};
  EXPECT_EQ(scale_->held(dataFolder_ / "7"), expected);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaleRoadTest, ::testing::ValuesIn(kScaleRoads),
                         [](const ::testing::TestParamInfo<ScaleRoad>& info) { return std::string(info.param.name); });

using ScaleServerTest = scaleservertest::ScaleHostTest;

TEST_F(ScaleServerTest, TheDriverOffersNoSalesAndNoImportPointAcrossTheProcessBoundary) {
  createAndAdvise();
  ComPtr<IUnknown> sales;
  EXPECT_EQ(driver_->QueryInterface(IID_DobKFDrvSprzedaz, sales.putVoid()), E_NOINTERFACE);
  for (const IID* absent : {&IID_DobUFPLUImport, &IID_DobUFCenaImport, &IID_DobKFDokumentFiskalny, &IID_DobKFObrot}) {
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container_->FindConnectionPoint(*absent, point.put()), CONNECT_E_NOCONNECTION);
  }
}

TEST_F(ScaleServerTest, ImportAndPriceChangeAnswerEFailAndCallNoSink) {
  goods_.records = {{1, "11", "Chleb"}};
  createAndAdvise();
  adviseGoods(true, true);
  EXPECT_CALL(configuration_, get_IdDobUF(_)).Times(0);
  EXPECT_CALL(configuration_, get_UF(_)).Times(0);
  EXPECT_CALL(status_, get_Przerwij(_)).Times(0);
  EXPECT_CALL(status_, KodOperacja(_)).Times(0);
  EXPECT_CALL(goodsHost_, PierwszyTowar()).Times(0);
  EXPECT_CALL(goodsHost_, get_IloscTowarow(_)).Times(0);
  EXPECT_CALL(prices_, Wczytaj(_, _)).Times(0);
  EXPECT_EQ(goodsDriver()->ImportujTowary(), E_FAIL);
  EXPECT_EQ(goodsDriver()->ZmienTowary(), E_FAIL);
  EXPECT_TRUE(endings().empty());
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(dataFileExists("ster_uni.xml"));
}

// A DSP-585 record holds the shelf life in four digits: the driver refuses a longer one before the device program
// runs, with a message naming the goods and the field, and counts it as not sent; the goods around it reach the
// scale.
TEST_F(ScaleServerTest, TheDriverRefusesAShelfLifeTheScalesRecordCannotHold) {
  Dsp585Scale scale;
  progKomCfg_ = scale.start(dataFolder_);
  ON_CALL(configuration_, get_UF(_)).WillByDefault([&scale](BSTR* out) {
    *out = text(scale.model());
    return S_OK;
  });
  goods_.records = {{1, "11", "Schab"}, {2, "12", "Ser"}, {3, "13", "Kabanosy"}};
  const std::vector<int16_t> shelfLives = {9999, 10000, 0};
  ON_CALL(goodsHost_, get_OkresWaznosci(_)).WillByDefault([&](int16_t* days) {
    *days = shelfLives.at(goods_.current);
    return S_OK;
  });
  ON_CALL(goodsHost_, get_KodPask(_)).WillByDefault([](BSTR* out) { *out = text("2000001"); return S_OK; });
  ON_CALL(prices_, get_Brutto(_)).WillByDefault([](CURRENCY* price) { price->int64 = 10000; return S_OK; });
  createAndAdvise();
  adviseGoods(true, true);
  ASSERT_EQ(goodsDriver()->PrzeslijTowary(), S_OK);
  EXPECT_EQ(successes_, 2);
  EXPECT_EQ(failures_, 1);
  const std::vector<ScaleGoods> expected = {{"11", "Schab", "1.00"}, {"13", "Kabanosy", "1.00"}};
  EXPECT_EQ(scale.held(dataFolder_), expected);
  const std::string written = dataFile("ster_uni.xml");  // the device program never saw it
  EXPECT_NE(written.find("<KP>11</KP>"), std::string::npos) << written;
  EXPECT_EQ(written.find("<KP>12</KP>"), std::string::npos) << written;
  const std::vector<std::string> seen = messages();
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& message) {
    return message.find("'12'") != std::string::npos && message.find(cp("okres ważności")) != std::string::npos;
  })) << ::testing::PrintToString(seen);
}

// Names with signs the road carries otherwise reach the scale all the same: the driver writes a character the data
// file cannot carry as '_', the Eco LABEL holds a sign it cannot show as '?'. Both goods are confirmed, and the host
// hears of each change with the goods and the character.
TEST_F(ScaleServerTest, NamesTheRoadCarriesOtherwiseReachTheScaleWithAWarningForEachChange) {
  MedesaEcoLabelScale scale;
  progKomCfg_ = scale.start(dataFolder_);
  priceMap_ = {{scale.pricePosition(), 10, std::string("detaliczna")}};
  ON_CALL(configuration_, get_UF(_)).WillByDefault([&scale](BSTR* out) {
    *out = text(scale.model());
    return S_OK;
  });
  goods_.records = {{1, "11", cp("Sok „Malina”!")}, {2, "12", "Chleb"}};
  createAndAdvise();
  adviseGoods(true, true);
  ASSERT_EQ(goodsDriver()->PrzeslijTowary(), S_OK);
  EXPECT_EQ(successes_, 2);
  EXPECT_EQ(failures_, 0);
  const std::vector<ScaleGoods> held = scale.held(dataFolder_ / "7");
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].name, "SOK _MALINA_?");
  EXPECT_EQ(held[1].name, "CHLEB");
  const std::vector<std::string> seen = messages();
  auto saw = [&seen](const std::string& text) {
    return std::any_of(seen.begin(), seen.end(), [&text](const std::string& m) { return m.find(text) != m.npos; });
  };
  EXPECT_TRUE(saw(cp("ma w nazwie na pozycji 5 znak '„', który urządzenie otrzyma jako '_' #1073741965")))
      << ::testing::PrintToString(seen);
  EXPECT_TRUE(saw(cp("Towar o kodzie PLU=11 został wysłany ze zmienioną nazwą: znak '!' na pozycji 13 urządzenie "
                     "zapisało jako '?'.")))
      << ::testing::PrintToString(seen);
}

// Deleting sends each record's PLU code alone; the goods check sends the records whole.
TEST_F(ScaleServerTest, DeletingAndCheckingGoodsRunTheirOperations) {
  goods_.records = {{1, "11", "Chleb"}, {2, "12", "Bulka"}};
  ON_CALL(goodsHost_, get_KodPask(_)).WillByDefault([](BSTR* out) { *out = text("2000001"); return S_OK; });
  createAndAdvise();
  adviseGoods(true, true);
  ASSERT_EQ(goodsDriver()->UsunTowary(), S_OK);
  EXPECT_EQ(successes_, 2);
  std::string written = dataFile("ster_uni.xml");
  EXPECT_NE(written.find("operacja=\"UsuwanieTowar\xF3w\""), std::string::npos) << written;
  EXPECT_NE(written.find("<KP>12</KP></Towar>"), std::string::npos) << written;
  EXPECT_EQ(written.find("<Na>"), std::string::npos) << written;

  forgetOutcome();
  ASSERT_EQ(goodsDriver()->SprawdzTowary(sprPLUWszystko), S_OK);
  EXPECT_EQ(successes_, 2);
  written = dataFile("ster_uni.xml");
  EXPECT_NE(written.find("operacja=\"SprawdzenieDanychTowar\xF3w\""), std::string::npos) << written;
  EXPECT_NE(written.find("<Na>Bulka</Na>"), std::string::npos) << written;
  const auto seen = endings();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("(0, "), std::string::npos) << seen[0];
}

TEST_F(ScaleServerTest, TheConnectionTestAndASpecialFunctionRunTheDeviceProgram) {
  createAndAdvise();
  ASSERT_EQ(driver_->TestujPolaczenie(), S_OK);
  EXPECT_EQ(endings(), std::vector<std::string>{"Koniec(0, Po\xB3\xB9" "czenie jest prawid\xB3owe.)"});
  forgetOutcome();
  ASSERT_EQ(driver_->FunkcjaSpecjalna(37), S_OK);  // UsuwanieWszystkichTowarów
  EXPECT_NE(dataFile("ster_uni.xml").find("operacja=\"UsuwanieWszystkichTowar\xF3w\""), std::string::npos);
  EXPECT_NE(pluginLog().find("opUsuwanieWszystkichTowarow\n"), std::string::npos) << pluginLog();
}

// With ModeleUni gone from the registry, the built-in Dataprocess DSP-585 is still found: the device program
// runs for its model id (whatever its plug-in then answers).
TEST_F(ScaleServerTest, ABuiltinScaleIsFoundWithoutAModeleUniEntry) {
  ASSERT_EQ(runProgram(DOB_DOBREG, {"delete", "HKLM\\Software\\Dobmar\\Ziverarero2\\Wagi etykietujące\\"
                                              "{DCC51001-388C-11d9-AAE0-000C2963BED9}\\ModeleUni"}),
            0);
  ON_CALL(configuration_, get_UF(_)).WillByDefault([](BSTR* out) {
    *out = text("Dataprocess DSP-585|Dobmar");
    return S_OK;
  });
  createAndAdvise();
  ASSERT_EQ(driver_->TestujPolaczenie(), S_OK);
  EXPECT_NE(dataFile("ster_uni.xml").find("idModelu=\"devbase_DSP585\""), std::string::npos)
      << dataFile("ster_uni.xml");
  for (const std::string& message : messages())
    EXPECT_EQ(message.find("Brak zainstalowanego sterownika"), std::string::npos) << message;
}

}  // namespace
