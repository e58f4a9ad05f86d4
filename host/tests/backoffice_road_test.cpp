// What the back office sends and reads, end to end on every simulated register family: dobhost, the cash-register
// driver server and the device program against a simulated register (on a pseudo-terminal COM1 stands for, or in
// the device's data folder behind a maker's library stand-in).
//  - A register swapped for another model: the change is refused until the maps are given for the new model; then
//    the goods land at the host's VAT rates. A swap to a model that needs a unit map warns of it, and a refusal the
//    driver gives no reason for names the map, its option and the position.
//  - The POSNET register's own import sent back: its goods in pieces come back with the unit the unit map gives the
//    register's position 0, and the list goes back whole.
//  - Sales read with the goods file the register's own import wrote: every line gets its net and VAT, and the
//    document its sums per rate; a line of a code the file lacks, or of goods without a VAT rate (the Posnet
//    Mobile's packaging), is named, and the command fails.
//  - The columns of a goods file that reach nothing of the register are named once per send; an open price, which an
//    Elzab keeps no mark of, does not make a zero price pass.
//  - Goods the register's plug-in or the register refuses: the summary's word says what the exit status does on every
//    family; the packaging an import gives no rate, and what of the register's own import goes back; an Elcom send
//    beyond the highest PLU its import reads. Each as host/README.md's sentences say it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/csv.h"
#include "host/store.h"
#include "host/tests/salesroad.h"
#include "simulators/common/silentline.h"
#include "simulators/common/simulator.h"
#include "simulators/dataprocess/register.h"
#include "simulators/elcom/euro.h"
#include "simulators/elzab/register.h"
#include "simulators/novitus/ps3000.h"
#include "simulators/posnet/register.h"
#include "simulators/posnet/session.h"
#include "simulators/posnetmobile/mobile.h"
#include "simulators/sharp/era227p.h"
#include "platform/text/codepage.h"

namespace dob::host {
namespace {

using testing::Outcome;

// The serial port of device 1's plug-in leads to this pseudo-terminal.
using PortTo = std::function<void(const std::string& path)>;

// A simulated register of one family: the model and maps device 1 is configured with (the host's VAT rates 1, 2 and 3
// at the register's rates A, B and C), the plug-in's settings the road needs, and what the register holds and sells.
class Family {
 public:
  virtual ~Family() = default;
  virtual std::string model() const = 0;
  virtual std::vector<std::string> maps() const = 0;
  // plugin-config --set values (the reads of a register of many places bounded to the few the road uses).
  virtual std::vector<std::string> settings() const { return {}; }
  // The register started, reachable by device 1's plug-in (its data folder `data`).
  virtual void start(const PortTo& port, const std::filesystem::path& data) = 0;
  virtual void stop() {}
  // The VAT rate letter of the goods of a PLU code ('A' to 'G'), '\0' when the register does not hold it.
  virtual char vatLetter(uint32_t plu) = 0;
  // A sale of the goods of a PLU code: its gross value in hundredths, its quantity in thousandths.
  virtual void sell(uint32_t plu, int64_t value, int64_t quantity) = 0;
};

const std::vector<std::string> kMapsFromA = {"--vat-map", "1:1,2:2,3:3", "--price-map", "1:1"};
const std::vector<std::string> kMapsFromZero = {"--vat-map", "0:1,1:2,2:3", "--price-map", "1:1"};
// Registers whose units are positions too: szt. and kg.
const std::vector<std::string> kMapsFromZeroWithUnits = {"--vat-map", "0:1,1:2,2:3", "--price-map", "1:1",
                                                          "--unit-map", "0:1,1:2"};

char letterFrom(char first, int position) { return static_cast<char>(first + position); }

// A register on a pseudo-terminal.
template <class Device>
class SerialFamily : public Family {
 public:
  void start(const PortTo& port, const std::filesystem::path&) override {
    device_ = makeDevice();
    simulator_ = std::make_unique<dob::sim::Simulator>(*device_);
    simulator_->start();
    port(simulator_->portName());
  }
  void stop() override {
    if (simulator_) simulator_->stop();
    simulator_.reset();
  }
  ~SerialFamily() override { stop(); }

 protected:
  virtual std::unique_ptr<Device> makeDevice() const { return std::make_unique<Device>(); }
  Device& device() { return *device_; }

 private:
  std::unique_ptr<Device> device_;
  std::unique_ptr<dob::sim::Simulator> simulator_;
};

// The PS3000 keys its goods by five digits.
std::string novitusKey(uint32_t plu) {
  std::string digits = std::to_string(plu);
  return std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

class Novitus final : public SerialFamily<dob::sim::novitus::Ps3000> {
 public:
  std::string model() const override { return "Novitus PS3000|Dobmar"; }
  std::vector<std::string> maps() const override { return kMapsFromA; }
  char vatLetter(uint32_t plu) override {
    const auto found = device().find(novitusKey(plu));
    return found ? found->vat : '\0';
  }
  void sell(uint32_t plu, int64_t value, int64_t quantity) override {
    device().sell(novitusKey(plu), {value, quantity});
  }
  std::vector<std::string> linkedCodes(uint32_t plu) {
    const auto found = device().find(novitusKey(plu));
    return found ? found->linkedCodes : std::vector<std::string>{};
  }
};

class PosnetMobile final : public SerialFamily<dob::sim::posnetmobile::PosnetMobile> {
 public:
  std::string model() const override { return "Posnet Mobile|Dobmar"; }
  std::vector<std::string> maps() const override { return kMapsFromZero; }
  char vatLetter(uint32_t plu) override {
    const auto found = device().findGoods(static_cast<int>(plu));
    return found ? letterFrom('A', found->vat) : '\0';
  }
  void sell(uint32_t plu, int64_t value, int64_t quantity) override {
    device().sell(static_cast<int>(plu), quantity, value);
  }
  void sellPackaging(int number, int64_t issued) { device().sellPackaging(number, issued, 0); }
};

// A goods' VAT position on the Sharp is its department, which the register holds at the rate of its letter.
class Sharp final : public SerialFamily<dob::sim::sharp::EraA227p> {
 public:
  std::string model() const override { return "Sharp ER-A227P|Dobmar"; }
  std::vector<std::string> maps() const override { return {"--vat-map", "1:1,2:2,3:3"}; }
  char vatLetter(uint32_t plu) override {
    const auto found = device().find(dob::sim::sharp::pluCode(plu));
    return found ? letterFrom('A', found->department - 1) : '\0';
  }
  void sell(uint32_t plu, int64_t value, int64_t quantity) override {
    device().sell(dob::sim::sharp::pluCode(plu), {value, quantity});
  }
};

class Elcom final : public SerialFamily<dob::sim::elcom::EuroRegister> {
 public:
  std::string model() const override { return "Elcom Euro 2100 TX27|Dobmar"; }
  std::vector<std::string> maps() const override {
    return {"--vat-map", "1:1,2:2,3:3", "--price-map", "1:1", "--unit-map", "1:1,2:2"};  // szt., kg
  }
  std::vector<std::string> settings() const override { return {"Maksymalny kod PLU=40"}; }
  char vatLetter(uint32_t plu) override {
    const auto found = device().plu(static_cast<uint16_t>(plu));
    return found && found->programmed() ? letterFrom('A', found->vatNumber() - 1) : '\0';
  }
  void sell(uint32_t plu, int64_t value, int64_t quantity) override {
    device().sell(static_cast<uint16_t>(plu), {static_cast<double>(value), static_cast<uint32_t>(quantity)});
  }

 protected:
  std::unique_ptr<dob::sim::elcom::EuroRegister> makeDevice() const override {
    return std::make_unique<dob::sim::elcom::EuroRegister>(7, 1);
  }
};

class Dsa100s final : public SerialFamily<dob::sim::dataprocess::Dsa100s> {
 public:
  std::string model() const override { return "Dataprocess DSA 100S|Dobmar"; }
  std::vector<std::string> maps() const override { return kMapsFromA; }
  std::vector<std::string> settings() const override { return {"Maksymalny kod PLU=40"}; }
  char vatLetter(uint32_t plu) override {
    const auto goods = device().goods();
    const auto found = goods.find(plu);
    return found == goods.end() ? '\0' : letterFrom('A', found->second.vat - 1);
  }
  void sell(uint32_t plu, int64_t value, int64_t quantity) override { device().sell(plu, {quantity, value}); }
};

// The Elzab register lives in the data folder, where the WinIP stand-in finds it; COM1 stands for a silent line of
// the test's own (simulators/common/silentline.h).
class Elzab final : public SerialFamily<dob::sim::SilentModel> {
 public:
  std::string model() const override { return "Elzab|Dobmar"; }
  std::vector<std::string> maps() const override { return kMapsFromZeroWithUnits; }
  void start(const PortTo& port, const std::filesystem::path& data) override {
    data_ = data;
    std::filesystem::create_directories(data);
    ASSERT_TRUE(dob::sim::elzab::writeRegister(data, dob::sim::elzab::ElzabRegister{}));
    SerialFamily::start(port, data);
  }
  char vatLetter(uint32_t plu) override {
    const auto device = dob::sim::elzab::readRegister(data_);
    if (!device || !device->goods.count(plu)) return '\0';
    return letterFrom('A', device->goods.at(plu).vat);
  }
  void sell(uint32_t plu, int64_t value, int64_t quantity) override {
    auto device = dob::sim::elzab::readRegister(data_);
    ASSERT_TRUE(device);
    device->sell(plu, quantity, value);
    ASSERT_TRUE(dob::sim::elzab::writeRegister(data_, *device));
  }

 private:
  std::filesystem::path data_;
};

// The POSNET register lives in the data folder behind the maker's libraries' stand-ins; COM1 stands for a silent line
// of the test's own (simulators/common/silentline.h).
class Posnet final : public SerialFamily<dob::sim::SilentModel> {
 public:
  std::string model() const override { return "POSNET NEO|Dobmar"; }
  std::vector<std::string> maps() const override { return kMapsFromZeroWithUnits; }
  void start(const PortTo& port, const std::filesystem::path& data) override {
    state_ = data / dob::sim::posnet::kStateFileName;
    std::filesystem::create_directories(data);
    testing::writeText(state_, dob::sim::posnet::PosnetRegister{}.save());
    SerialFamily::start(port, data);
  }
  char vatLetter(uint32_t plu) override {
    const auto device = load();
    const dob::sim::posnet::Goods* goods = device ? device->findGoods(plu) : nullptr;
    return goods != nullptr ? letterFrom('A', static_cast<int>(goods->vat)) : '\0';
  }
  void sell(uint32_t plu, int64_t value, int64_t quantity) override {
    auto device = load();
    ASSERT_TRUE(device);
    device->sell(plu, quantity, value);
    testing::writeText(state_, device->save());
  }

 private:
  std::optional<dob::sim::posnet::PosnetRegister> load() const {
    std::string error;
    auto device = dob::sim::posnet::PosnetRegister::load(testing::readText(state_), error);
    EXPECT_TRUE(device) << error;
    return device;
  }
  std::filesystem::path state_;
};

using MakeFamily = std::function<std::unique_ptr<Family>()>;
template <class F>
MakeFamily family() {
  return [] { return std::make_unique<F>(); };
}

// Two goods counted in pieces: a roll at the host's VAT rate 3 (C, 5 %) and a water at rate 1 (A, 23 %).
const char* const kGoods =
    "Id;KodPLU;Nazwa;VAT;JM;Ceny\n1;21;Bulka kajzerka;3;szt.;1:0.79\n2;22;Woda mineralna;1;szt.;1:1.99\n";

// The paragraph of host/README.md that holds `marker`, its lines joined by blanks (a quoted text broken over two lines
// reads as one); empty when none holds it.
std::string readmeParagraph(const std::string& marker) {
  std::ifstream file(DOB_HOST_README);
  EXPECT_TRUE(file) << DOB_HOST_README;
  std::string paragraph;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty()) {
      paragraph += (paragraph.empty() ? "" : " ") + line;
      continue;
    }
    if (paragraph.find(marker) != std::string::npos) return paragraph;
    paragraph.clear();
  }
  return paragraph.find(marker) != std::string::npos ? paragraph : std::string();
}

// The texts a paragraph quotes as code (`...`) that start with `start`, in their order.
std::vector<std::string> quotedStarting(const std::string& paragraph, const std::string& start) {
  std::vector<std::string> found;
  for (size_t open = paragraph.find('`'); open != std::string::npos; open = paragraph.find('`', open)) {
    const size_t close = paragraph.find('`', open + 1);
    if (close == std::string::npos) break;
    const std::string quoted = paragraph.substr(open + 1, close - open - 1);
    if (quoted.rfind(start, 0) == 0) found.push_back(quoted);
    open = close + 1;
  }
  return found;
}

// The summary line of a run ("Wynik: ..."), empty when it has none.
std::string summaryOf(const Outcome& run) {
  const size_t start = run.out.find("Wynik: ");
  return start == std::string::npos ? std::string() : run.out.substr(start, run.out.find('\n', start) - start);
}

// A packaging (PLU 5, at the host's rate 1) and a goods sold in it (PLU 21, rate 3).
const char* const kWithPackaging =
    "Id;Typ;KodPLU;KodOpak;Nazwa;VAT;JM;Ceny\n1;4;5;;Skrzynka;1;;1:1.50\n2;1;21;5;Bulka kajzerka;3;szt.;1:0.79\n";

class BackOfficeRoad : public testing::SalesRoad {
 protected:
  void TearDown() override {
    if (register_) register_->stop();
  }
  // Device 1 on a new register of the family.
  void startOn(std::unique_ptr<Family> family) {
    if (register_) register_->stop();
    register_ = std::move(family);
    register_->start([this](const std::string& path) { usePort("COM1", path); }, dataFolder());
  }
  // A table's row starts anew: no device configuration, data folder, sales or import of an earlier row; device 1
  // configured on a new register of the family.
  void freshDeviceOn(std::unique_ptr<Family> family) {
    for (const std::filesystem::path& left : {store(), dataFolder(), folder / "sales", folder / "import.csv"})
      std::filesystem::remove_all(left);
    startOn(std::move(family));
    configureFor(*register_);
  }
  void configureFor(const Family& f) {
    configure(f.model(), f.maps());
    applySettings(f);
  }
  void applySettings(const Family& f) {
    for (const std::string& setting : f.settings()) {
      const Outcome set = dobhost({"plugin-config", "--device", "1", "--set", setting});
      ASSERT_EQ(set.status, kExitOk) << set.out << set.err;
    }
  }
  std::filesystem::path goodsFile(const std::string& name, const std::string& text) {
    testing::writeText(folder / name, text);
    return folder / name;
  }
  Outcome send(const std::string& text) {
    return operation("send", {"--goods", goodsFile("towary.csv", text).string()});
  }
  // The values of `column` of a goods file by its KodPLU.
  std::map<std::string, std::string> goodsColumn(const std::filesystem::path& file, const char* column) {
    CsvTable table;
    std::string error;
    EXPECT_TRUE(parseCsv(testing::readText(file), table, error)) << error;
    std::map<std::string, std::string> values;
    for (size_t row = 0; row < table.rows.size(); ++row) {
      const CsvRecord record(table, row);
      values[record.text("KodPLU")] = record.text(column);
    }
    return values;
  }
  // The DSA 100S's plug-in handles returnable packages (its form's check box; off by default).
  void takeReturnablePackages() {
    const Outcome set = dobhost({"plugin-config", "--device", "1", "--set", "Obsluga opakowan zwrotnych=1"});
    ASSERT_EQ(set.status, kExitOk) << set.out << set.err;
  }
  std::string storedModel() {
    HostStore store;
    std::string error;
    EXPECT_TRUE(loadStore(this->store(), store, error)) << error;
    const DeviceConfiguration* device = store.findDevice(1);
    return device != nullptr ? dob::text::cp1250ToUtf8(device->model) : std::string();
  }

  std::unique_ptr<Family> register_;
};

// A register swapped for another model: the device's configuration names the new model, keeping the old maps: the
// change is refused, naming the VAT map and the new model's positions, and the store keeps the old model. With the
// new model's VAT map given, the goods land at the host's rates (the roll at C, the water at A).
TEST_F(BackOfficeRoad, ARegisterSwappedForAnotherModelTakesTheGoodsAtTheHostsRatesOnceItsMapsAreGiven) {
  struct Case {
    const char* title;
    MakeFamily from, to;
    std::string oldVatMap;
  };
  const Case cases[] = {
      {"Novitus to Posnet Mobile", family<Novitus>(), family<PosnetMobile>(), "1:1,2:2,3:3"},
      {"Posnet Mobile to Novitus", family<PosnetMobile>(), family<Novitus>(), "0:1,1:2,2:3"},
      {"Sharp to Elcom", family<Sharp>(), family<Elcom>(), "1:1,2:2,3:3"},
      {"Elcom to Sharp", family<Elcom>(), family<Sharp>(), "1:1,2:2,3:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    freshDeviceOn(c.from());
    const Outcome before = send(kGoods);
    ASSERT_EQ(before.status, kExitOk) << before.out << before.err;
    EXPECT_EQ(register_->vatLetter(21), 'C');
    EXPECT_EQ(register_->vatLetter(22), 'A');
    const std::string oldModel = register_->model();

    startOn(c.to());
    const Outcome refused = dobhost({"configure", "--device", "1", "--model", register_->model()});
    EXPECT_EQ(refused.status, kExitUsage) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("vatMap = " + c.oldVatMap + ": the VAT positions of " + register_->model() + " are "),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("Nothing was stored"), std::string::npos) << refused.err;
    EXPECT_EQ(storedModel(), oldModel);

    // The new model's maps, a unit map cleared unless it has one.
    std::vector<std::string> change{"configure", "--device", "1", "--model", register_->model(), "--unit-map="};
    const std::vector<std::string> maps = register_->maps();
    change.insert(change.end(), maps.begin(), maps.end());
    const Outcome changed = dobhost(change);
    ASSERT_EQ(changed.status, kExitOk) << changed.out << changed.err;
    applySettings(*register_);
    const Outcome after = send(kGoods);
    EXPECT_EQ(after.status, kExitOk) << after.out << after.err;
    EXPECT_EQ(register_->vatLetter(21), 'C');
    EXPECT_EQ(register_->vatLetter(22), 'A');
  }
}

// A register swapped for a model that the kept maps do not serve: the swap to a POSNET NEO without a unit map warns
// of the map the NEO needs (its units are positions), and the send's refusal of a goods' unit names the map, its
// option and the position; maps kept on purpose (--keep-maps) that give the exempt rate a position the Posnet Mobile
// lacks: the refusal names the VAT map and the position.
TEST_F(BackOfficeRoad, AfterAModelSwapEachRefusalNamesTheMapAndThePosition) {
  struct Case {
    const char* title;
    MakeFamily to;
    std::vector<std::string> swap;  // beside --model
    std::string swapSays;
    std::string goods;
    std::string refusalSays;
  };
  const Case cases[] = {
      {"Novitus to POSNET NEO", family<Posnet>(), {"--vat-map", "0:1,1:2,2:3"},
       "dobhost: warning: POSNET NEO|Dobmar takes a goods' unit (JM) only through the device's unit map (unitMap), "
       "which is empty: the driver refuses every goods sent to it for its unit. Give the map: dobhost configure "
       "--device 1 --unit-map POSITION:ID (the unit positions of POSNET NEO|Dobmar are 0 szt., 1 kg, 2 l, 3 m; the "
       "[units] of the same names: --unit-map 0:1,1:2,2:3,3:4)",
       kGoods,
       "odrzucono: JM: jednostki 'szt.' nie ma w mapie jednostek urządzenia (unitMap); urządzenie ma ją na pozycji 0 "
       "(--unit-map 0:1,1:2,2:3,3:4)"},
      {"Novitus to Posnet Mobile, the maps kept", family<PosnetMobile>(), {"--keep-maps"},
       "The maps made for Novitus PS3000|Dobmar are kept for Posnet Mobile|Dobmar as they are (--keep-maps)",
       "Id;KodPLU;Nazwa;VAT;Ceny\n1;21;Bulka kajzerka;5;1:0.79\n",
       "odrzucono: VAT: stawka 5 ma w mapie VAT urządzenia (vatMap) pozycję 7, której Posnet Mobile|Dobmar nie ma "
       "(--vat-map POZYCJA:ID; jego pozycje VAT: 0 PTU A, 1 PTU B, 2 PTU C, 3 PTU D, 4 PTU E, 5 PTU F, 6 PTU G)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    freshDeviceOn(family<Novitus>()());
    const Outcome exempt = dobhost({"configure", "--device", "1", "--vat-map", "1:1,2:2,3:3,4:4,7:5"});
    ASSERT_EQ(exempt.status, kExitOk) << exempt.out << exempt.err;

    startOn(c.to());
    std::vector<std::string> swap{"configure", "--device", "1", "--model", register_->model()};
    swap.insert(swap.end(), c.swap.begin(), c.swap.end());
    const Outcome swapped = dobhost(swap);
    ASSERT_EQ(swapped.status, kExitOk) << swapped.out << swapped.err;
    EXPECT_NE((swapped.out + swapped.err).find(c.swapSays), std::string::npos) << swapped.out << swapped.err;
    applySettings(*register_);
    const Outcome sent = send(c.goods);
    EXPECT_EQ(sent.status, kExitOperationFailed) << sent.out << sent.err;
    EXPECT_NE(sent.out.find(c.refusalSays), std::string::npos) << sent.out;
  }
}

// The POSNET register's own import sent back: the register holds goods in pieces as its unit 0, which the import
// hands over as the host unit the unit map gives position 0, so the whole list goes back. A unit map that gives
// position 0 no unit leaves those goods without one, and the send's refusal of them names the map and the position.
TEST_F(BackOfficeRoad, ThePosnetRegistersOwnImportGoesBackWhole) {
  freshDeviceOn(family<Posnet>()());
  const Outcome stocked = send(std::string(kGoods) + "3;23;Ser zolty;2;kg;1:29.90\n");
  ASSERT_EQ(stocked.status, kExitOk) << stocked.out << stocked.err;
  const std::filesystem::path own = folder / "import.csv";
  const Outcome imported = operation("import", {"--goods", own.string()});
  ASSERT_EQ(imported.status, kExitOk) << imported.out << imported.err;
  EXPECT_EQ(goodsColumn(own, "JM"), (std::map<std::string, std::string>{{"21", "szt."}, {"22", "szt."}, {"23", "kg"}}));
  const Outcome back = operation("send", {"--goods", own.string()});
  EXPECT_EQ(back.status, kExitOk) << back.out << back.err;
  EXPECT_NE(back.out.find("powodzenia 3, niepowodzenia 0"), std::string::npos) << back.out;

  const Outcome noPieces = dobhost({"configure", "--device", "1", "--unit-map", "1:2"});
  ASSERT_EQ(noPieces.status, kExitOk) << noPieces.out << noPieces.err;
  const std::filesystem::path withoutPieces = folder / "import-bez-sztuk.csv";
  ASSERT_EQ(operation("import", {"--goods", withoutPieces.string()}).status, kExitOk);
  EXPECT_EQ(goodsColumn(withoutPieces, "JM"),
            (std::map<std::string, std::string>{{"21", ""}, {"22", ""}, {"23", "kg"}}));
  const Outcome refused = operation("send", {"--goods", withoutPieces.string()});
  EXPECT_EQ(refused.status, kExitOk) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("powodzenia 1, niepowodzenia 2"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("odrzucono: JM: towar nie ma jednostki miary, a urządzenie bierze ją z mapy jednostek "
                             "(unitMap): podaj w JM jednostkę mapy: kg (pozycja 1); import nie daje jednostki towarom "
                             "pozycji, którym mapa jej nie daje: 0 szt., 2 l, 3 m (--unit-map 1:2,0:1,2:3,3:4)"),
            std::string::npos)
      << refused.out;
}

// Sales read with the goods file the register's own import wrote: every register family hands over its lines in
// its own spelling of the codes (the PS3000 as five digits), and every line gets its net and VAT from the goods'
// rate, every document its sums per rate: the roll sold for 10.50 at 5 %, the water for 24.60 at 23 %.
TEST_F(BackOfficeRoad, SalesReadWithTheRegistersOwnImportGetTheirNetAndVatOnEveryFamily) {
  struct Case {
    const char* title;
    MakeFamily make;
  };
  const Case cases[] = {
      {"Novitus PS3000", family<Novitus>()}, {"Posnet Mobile", family<PosnetMobile>()},
      {"Sharp ER-A227P", family<Sharp>()},   {"Elcom Euro", family<Elcom>()},
      {"Elzab", family<Elzab>()},            {"POSNET NEO", family<Posnet>()},
      {"Dataprocess DSA 100S", family<Dsa100s>()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    freshDeviceOn(c.make());
    const Outcome sent = send(kGoods);
    ASSERT_EQ(sent.status, kExitOk) << sent.out << sent.err;
    const Outcome imported = operation("import", {"--goods", (folder / "import.csv").string()});
    ASSERT_EQ(imported.status, kExitOk) << imported.out << imported.err;
    register_->sell(21, 1050, 2000);
    register_->sell(22, 2460, 1000);

    const Outcome read = operation("sales", {"--out", (folder / "sales").string(), "--goods",
                                             (folder / "import.csv").string()});
    EXPECT_EQ(read.status, kExitOk) << read.out << read.err;
    EXPECT_EQ(read.err.find("match no goods"), std::string::npos) << read.err;
    std::vector<std::string> codes = storedColumn("obroty.csv", "KodPLU");
    std::vector<std::string> lines;
    const std::vector<std::string> net = storedColumn("obroty.csv", "Netto");
    const std::vector<std::string> vat = storedColumn("obroty.csv", "VAT");
    ASSERT_EQ(codes.size(), 2u) << testing::readText(folder / "sales" / "obroty.csv");
    for (size_t i = 0; i < codes.size(); ++i) {
      codes[i].erase(0, codes[i].find_first_not_of('0'));
      lines.push_back(codes[i] + ": " + net[i] + " + " + vat[i]);
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"21: 10.00 + 0.50", "22: 20.00 + 4.60"}));
    EXPECT_EQ(storedColumn("dokumenty.csv", "Netto"), (std::vector<std::string>{"30.00"}));
    EXPECT_EQ(storedColumn("dokumenty.csv", "VAT"), (std::vector<std::string>{"5.10"}));
    const std::vector<std::string> rates = storedColumn("dokumenty.csv", "StawkiVAT");
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_NE(rates[0].find("3:10.00:0.50:10.50"), std::string::npos) << rates[0];
    EXPECT_NE(rates[0].find("1:20.00:4.60:24.60"), std::string::npos) << rates[0];
  }
}

// A sales line of a code the goods file lacks is stored as before, with net and VAT 0.00 and out of its document's
// sums per rate, but not silently: the warning names it with its document, and the command fails.
TEST_F(BackOfficeRoad, ASalesLineOfNoKnownGoodsIsNamedAndTheReadFails) {
  startOn(family<Novitus>()());
  configureFor(*register_);
  ASSERT_EQ(send(kGoods).status, kExitOk);
  register_->sell(21, 1050, 2000);
  register_->sell(22, 2460, 1000);
  const auto goods = goodsFile("tylko-bulka.csv", "Id;KodPLU;Nazwa;VAT;Ceny\n1;21;Bulka kajzerka;3;1:0.79\n");
  const Outcome read = operation("sales", {"--out", (folder / "sales").string(), "--goods", goods.string()});
  EXPECT_EQ(read.status, kExitOperationFailed) << read.out << read.err;
  EXPECT_NE(read.err.find("dobhost: warning: 1 sales line(s) match no goods of " + goods.string() +
                          ": \"00022\" (document 1). They are stored with net 0.00 and VAT 0.00"),
            std::string::npos)
      << read.err;
  EXPECT_EQ(storedColumn("dokumenty.csv", "VAT"), (std::vector<std::string>{"0.50"}));
  EXPECT_EQ(storedColumn("dokumenty.csv", "Brutto"), (std::vector<std::string>{"35.10"}));
}

// A Posnet Mobile keeps no VAT rate for its packaging, so its own import gives the packaging none: a packaging line
// of a sales read with that import is stored with net and VAT 0.00, as the host cannot tell them, but named as
// packaging in the warning, and the command fails as for a line of no goods.
TEST_F(BackOfficeRoad, PackagingSalesOfThePosnetMobilesOwnImportAreNamed) {
  freshDeviceOn(family<PosnetMobile>()());
  const Outcome sent = send("Id;Typ;KodPLU;KodOpak;Nazwa;VAT;JM;Ceny\n1;4;1;;Skrzynka;1;;1:1.50\n"
                            "2;1;21;1;Piwo jasne;1;szt.;1:3.49\n");
  ASSERT_EQ(sent.status, kExitOk) << sent.out << sent.err;
  const std::filesystem::path own = folder / "import.csv";
  ASSERT_EQ(operation("import", {"--goods", own.string()}).status, kExitOk);
  EXPECT_EQ(goodsColumn(own, "VAT"), (std::map<std::string, std::string>{{"1", "0"}, {"21", "1"}}));  // 0: none
  register_->sell(21, 349, 1000);
  dynamic_cast<PosnetMobile&>(*register_).sellPackaging(1, 150);

  const Outcome read = operation("sales", {"--out", (folder / "sales").string(), "--goods", own.string()});
  EXPECT_EQ(read.status, kExitOperationFailed) << read.out << read.err;
  EXPECT_NE(read.err.find("dobhost: warning: 1 sales line(s) are of goods of " + own.string() +
                          " without a VAT rate of the [vat] list: packaging \"1\" (document 1). They are stored with "
                          "net 0.00 and VAT 0.00"),
            std::string::npos)
      << read.err;
  EXPECT_EQ(read.err.find("match no goods"), std::string::npos) << read.err;
  EXPECT_EQ(storedColumn("obroty.csv", "Brutto"), (std::vector<std::string>{"1.50", "3.49"}));
  EXPECT_EQ(storedColumn("obroty.csv", "VAT"), (std::vector<std::string>{"0.00", "0.65"}));
  EXPECT_EQ(storedColumn("dokumenty.csv", "Brutto"), (std::vector<std::string>{"4.99"}));
}

// A send names once the filled columns that reach nothing of the register, with how many goods fill each, and goes
// on as before: the PS3000 keys its goods by PLU code and takes its scanning codes from KodyDodatkowe, and keeps no
// unit or weighed mark; the Elcom takes bar codes and units but no additional codes. A file of the columns a
// register takes is sent without a word.
TEST_F(BackOfficeRoad, ASendNamesTheFilledColumnsThatReachNothingOfTheRegister) {
  const std::string header = "Id;KodPLU;KodPask;KodyDodatkowe;Nazwa;VAT;JM;Wagowy;Ceny\n";
  const std::string lines =
      "1;21;5900000000017;;Bulka kajzerka;3;szt.;0;1:0.79\n2;22;5900000000024;5900000000031;Woda;1;kg;1;1:1.99\n";
  struct Case {
    const char* title;
    MakeFamily make;
    std::string file;
    std::string said;  // empty: nothing
    std::vector<std::string> linkedTo22;  // the PS3000's scanning codes of the water
  };
  const Case cases[] = {
      {"Novitus PS3000, the columns it takes", family<Novitus>(),
       "Id;KodPLU;KodyDodatkowe;Nazwa;VAT;Ceny\n1;21;;Bulka kajzerka;3;1:0.79\n2;22;5900000000031;Woda;1;1:1.99\n", "",
       {"5900000000031"}},
      {"Novitus PS3000", family<Novitus>(), header + lines,
       "KodPask (2 goods; the device takes its bar codes from KodyDodatkowe), JM (2 goods), Wagowy (1 goods); the "
       "goods are sent without them", {"5900000000031"}},
      {"Elcom Euro", family<Elcom>(), header + lines, "Dobmar: KodyDodatkowe (1 goods), Wagowy (1 goods); the goods",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    freshDeviceOn(c.make());
    const Outcome sent = send(c.file);
    EXPECT_EQ(sent.status, kExitOk) << sent.out << sent.err;
    EXPECT_NE(sent.out.find("powodzenia 2, niepowodzenia 0"), std::string::npos) << sent.out;
    EXPECT_EQ(register_->vatLetter(22), 'A');
    if (auto* novitus = dynamic_cast<Novitus*>(register_.get())) {
      EXPECT_EQ(novitus->linkedCodes(22), c.linkedTo22);
    }
    const size_t warned = sent.err.find("dobhost: warning: columns of ");
    if (c.said.empty()) {
      EXPECT_EQ(warned, std::string::npos) << sent.err;
      continue;
    }
    EXPECT_NE(sent.err.find(" that reach nothing of " + register_->model() + ": "), std::string::npos) << sent.err;
    EXPECT_NE(sent.err.find(c.said), std::string::npos) << sent.err;
    EXPECT_EQ(sent.err.find("dobhost: warning: columns of ", warned + 1), std::string::npos) << sent.err;
  }
}

// An Elzab goods line carries no open-price mark: a goods of an open price goes to the register at its price, named
// in the warning, and one whose price is 0 is refused rather than programmed as a goods sold at 0.00.
TEST_F(BackOfficeRoad, AnElzabTakesNoOpenPriceSoAZeroPriceIsRefused) {
  freshDeviceOn(family<Elzab>()());
  const Outcome sent = send("Id;KodPLU;Nazwa;VAT;JM;Ceny;CenaOtwarta\n1;21;Bulka kajzerka;3;szt.;1:0.00;1\n"
                            "2;22;Woda mineralna;1;szt.;1:1.99;1\n");
  EXPECT_EQ(sent.status, kExitOk) << sent.out << sent.err;
  EXPECT_NE(sent.out.find("powodzenia 1, niepowodzenia 1"), std::string::npos) << sent.out;
  EXPECT_EQ(register_->vatLetter(21), '\0');
  EXPECT_EQ(register_->vatLetter(22), 'A');
  EXPECT_NE(sent.err.find("that reach nothing of Elzab|Dobmar: CenaOtwarta (2 goods)"), std::string::npos) << sent.err;
}

// The Elzab takes names of 19 characters at most (the goods table of host/README.md): a list written for a register of
// longer names loses each longer one, refused for its name, and the summary counts the failures by cause beside the
// final status.
TEST_F(BackOfficeRoad, AnElzabRefusesNamesBeyondNineteenCharactersAndTheSummaryCountsThem) {
  freshDeviceOn(family<Elzab>()());
  const Outcome sent = send("Id;KodPLU;Nazwa;VAT;JM;Ceny\n1;21;Bulka kajzerka maslana;3;szt.;1:0.79\n"
                            "2;22;Woda mineralna gazow;1;szt.;1:1.99\n3;23;Sok jablkowy 1l ABC;1;szt.;1:3.49\n"
                            "4;24;Kawa;9;szt.;1:9.99\n");
  EXPECT_EQ(sent.status, kExitOk) << sent.out << sent.err;
  EXPECT_NE(sent.out.find("powodzenia 1, niepowodzenia 3\nNiepowodzenia wed\xC5\x82ug przyczyny: Nazwa 2, VAT 1\n"),
            std::string::npos)
      << sent.out;
  EXPECT_EQ(register_->vatLetter(21), '\0');
  EXPECT_EQ(register_->vatLetter(22), '\0');
  EXPECT_EQ(register_->vatLetter(23), 'A');  // 19 characters
}

// Goods the register's plug-in, or the register itself, refuses in part or whole, on every family and for each
// operation that hands goods: the summary says what the exit status does, as host/README.md says it. Some refused: a
// warning (exit status 0), with the plug-in's text where it gave one (the DSA 100S's goods above its highest PLU,
// 40 here, which it leaves out); none through: an error (exit status 1), with the driver's text (the host's where it
// gave none: tests/commandline_test.cpp).
TEST_F(BackOfficeRoad, TheSummarySaysWhatTheExitStatusDoesWhateverRefusedTheGoods) {
  const std::string said = readmeParagraph("the summary's word and the exit status say the same");
  const std::vector<std::string> words = quotedStarting(said, "Wynik: ");
  const std::vector<std::string> hostsText = quotedStarting(said, "\xC5\xBC" "aden towar");
  ASSERT_EQ(words.size(), 2u) << said;
  ASSERT_EQ(hostsText.size(), 1u) << said;
  const std::string& warning = words[0];
  const std::string& error = words[1];

  const std::string header = "Id;KodPLU;Nazwa;VAT;JM;Ceny\n";
  const std::string roll = "1;21;Bulka kajzerka;3;szt.;1:0.79\n";
  const std::string aboveHighest = "2;41;Woda mineralna;1;szt.;1:1.99\n";  // the DSA 100S's highest PLU: 40
  const std::string notHeld = "3;29;Sok jablkowy;1;szt.;1:3.49\n";
  const std::string leftOut =
      "Towar o kodzie PLU poza zakresem zosta\xC5\x82 pomini\xC4\x99ty (najwy\xC5\xBCsza warto\xC5\x9B\xC4\x87: 40).";
  const std::string notProgrammed = "Towar niezaprogramowany w kasie zosta\xC5\x82 pomini\xC4\x99ty";
  struct Case {
    const char* title;
    MakeFamily make;
    std::string stocked;  // a list sent first (nothing when empty)
    const char* command;
    std::string goods;
    bool noneThrough;
    int failures;
    std::string text;  // the summary's text in its parentheses (not looked at when empty)
  };
  const Case cases[] = {
      {"DSA 100S, send, none", family<Dsa100s>(), "", "send", header + aboveHighest, true, 1, leftOut},
      {"DSA 100S, send, some", family<Dsa100s>(), "", "send", header + roll + aboveHighest, false, 1, leftOut},
      {"DSA 100S, reprice, none", family<Dsa100s>(), header + roll, "reprice", header + aboveHighest, true, 1, leftOut},
      {"DSA 100S, reprice, some", family<Dsa100s>(), header + roll, "reprice", header + roll + aboveHighest, false, 1,
       leftOut},
      {"DSA 100S, delete, none", family<Dsa100s>(), header + roll, "delete", header + aboveHighest, true, 1, leftOut},
      {"DSA 100S, delete, some", family<Dsa100s>(), header + roll, "delete", header + roll + aboveHighest, false, 1,
       leftOut},
      {"DSA 100S, check", family<Dsa100s>(), "", "check", header + roll + aboveHighest, true, 2, ""},
      {"POSNET, reprice, none", family<Posnet>(), "", "reprice", header + notHeld, true, 1,
       "Nie ma takiego towaru w kasie - cena nie zosta\xC5\x82" "a zmieniona"},
      {"POSNET, check", family<Posnet>(), "", "check", header + roll, true, 1, ""},
      {"Posnet Mobile, reprice, none", family<PosnetMobile>(), "", "reprice", header + notHeld, true, 1,
       notProgrammed},
      {"Novitus PS3000, reprice, some", family<Novitus>(), header + roll, "reprice", header + roll + notHeld, false, 1,
       notProgrammed},
      {"Elcom Euro, reprice, some", family<Elcom>(), header + roll, "reprice", header + roll + notHeld, false, 1,
       notProgrammed},
      {"Elzab, reprice, some", family<Elzab>(), header + roll, "reprice", header + roll + notHeld, false, 1,
       notProgrammed},
      {"Sharp ER-A227P, send, none (a name twice)", family<Sharp>(), "", "send",
       header + roll + "2;22;Bulka kajzerka;1;szt.;1:1.99\n", true, 2, ""},
      {"Sharp ER-A227P, send, some (a name twice)", family<Sharp>(), "", "send",
       header + roll + "2;22;Bulka kajzerka;1;szt.;1:1.99\n3;23;Woda mineralna;1;szt.;1:1.99\n", false, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    freshDeviceOn(c.make());
    if (!c.stocked.empty()) {
      const Outcome stocked = send(c.stocked);
      ASSERT_EQ(stocked.status, kExitOk) << stocked.out << stocked.err;
    }
    const Outcome run = operation(c.command, {"--goods", goodsFile("lista.csv", c.goods).string()});
    const std::string summary = summaryOf(run);
    EXPECT_EQ(run.status, c.noneThrough ? kExitOperationFailed : kExitOk) << run.out << run.err;
    EXPECT_EQ(summary.rfind(c.noneThrough ? error : warning, 0), 0u) << summary;
    EXPECT_NE(summary.find(", niepowodzenia " + std::to_string(c.failures)), std::string::npos) << summary;
    if (c.noneThrough) {
      EXPECT_NE(summary.find(", powodzenia 0, "), std::string::npos) << summary;
    }
    if (!c.text.empty()) {
      EXPECT_NE(summary.find(" (" + c.text + "), "), std::string::npos) << summary;
    }
  }
}

// A deletion of goods the register does not hold fails nothing, as host/README.md says: on every register that tells
// it, each such goods is named in the README's words with the goods, counted as done, and the deletion goes on; the
// summary is an information, exit status 0, whether the register held none of the list or some.
TEST_F(BackOfficeRoad, ADeletionOfGoodsTheRegisterDoesNotHoldFailsNothing) {
  const std::string said = readmeParagraph("A deletion of goods the register does not hold fails nothing");
  const std::vector<std::string> notHeldTexts = quotedStarting(said, "Nie ma takiego towaru");
  const std::vector<std::string> summaries = quotedStarting(said, "Wynik: ");
  ASSERT_EQ(notHeldTexts.size(), 1u) << said;
  ASSERT_EQ(summaries.size(), 1u) << said;
  const std::string& notHeldText = notHeldTexts[0];

  const std::string header = "Id;KodPLU;Nazwa;VAT;JM;Ceny\n";
  const std::string roll = "1;21;Bulka kajzerka;3;szt.;1:0.79\n";
  const std::string notHeld = "3;29;Sok jablkowy;1;szt.;1:3.49\n";
  struct Case {
    const char* title;  // the register as the README names it, and how much of the list it held
    MakeFamily make;
    bool someHeld;
  };
  const Case cases[] = {
      {"POSNET, none held", family<Posnet>(), false},        {"POSNET, some held", family<Posnet>(), true},
      {"Posnet Mobile, none held", family<PosnetMobile>(), false},
      {"Posnet Mobile, some held", family<PosnetMobile>(), true},
      {"Novitus, none held", family<Novitus>(), false},      {"Novitus, some held", family<Novitus>(), true},
      {"Elzab, none held", family<Elzab>(), false},          {"Elzab, some held", family<Elzab>(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string name = std::string(c.title).substr(0, std::string(c.title).find(','));
    EXPECT_NE(said.find(name), std::string::npos) << said;
    freshDeviceOn(c.make());
    if (c.someHeld) {
      ASSERT_EQ(send(header + roll).status, kExitOk);
    }
    const Outcome run =
        operation("delete", {"--goods", goodsFile("lista.csv", header + (c.someHeld ? roll : "") + notHeld).string()});
    EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
    EXPECT_EQ(summaryOf(run), summaries[0] + " (" + notHeldText + "), powodzenia " + (c.someHeld ? "2" : "1") +
                                  ", niepowodzenia 0")
        << run.out;
    EXPECT_NE(run.out.find(notHeldText + " (towar 3 \"Sok jablkowy\")"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("no goods went through"), std::string::npos) << run.err;
    if (c.someHeld) {
      EXPECT_EQ(register_->vatLetter(21), '\0');  // deleted
    }
  }
}

// A packaging (PLU 5) sent at the host's rate 1 and read back by the register's own import comes back without a VAT
// rate (0) on exactly the registers host/README.md names as keeping none for their packaging. (The PS3000 keeps its
// packaging at its own rate, which the map here does not give the host, so its import leaves the packaging out.)
TEST_F(BackOfficeRoad, TheImportsGivePackagingNoRateOnTheRegistersTheReadmeNames) {
  const std::string marker = "keep no rate for their packaging";
  const std::string paragraph = readmeParagraph(marker);
  const size_t end = paragraph.find(marker);
  ASSERT_NE(end, std::string::npos) << "no \"" << marker << "\" in " << DOB_HOST_README;
  const size_t start = paragraph.rfind("`): ", end);
  ASSERT_NE(start, std::string::npos) << paragraph;
  const std::string named = paragraph.substr(start, end - start);
  struct Case {
    const char* name;  // as the README names the register
    MakeFamily make;
  };
  const Case cases[] = {
      {"Novitus", family<Novitus>()}, {"Posnet Mobile", family<PosnetMobile>()}, {"Sharp ER-A227P", family<Sharp>()},
      {"Elcom Euro", family<Elcom>()}, {"Elzab", family<Elzab>()},            {"POSNET", family<Posnet>()},
      {"DSA 100S", family<Dsa100s>()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshDeviceOn(c.make());
    if (dynamic_cast<Dsa100s*>(register_.get()) != nullptr) takeReturnablePackages();
    const Outcome sent = send(kWithPackaging);
    ASSERT_EQ(sent.status, kExitOk) << sent.out << sent.err;
    const std::filesystem::path own = folder / "import.csv";
    const Outcome imported = operation("import", {"--goods", own.string()});
    ASSERT_NE(summaryOf(imported), "") << imported.out << imported.err;
    const std::map<std::string, std::string> vat = goodsColumn(own, "VAT");
    EXPECT_EQ(vat.count("21") != 0 ? vat.at("21") : "", "3");
    const bool withoutRate = vat.count("5") != 0 && vat.at("5") == "0";
    EXPECT_EQ(withoutRate, named.find(c.name) != std::string::npos) << named;
  }
}

// The register's own import sent back, as host/README.md says: its goods go back whole on every family; the packaging
// of a POSNET register (no VAT rate) and of an Elcom Euro (neither a rate nor a name) is refused with the words the
// README quotes, and goes once the file gives it its VAT and name; every other register's packaging goes back.
TEST_F(BackOfficeRoad, TheRegistersOwnImportGoesBackButForThePackagingTheReadmeNames) {
  const std::string paragraph = readmeParagraph("The packaging of an import does not always go back");
  const std::vector<std::string> refusals = quotedStarting(paragraph, "odrzucono: ");
  ASSERT_EQ(refusals.size(), 2u) << paragraph;
  struct Case {
    const char* title;
    MakeFamily make;
    std::string refusal;  // the packaging's (empty: it goes back)
  };
  const Case cases[] = {
      {"POSNET NEO", family<Posnet>(), refusals[0]},   {"Elcom Euro", family<Elcom>(), refusals[1]},
      {"Novitus PS3000", family<Novitus>(), ""},       {"Posnet Mobile", family<PosnetMobile>(), ""},
      {"Sharp ER-A227P", family<Sharp>(), ""},         {"Elzab", family<Elzab>(), ""},
      {"DSA 100S", family<Dsa100s>(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    freshDeviceOn(c.make());
    if (dynamic_cast<Dsa100s*>(register_.get()) != nullptr) takeReturnablePackages();
    ASSERT_EQ(send(kWithPackaging).status, kExitOk);
    const std::filesystem::path own = folder / "import.csv";
    ASSERT_EQ(operation("import", {"--goods", own.string()}).status, kExitOk);
    const size_t imported = goodsColumn(own, "VAT").size();
    const Outcome back = operation("send", {"--goods", own.string()});
    EXPECT_EQ(back.status, kExitOk) << back.out << back.err;
    const int refused = c.refusal.empty() ? 0 : 1;
    EXPECT_NE(summaryOf(back).find(", powodzenia " + std::to_string(imported - refused) + ", niepowodzenia " +
                                   std::to_string(refused)),
              std::string::npos)
        << back.out;
    if (c.refusal.empty()) continue;
    // The refusal of the packaging, its causes those the README quotes and no more.
    const size_t line = back.out.find("kod PLU '5'");
    const size_t causes = back.out.find("') " + c.refusal, line);
    ASSERT_NE(causes, std::string::npos) << back.out;
    EXPECT_EQ(back.out.find_first_of(" \n", causes + 3 + c.refusal.size()), causes + 3 + c.refusal.size()) << back.out;
    const Outcome given = send("Id;Typ;KodPLU;Nazwa;VAT;Ceny\n1;4;5;Skrzynka;1;1:1.50\n");
    EXPECT_EQ(given.status, kExitOk) << given.out << given.err;
    EXPECT_NE(summaryOf(given).find(", powodzenia 1, niepowodzenia 0"), std::string::npos) << given.out;
  }
}

// The Elcom's "Maksymalny kod PLU" bounds what its import reads (host/README.md's Elcom block): a goods sent above it
// goes into the register, with the warning the README quotes, and the import then leaves it out.
TEST_F(BackOfficeRoad, AnElcomSendSaysWhichGoodsItsImportWillNotBringBack) {
  const std::string paragraph = readmeParagraph("an import will not bring it back");
  const std::vector<std::string> warned = quotedStarting(paragraph, "Towar o kodzie PLU=250 ");
  ASSERT_EQ(warned.size(), 1u) << paragraph;
  freshDeviceOn(family<Elcom>()());
  const Outcome highest = dobhost({"plugin-config", "--device", "1", "--set", "Maksymalny kod PLU=200"});
  ASSERT_EQ(highest.status, kExitOk) << highest.out << highest.err;
  const Outcome sent = send("Id;KodPLU;Nazwa;VAT;JM;Ceny\n1;21;Bulka kajzerka;3;szt.;1:0.79\n"
                            "2;250;Woda mineralna;1;szt.;1:1.99\n");
  EXPECT_EQ(sent.status, kExitOk) << sent.out << sent.err;
  EXPECT_NE(sent.out.find("[W 0x400003E8] " + warned[0] + " (towar 2 \"Woda mineralna\")"), std::string::npos)
      << sent.out;
  EXPECT_EQ(sent.out.find("(towar 1 "), std::string::npos) << sent.out;
  EXPECT_NE(summaryOf(sent).find(", powodzenia 2, niepowodzenia 0"), std::string::npos) << sent.out;
  EXPECT_EQ(register_->vatLetter(250), 'A');

  const std::filesystem::path own = folder / "import.csv";
  ASSERT_EQ(operation("import", {"--goods", own.string()}).status, kExitOk);
  const std::map<std::string, std::string> names = goodsColumn(own, "Nazwa");
  EXPECT_EQ(names.count("21"), 1u);
  EXPECT_EQ(names.count("250"), 0u);
}

}  // namespace
}  // namespace dob::host
