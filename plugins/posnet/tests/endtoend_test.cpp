// End to end: the device program loads plugposnet for a data file; the plug-in binds the stand-in libraries
// libposnet.so and libhlapi.so beside the program, whose simulated register keeps its state and takes its
// injected statuses in the data folder. The register, the result file, the report and the libraries' journal
// are checked afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "devprogram/tests/runner.h"
#include "platform/text/format.h"
#include "plugins/posnet/errortexts.h"
#include "plugins/posnet/operations.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/tests/fieldlimits.h"
#include "plugins/skeleton/tests/saleswindow.h"
#include "plugins/skeleton/changedname.h"
#include "plugins/skeleton/refusedgoods.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/suconfig.h"
#include "simulators/common/simulator.h"
#include "simulators/posnet/register.h"
#include "simulators/posnet/session.h"

namespace plugposnet {
namespace {

namespace sim = dob::sim::posnet;
using Texts = std::vector<std::string>;
using namespace devprogram_test::operation;

constexpr const char* kNeo = "devbase_NEO";
constexpr const char* kThermal = "devbase_POSNET";

const std::string kSalesCleared = "Liczniki sprzeda\xbfy w kasie zosta\xb3y wyzerowane";
const std::string kSalesKept = "Liczniki sprzeda\xbfy nie zosta\xb3y wyzerowane - sprzeda\xbf pozostaje w kasie";
const std::string kReadFailed =
    "B\xb3\xb9" "d odbioru danych. Nale\xbfy wykona\xe6 ponownie odbi\xf3r danych o sprzeda\xbfy.";
const std::string kTooManyBarcodes =
    "Zbyt du\xbfo dodatkowych kod\xf3w kreskowych - zaprogramowano tylko 10 pierwszych";

// The final status of a sales read or clear that left the sales in the register after the status `code`.
std::string salesKept(uint32_t code) { return "E|" + posnetErrorText(code) + ". " + kSalesKept; }

std::string goodsXml(int id, const std::string& fields) {
  return "<Towar><Id>" + std::to_string(id) + "</Id>" + fields + "</Towar>\r\n";
}

// A serial port for the library to open: a pseudo-terminal whose device takes every byte and answers none.
class PortEnd final : public dob::sim::DeviceModel {
public:
  void onByte(std::uint8_t, dob::sim::DeviceLink&) override {}
};

class PosnetEndToEnd : public devprogram_test::DeviceProgramRun {
protected:
  void SetUp() override {
    setDefaultConfig(m_config);
    m_config.connectionType = kConnectionEthernet;
  }

  void useSerialPort() {
    m_port.start();
    m_config.connectionType = kConnectionRs232;
    std::strncpy(m_config.port, m_port.portName().c_str(), sizeof m_config.port - 1);
  }

  void runOperation(const std::string& operation, const std::string& goods = "", const char* model = kNeo) {
    const std::vector<uint8_t> config = dob::plugin::configFileContent(dob::plugin::recordBytes(m_config));
    m_folder.write(sim::kJournalFileName, "");
    run(devprogram_test::dataFile(operation, goods, model), std::string(config.begin(), config.end()));
    expectComplete();
  }

  void setRegister(const sim::PosnetRegister& reg) { m_folder.write(sim::kStateFileName, reg.save()); }
  sim::PosnetRegister registerState() const {
    std::string error;
    std::optional<sim::PosnetRegister> reg = sim::PosnetRegister::load(m_folder.read(sim::kStateFileName), error);
    EXPECT_TRUE(reg.has_value()) << error;
    return reg.value_or(sim::PosnetRegister());
  }
  void script(const std::string& text) { m_folder.write(sim::kScriptFileName, text); }

  // The library functions the last run called, in order.
  Texts calls() const {
    Texts names;
    const std::string journal = m_folder.read(sim::kJournalFileName);
    for (size_t start = 0, end; (end = journal.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = journal.substr(start, end - start);
      if (line.rfind("  ", 0) != 0) names.push_back(line.substr(0, line.find('(')));
    }
    return names;
  }
  // The journal lines of one function's calls.
  Texts callsOf(const std::string& function) const {
    Texts lines;
    const std::string journal = m_folder.read(sim::kJournalFileName);
    for (size_t start = 0, end; (end = journal.find('\n', start)) != std::string::npos; start = end + 1) {
      if (journal.compare(start, function.size() + 1, function + "(") == 0) {
        lines.push_back(journal.substr(start, end - start));
      }
    }
    return lines;
  }
  std::string statusLine() const {
    const devprogram_test::Status s = status();
    return s.type + (s.text.empty() ? "" : "|" + s.text[0]);
  }
  Texts acceptedIds() const {
    Texts ids;
    for (const std::string& block : elementTexts(results(), "Towar")) {
      if (block.find("<Ty>") == std::string::npos) ids.push_back(elementTexts("<x>" + block + "</x>", "Id").at(0));
    }
    return ids;
  }

  SUConfig m_config{};
  PortEnd m_portEnd;
  dob::sim::Simulator m_port{m_portEnd};
};

sim::PosnetRegister stockedRegister() {
  sim::PosnetRegister reg;
  reg.programPackage(sim::packageRecord(1, "Butelka", 50));
  reg.programPackage(sim::packageRecord(2, "Skrzynka", 1000));
  sim::Goods beer = sim::goodsRecord(1, "Piwo", 349, "5900000000017");
  beer.packagePlu = 1;
  reg.programGoods(beer);
  reg.programGoods(sim::goodsRecord(2, "Chleb", 450));
  reg.programGoods(sim::goodsRecord(3, "Ser", 2990));
  return reg;
}

// ---------------------------------------------------------------------------------------------
// Opening the device

TEST_F(PosnetEndToEnd, ConnectionTestOverEthernet) {
  runOperation(kConnectionTest);
  EXPECT_EQ(statusLine(), "OK|Po\xb3\xb9" "czenie jest prawid\xb3owe.");
  EXPECT_EQ(callsOf("POS_SetDeviceParam"), Texts{"POS_SetDeviceParam(0x20005, \"10.0.0.1\") = 0x0"});
  EXPECT_EQ(calls(), (Texts{"POS_CreateDeviceHandle", "POS_SetDeviceParam", "POS_OpenDevice", "POSS_VATGet",
                            "POSG_Default", "POS_CloseDevice", "POS_DestroyDeviceHandle"}));

  script("POSS_VATGet 1 3B\n");
  runOperation(kConnectionTest);
  EXPECT_EQ(messages(), Texts{posnetErrorText(0x3B)});
  EXPECT_EQ(statusLine(), "E|Brak po\xb3\xb9" "czenia");
}

// Every connection type: what is opened and what a failure says.
TEST_F(PosnetEndToEnd, ConnectionTypes) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    Texts messages;
    bool opened;
  };
  const Case cases[] = {
      {"neither RS-232 nor Ethernet: nothing is opened",
       [this] { m_config.connectionType = 2; }, {"Nieprawid\xb3owy rodzaj komunikacji"}, false},
      {"a port that does not exist: the library says only that it did not open, the plug-in why",
       [this] {
         m_config.connectionType = kConnectionRs232;
         std::strcpy(m_config.port, "/dev/posnet-not-here");
       },
       {"Brak po\xb3\xb9" "czenia z portem szeregowym /dev/posnet-not-here (ENOENT)"}, false},
      {"an address where no register answers",
       [this] {
         sim::PosnetRegister reg;
         reg.address = "10.0.0.2";
         setRegister(reg);
       },
       {"Brak po\xb3\xb9" "czenia przez ethernet - adres IP 10.0.0.1 nie istnieje"}, false},
      {"a register on the serial port", [this] { useSerialPort(); }, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setUp();
    runOperation(kConnectionTest);
    EXPECT_EQ(messages(), c.messages);
    EXPECT_EQ(status().type, c.opened ? "OK" : "E");
    const Texts called = calls();
    EXPECT_EQ(std::count(called.begin(), called.end(), "POSS_VATGet"), c.opened ? 1 : 0);
    // Whatever was created is released.
    EXPECT_EQ(std::count(called.begin(), called.end(), "POS_CreateDeviceHandle"),
              std::count(called.begin(), called.end(), "POS_DestroyDeviceHandle"));
    SetUp();
  }
  EXPECT_EQ(callsOf("POS_SetDeviceParam"),
            Texts{"POS_SetDeviceParam(0x20001, \"" + m_port.portName() + ",9600,8,N,1,H\") = 0x0"});
}

TEST_F(PosnetEndToEnd, AMissingLibraryRefusesTheLoadWithItsName) {
  for (const char* missing : {"libposnet.so", "libhlapi.so"}) {
    SCOPED_TRACE(missing);
    TestFolder program;
    for (const char* file : {"devbase.exe", "libplugposnet.so", "libposnet.so", "libhlapi.so"}) {
      if (std::strcmp(file, missing) != 0) {
        std::filesystem::copy_file(devprogram_test::kStage / file, program.path() / file);
      }
    }
    std::filesystem::permissions(program.path() / "devbase.exe", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    const std::vector<uint8_t> config = dob::plugin::configFileContent(dob::plugin::recordBytes(m_config));
    m_folder.write("ster_uni.xml", devprogram_test::dataFile(kConnectionTest, "", kNeo));
    m_folder.write("prog_kom.cfg", std::string(config.begin(), config.end()));
    std::error_code error;
    const auto code = dob::os::runProcess({program.path() / "devbase.exe", {""}, m_folder.path()}, error);
    ASSERT_TRUE(code.has_value()) << error.message();
    EXPECT_EQ(messages(), Texts{std::string("Nie znaleziono biblioteki DLL ") + missing});
    EXPECT_EQ(status().type, "E");
  }
}

// The MPX4s takes its channel from the line before the library opens the port; a multiplexer driven by the
// modem lines is switched on the port the library holds open, and its failure closes the device.
TEST_F(PosnetEndToEnd, MultiplexerChannels) {
  useSerialPort();
  m_config.muxEnabled = 1;
  m_config.muxType = 4;
  m_config.muxChannel = 3;
  m_config.dataBits = 7;
  m_config.parity = 'E';
  runOperation(kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  ASSERT_TRUE(m_port.journal().waitForReceived(4, std::chrono::seconds(5)));
  EXPECT_EQ(m_port.journal().received(), (std::vector<uint8_t>{'$', '$', '$', 3}));
  EXPECT_EQ(callsOf("POS_SetDeviceParam"),
            Texts{"POS_SetDeviceParam(0x20001, \"" + m_port.portName() + ",9600,7,E,1,H\") = 0x0"});

  m_config.muxType = 2;  // FALWI: reads the modem lines, which a pseudo-terminal lacks
  runOperation(kConnectionTest);
  EXPECT_EQ(status().type, "E");
  EXPECT_EQ(messages().size(), 1u);
  const Texts called = calls();
  EXPECT_EQ(std::count(called.begin(), called.end(), "POSS_VATGet"), 0);
  EXPECT_EQ(std::count(called.begin(), called.end(), "POS_CloseDevice"), 1);
}

TEST_F(PosnetEndToEnd, TheDiagnosticLogIsWrittenAndTheWarningDoesNotBlock) {
  m_config.transmissionLog = 1;
  runOperation(kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(callsOf("POS_SetDebugLevel"), Texts{"POS_SetDebugLevel(-1)"});
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
    if (entry.path().extension() == ".dmp") log = readFileBytes(entry.path());
  }
  EXPECT_NE(log.find("POSS_VATGet(0) = 0x0"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------------------------
// Sending goods and packages

// Each status the register can give a programmed record, and where the record ends up: accepted, in one of
// the warning lists (written at the end, in their order), or reported at once.
TEST_F(PosnetEndToEnd, SendingSortsTheRegistersStatusesIntoLists) {
  script(
      "POSS_PackIns 1 43038D\nPOSS_PackIns 2 43038E\nPOSS_PackIns 3 43038F\nPOSS_PackIns 4 4303B0\n"
      "POSS_PackIns 5 430398\n"
      "POSS_PLUIns 1 43038D\nPOSS_PLUIns 2 43038E\nPOSS_PLUIns 3 43038F\nPOSS_PLUIns 4 430390\n"
      "POSS_PLUIns 5 430398\nPOSS_PLUIns 6 4303B0\nPOSS_PLUIns 7 8\n");
  std::string goods;
  for (int plu = 1; plu <= 6; ++plu) {
    goods += goodsXml(plu, "<Ty>O</Ty><KP>" + std::to_string(plu) + "</KP><Na>Opakowanie " + std::to_string(plu) +
                               "</Na><Ce>1</Ce>");
  }
  for (int plu = 1; plu <= 8; ++plu) {
    goods += goodsXml(10 + plu, "<Ty>T</Ty><KP>" + std::to_string(plu) + "</KP><Na>Towar " + std::to_string(plu) +
                                    "</Na><Ce>2</Ce><Va>1</Va><Gr>7</Gr>");
  }
  runOperation(kSend, goods);
  EXPECT_EQ(messagesWithGoods(),
            (Texts{"E|" + posnetErrorText(0x43038F) + "|3",
                   "W|Nie znaleziono grupy towarowej o numerze 7 - towar pomini\xeato.|14",
                   "E|" + posnetErrorText(0x8) + "|17",
                   "W|Nieunikalne kody kreskowe nie zosta\xb3y przes\xb3" "ane|5,15",
                   "W|Opakowanie jest ju\xbf zaprogramowane i ma niezerowy obr\xf3t - nie zosta\xb3o przes\xb3" "ane|4",
                   "W|Towar jest ju\xbf zaprogramowany i ma niezerow\xb9 sprzeda\xbf - nie zosta\xb3 przes\xb3" "any|16",
                   "W|Kod PLU opakowania poza dopuszczalnym zakresem - opakowanie nie zosta\xb3o przes\xb3" "ane|1",
                   "W|Kod PLU towaru poza dopuszczalnym zakresem - towar nie zosta\xb3 przes\xb3" "any|11",
                   "W|Opakowanie zwi\xb9zane nie jest zaprogramowane - towar zosta\xb3 pomini\xeaty|13",
                   "W|Opakowania o nieunikalnych nazwach nie zosta\xb3y przes\xb3" "ane|2",
                   "W|Towary o nieunikalnych nazwach nie zosta\xb3y przes\xb3" "ane|12"}));
  EXPECT_EQ(acceptedIds(), (Texts{"6", "18"}));
  EXPECT_EQ(status().type, "W");
}

// What the register holds after a send: every field, the Polish letters, the extra bar codes (nine at most
// for goods, with the warning; no limit of the plug-in's for packages), and the register's own refusals.
TEST_F(PosnetEndToEnd, SendingProgramsTheRegister) {
  std::string extra;
  for (int i = 1; i <= 11; ++i) extra += "<DK>59000000001" + std::to_string(10 + i) + "</DK>";
  runOperation(kSend,
               goodsXml(1, "<Ty>O</Ty><KP>1</KP><KK>5900000000109</KK><Na>Butelka</Na><Ce>0.50</Ce>"
                           "<DK>5900000000208</DK><DK>5900000000307</DK>") +
                   goodsXml(2, "<Ty>T</Ty><KP>7</KP><KK>5900000000017</KK><KO>1</KO><Na>Piwo \xbfywe \xa3\xf3" "d\x9f"
                               "</Na><Ce>3.49</Ce><Va>2</Va><Gr>3</Gr><JM>1</JM><CO>1</CO>" + extra) +
                   goodsXml(3, "<Ty>T</Ty><KP>8</KP><Na>Chleb</Na><Ce>4.50</Ce><Va>0</Va>") +
                   goodsXml(4, "<Ty>T</Ty><KP>9</KP><Na>Chleb</Na><Ce>4.50</Ce><Va>0</Va>") +
                   goodsXml(5, "<Ty>T</Ty><KP>4001</KP><Na>Woda</Na><Ce>2</Ce><Va>0</Va>"),
               kThermal);
  EXPECT_EQ(messagesWithGoods(),
            (Texts{"W|" + kTooManyBarcodes + "|2",
                   "W|Kod PLU towaru poza dopuszczalnym zakresem - towar nie zosta\xb3 przes\xb3" "any|5",
                   "W|Towary o nieunikalnych nazwach nie zosta\xb3y przes\xb3" "ane|4"}));
  EXPECT_EQ(acceptedIds(), (Texts{"1", "2", "3"}));
  const sim::PosnetRegister reg = registerState();
  ASSERT_NE(reg.findPackage(1), nullptr);
  EXPECT_EQ(reg.findPackage(1)->extraBarcodes, (Texts{"5900000000208", "5900000000307"}));
  ASSERT_NE(reg.findGoods(7), nullptr);
  const sim::Goods& beer = *reg.findGoods(7);
  EXPECT_EQ(beer.name, "Piwo \xbfywe \xa3\xf3" "d\x9f");
  EXPECT_EQ(beer.barcode, "5900000000017");
  EXPECT_EQ(beer.price, 349);
  EXPECT_EQ(beer.packagePlu, 1u);
  EXPECT_EQ(beer.vat, 2u);
  EXPECT_EQ(beer.group, 3u);
  EXPECT_EQ(beer.unit, 1u);
  EXPECT_FALSE(beer.fixedPrice);
  ASSERT_EQ(beer.extraBarcodes.size(), 9u);
  EXPECT_EQ(beer.extraBarcodes.back(), "5900000000119");
  EXPECT_EQ(reg.findGoods(8)->group, 1u);  // no group given
  EXPECT_TRUE(reg.findGoods(8)->fixedPrice);
  // The model without logout neither reads the register's status nor logs anybody out.
  EXPECT_TRUE(callsOf("POSS_CashregStatusGet").empty());
}

// A name holding the sequence that switches an MPX4s is not sent while the MPX4s is the multiplexer type;
// with another multiplexer it goes as it is.
TEST_F(PosnetEndToEnd, NamesThatWouldSwitchAnMpx4sAreSkippedOnlyForIt) {
  const std::string goods = goodsXml(1, "<Ty>O</Ty><KP>1</KP><Na>$$$Skrzynka</Na><Ce>1</Ce>") +
                            goodsXml(2, "<Ty>T</Ty><KP>1</KP><Na>Piwo $$$ jasne</Na><Ce>2</Ce><Va>0</Va>") +
                            goodsXml(3, "<Ty>T</Ty><KP>2</KP><Na>$$$Piwo</Na><Ce>2</Ce><Va>0</Va>") +
                            goodsXml(4, "<Ty>T</Ty><KP>3</KP><Na>Piwo $$</Na><Ce>2</Ce><Va>0</Va>");
  useSerialPort();
  m_config.muxEnabled = 1;
  for (const int32_t type : {4, 1}) {
    SCOPED_TRACE(type);
    m_config.muxType = type;
    setRegister(sim::PosnetRegister());
    runOperation(kSend, goods);
    if (type == 4) {
      EXPECT_EQ(messagesWithGoods(),
                (Texts{"W|Nazwa opakowania zawiera niedozwolony ci\xb9g znak\xf3w - opakowanie pomini\xeato.|1",
                       "W|Nazwa towaru zawiera niedozwolony ci\xb9g znak\xf3w - towar pomini\xeato.|2",
                       "W|Nazwa towaru zawiera niedozwolony ci\xb9g znak\xf3w - towar pomini\xeato.|3"}));
      EXPECT_EQ(acceptedIds(), Texts{"4"});
    } else {
      EXPECT_TRUE(messages().empty());
      EXPECT_EQ(acceptedIds(), (Texts{"1", "2", "3", "4"}));
    }
  }
}

// Before and after its goods change, a NEO register has its user logged out and is taken into communication;
// the logout is watched for up to 30 status reads.
TEST_F(PosnetEndToEnd, TheNeoRegisterIsLoggedOutAroundGoodsChanges) {
  struct Case {
    const char* what;
    bool loggedIn;
    uint32_t logoutReads;
    size_t statusReads;
    size_t logouts;
  };
  const Case cases[] = {
      {"nobody logged in", false, 0, 1 + 1, 0},
      {"logged out after three more reads", true, 3, 1 + 4 + 1, 1},
      {"never logged out: thirty reads after each logout", true, 1000, 2 * (1 + 30), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::PosnetRegister reg;
    reg.userLoggedIn = c.loggedIn;
    reg.logoutReads = c.logoutReads;
    setRegister(reg);
    runOperation(kSend, goodsXml(1, "<Ty>T</Ty><KP>1</KP><Na>Chleb</Na><Ce>4.50</Ce><Va>0</Va>"));
    EXPECT_EQ(callsOf("POSS_CashregStatusGet").size(), c.statusReads);
    EXPECT_EQ(callsOf("POSS_UserLogout").size(), c.logouts);
    EXPECT_EQ(callsOf("POSS_NEO_RepComm").size(), 2u);
    const Texts called = calls();
    EXPECT_LT(std::find(called.begin(), called.end(), "POSS_NEO_RepComm") - called.begin(),
              std::find(called.begin(), called.end(), "POSS_PLUIns") - called.begin());
    EXPECT_EQ(acceptedIds(), Texts{"1"});
  }
  // A status that cannot be read ends the operation before any goods is sent.
  script("POSS_CashregStatusGet 1 20\n");
  runOperation(kDelete, goodsXml(1, "<Ty>T</Ty><KP>1</KP>"));
  EXPECT_EQ(messages(), Texts{posnetErrorText(0x20)});
  EXPECT_TRUE(callsOf("POSS_PLUDel").empty());
}

// ---------------------------------------------------------------------------------------------
// Price changes and deletions

TEST_F(PosnetEndToEnd, PriceChanges) {
  setRegister(stockedRegister());
  runOperation(kPriceChange, goodsXml(1, "<Ty>T</Ty><KP>2</KP><Ce>4.99</Ce>") +
                                 goodsXml(2, "<Ty>T</Ty><KP>9</KP><Ce>1.00</Ce>") +
                                 goodsXml(3, "<Ty>O</Ty><KP>2</KP><Ce>12.50</Ce>") +
                                 goodsXml(4, "<Ty>O</Ty><KP>8</KP><Ce>1.00</Ce>"));
  EXPECT_EQ(messagesWithGoods(),
            (Texts{"W|Nie ma takiego towaru w kasie - cena nie zosta\xb3" "a zmieniona|2",
                   "W|Nie ma takiego opakowania w kasie - cena nie zosta\xb3" "a zmieniona|4"}));
  EXPECT_EQ(acceptedIds(), (Texts{"1", "3"}));
  sim::PosnetRegister expected = stockedRegister();
  expected.changePrice(sim::RecordKind::goods, 2, 499);
  expected.changePrice(sim::RecordKind::package, 2, 1250);
  EXPECT_EQ(registerState().save(), expected.save());
}

TEST_F(PosnetEndToEnd, Deletions) {
  sim::PosnetRegister reg = stockedRegister();
  reg.sell(3, 1000, 2990);
  reg.programPackage(sim::packageRecord(3, "Paleta", 5000));
  reg.issuePackage(3, 1000, 5000);
  setRegister(reg);
  runOperation(kDelete, goodsXml(1, "<Ty>T</Ty><KP>2</KP>") + goodsXml(2, "<Ty>T</Ty><KP>9</KP>") +
                            goodsXml(3, "<Ty>T</Ty><KP>3</KP>") + goodsXml(4, "<Ty>O</Ty><KP>1</KP>") +
                            goodsXml(5, "<Ty>O</Ty><KP>2</KP>") + goodsXml(6, "<Ty>O</Ty><KP>3</KP>") +
                            goodsXml(7, "<Ty>O</Ty><KP>8</KP>"));
  // The goods and the package the register does not have (ids 2 and 7) are confirmed, named as not held: nothing
  // refused them. The refusals' warning stays the run's status.
  EXPECT_EQ(messagesWithGoods(),
            (Texts{"I|Nie ma takiego towaru w kasie - nie by\xb3o czego usuwa\xe6|2",
                   "I|Nie ma takiego opakowania w kasie - nie by\xb3o czego usuwa\xe6|7",
                   "W|Opakowanie ma niezerowy obr\xf3t - nie zosta\xb3o usuni\xeate|6",
                   "W|Towar ma niezerow\xb9 sprzeda\xbf - nie zosta\xb3 usuni\xeaty|3",
                   "W|Nie mozna usun\xb9\xe6 opakowania, kt\xf3re jest powi\xb9zane z towarem|4"}));
  EXPECT_EQ(acceptedIds(), (Texts{"1", "2", "5", "7"}));
  const sim::PosnetRegister after = registerState();
  EXPECT_EQ(after.goods().size(), 2u);
  EXPECT_EQ(after.findGoods(2), nullptr);
  EXPECT_EQ(after.findPackage(2), nullptr);
  EXPECT_EQ(status().type, "W");
}

// A deletion of goods the register does not hold says so of each and confirms it: the run ends as an information,
// not as a warning of goods left out, whatever else of the list the register held.
TEST_F(PosnetEndToEnd, ADeletionOfGoodsTheRegisterDoesNotHoldSaysSoAndFailsNone) {
  const std::string notHeldGoods = "Nie ma takiego towaru w kasie - nie by\xb3o czego usuwa\xe6";
  struct Case {
    const char* title;
    std::string goods;
    Texts messages;
    Texts accepted;
  };
  const Case cases[] = {
      {"none held", goodsXml(1, "<Ty>T</Ty><KP>9</KP>") + goodsXml(2, "<Ty>T</Ty><KP>10</KP>"),
       {"I|" + notHeldGoods + "|1,2"}, {"1", "2"}},
      {"some held", goodsXml(1, "<Ty>T</Ty><KP>2</KP>") + goodsXml(2, "<Ty>T</Ty><KP>9</KP>"),
       {"I|" + notHeldGoods + "|2"}, {"1", "2"}},
      {"a package", goodsXml(1, "<Ty>O</Ty><KP>8</KP>"),
       {"I|Nie ma takiego opakowania w kasie - nie by\xb3o czego usuwa\xe6|1"}, {"1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    setRegister(stockedRegister());
    runOperation(kDelete, c.goods);
    EXPECT_EQ(messagesWithGoods(), c.messages);
    EXPECT_EQ(acceptedIds(), c.accepted);
    EXPECT_EQ(status().type, "I");
    EXPECT_EQ(registerState().findGoods(9), nullptr);
  }
}

TEST_F(PosnetEndToEnd, DeletingEverything) {
  setRegister(stockedRegister());
  runOperation(kDeleteAll);
  EXPECT_TRUE(registerState().goods().empty());
  EXPECT_TRUE(registerState().packages().empty());
  EXPECT_EQ(callsOf("POSS_PackDelAll"), Texts{"POSS_PackDelAll(2, 0) = 0x0"});

  sim::PosnetRegister sold = stockedRegister();
  sold.sell(2, 1000, 450);
  setRegister(sold);
  runOperation(kDeleteAll);
  EXPECT_EQ(messages(), Texts{posnetErrorText(0x4303B0)});
  EXPECT_TRUE(callsOf("POSS_PackDelAll").empty());
  EXPECT_EQ(registerState().save(), sold.save());
}

// ---------------------------------------------------------------------------------------------
// Import

TEST_F(PosnetEndToEnd, ImportReturnsWhatTheRegisterHolds) {
  sim::PosnetRegister reg;
  sim::Package crate = sim::packageRecord(2, "Skrzynka", 1250, "5900000000109");
  crate.fixedPrice = false;
  reg.programPackage(crate);
  sim::Goods beer = sim::goodsRecord(7, "Piwo \xbfywe", 349, "5900000000017");
  beer.packagePlu = 2;
  beer.unit = 1;
  beer.vat = 2;
  beer.group = 3;
  beer.fixedPrice = false;
  reg.programGoods(beer);
  reg.setBarcodes(sim::RecordKind::goods, 7, "5900000000017\n5900000000024\n5900000000031");
  reg.programGoods(sim::goodsRecord(8, "Chleb", 450));
  reg.programGoods(sim::goodsRecord(9, "Ukryty", 100));
  reg.setSkip(9, true);
  setRegister(reg);
  runOperation(kImport);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(elementTexts(results(), "Towar"),
            (Texts{"<Ty>O</Ty><KP>2</KP><KK>5900000000109</KK><Na>Skrzynka</Na><Ce id=\"1\">12.5</Ce><CO>1</CO>",
                   "<Ty>T</Ty><KP>7</KP><KK>5900000000017</KK><DK>5900000000024</DK><DK>5900000000031</DK><KO>2</KO>"
                   "<Na>Piwo \xbfywe</Na><Ce id=\"1\">3.49</Ce><CO>1</CO><Va>2</Va><Gr>3</Gr><JM>1</JM>",
                   // Pieces are the register's unit 0, handed over as any other unit.
                   "<Ty>T</Ty><KP>8</KP><Na>Chleb</Na><Ce id=\"1\">4.5</Ce><Va>0</Va><Gr>1</Gr><JM>0</JM>"}));
}

// Packages take every PLU number the register numbers them with: one above 255 is sent, linked, repriced and
// deleted like any other. Only the import reads a goods' linked package back in one byte: the goods keeps that
// byte's number, and where it could stand for more than one of the register's packages a warning names the goods,
// the byte and those packages.
TEST_F(PosnetEndToEnd, PackagesAboveTheLinkByteAreServedAndTheImportSaysWhatTheByteCouldStandFor) {
  sim::PosnetRegister reg;
  reg.highestPackagePlu = 400;
  setRegister(reg);
  runOperation(kSend,
               goodsXml(1, "<Ty>O</Ty><KP>300</KP><Na>Skrzynka</Na><Ce>12.50</Ce>") +
                   goodsXml(2, "<Ty>O</Ty><KP>44</KP><Na>Butelka</Na><Ce>0.50</Ce>") +
                   goodsXml(3, "<Ty>O</Ty><KP>7</KP><Na>Kieg</Na><Ce>90</Ce>") +
                   goodsXml(4, "<Ty>T</Ty><KP>5</KP><KO>300</KO><Na>Piwo</Na><Ce>3.49</Ce><Va>0</Va>") +
                   goodsXml(5, "<Ty>T</Ty><KP>6</KP><KO>7</KO><Na>Piwo beczkowe</Na><Ce>9.99</Ce><Va>0</Va>"),
               kThermal);
  EXPECT_EQ(acceptedIds(), (Texts{"1", "2", "3", "4", "5"}));
  ASSERT_NE(registerState().findGoods(5), nullptr);
  EXPECT_EQ(registerState().findGoods(5)->packagePlu, 300u);
  runOperation(kPriceChange, goodsXml(1, "<Ty>O</Ty><KP>300</KP><Ce>13.00</Ce>"));
  EXPECT_EQ(acceptedIds(), Texts{"1"});
  ASSERT_NE(registerState().findPackage(300), nullptr);
  EXPECT_EQ(registerState().findPackage(300)->price, 1300);

  runOperation(kImport);
  EXPECT_EQ(messagesWithGoods(),
            Texts{"W|Towar o kodzie PLU=5: kasa podaje kod opakowania zwi\xb9zanego w jednym bajcie (44), a pasuj\xb9 "
                  "do niego opakowania o kodach 44, 300. Opakowanie zwi\xb9zane z towarem nale\xbfy sprawdzi\xe6 w "
                  "kasie."});
  EXPECT_EQ(status().type, "W");
  const Texts goods = elementTexts(results(), "Towar");
  ASSERT_EQ(goods.size(), 5u);
  EXPECT_NE(goods[3].find("<KP>5</KP><KO>44</KO>"), std::string::npos) << goods[3];
  EXPECT_NE(goods[4].find("<KP>6</KP><KO>7</KO>"), std::string::npos) << goods[4];

  runOperation(kDelete, goodsXml(4, "<Ty>T</Ty><KP>5</KP>") + goodsXml(1, "<Ty>O</Ty><KP>300</KP>"));
  EXPECT_EQ(acceptedIds(), (Texts{"4", "1"}));
  EXPECT_EQ(registerState().findPackage(300), nullptr);
}

TEST(PosnetLinkByte, NamesThePackagesOfTheSameLowByte) {
  const std::set<uint32_t> packages = {7, 44, 300, 556, 1000};
  EXPECT_EQ(packagesMatchingLinkByte(44, packages), (std::vector<uint32_t>{44, 300, 556}));
  EXPECT_EQ(packagesMatchingLinkByte(7, packages), (std::vector<uint32_t>{7}));
  EXPECT_EQ(packagesMatchingLinkByte(232, packages), (std::vector<uint32_t>{1000}));
  EXPECT_TRUE(packagesMatchingLinkByte(0, packages).empty());  // no linked package
  EXPECT_TRUE(packagesMatchingLinkByte(9, packages).empty());
}

TEST_F(PosnetEndToEnd, AnImportCutShortIsReported) {
  setRegister(stockedRegister());
  struct Case {
    const char* script;
    uint32_t status;
    size_t records;
  };
  const Case cases[] = {
      {"POSS_CntxPackInit 1 8\n", 0x8, 0},      // the package reading does not start
      {"POSS_PackRead 2 3B\n", 0x3B, 1},        // it stops after one package
      {"POSS_CntxPLUInit 1 20\n", 0x20, 2},     // the goods reading does not start
      {"POSS_PLURead 3 10003\n", 0x10003, 4},   // it stops after two goods
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    script(c.script);
    runOperation(kImport);
    EXPECT_EQ(messages(), Texts{posnetErrorText(c.status)});
    EXPECT_EQ(status().type, "E");
    EXPECT_EQ(elementTexts(results(), "Towar").size(), c.records);
  }
}

// ---------------------------------------------------------------------------------------------
// Sales

sim::PosnetRegister registerWithSales() {
  sim::PosnetRegister reg = stockedRegister();
  reg.sell(1, 6000, 2094);
  reg.sell(3, 500, 1495);
  reg.issuePackage(1, 6000, 300);
  reg.returnPackage(1, 2000, 100);
  reg.returnPackage(2, 1000, 1000);
  return reg;
}

bool salesCleared(const sim::PosnetRegister& reg) {
  for (const auto& [plu, goods] : reg.goods()) {
    if (goods.hasStatistics()) return false;
  }
  for (const auto& [plu, package] : reg.packages()) {
    if (package.hasStatistics()) return false;
  }
  return true;
}

TEST_F(PosnetEndToEnd, SalesAreReadOnceAndClearedAfterwards) {
  setRegister(registerWithSales());
  runOperation(kSalesRead);
  EXPECT_EQ(elementTexts(results(), "Obr\xf3t"),
            (Texts{"<IdUF>1</IdUF><Typ>T</Typ><Ilo\x9c\xe6>6</Ilo\x9c\xe6><Warto\x9c\xe6>20.94</Warto\x9c\xe6>",
                   "<IdUF>3</IdUF><Typ>T</Typ><Ilo\x9c\xe6>0.5</Ilo\x9c\xe6><Warto\x9c\xe6>14.95</Warto\x9c\xe6>",
                   "<IdUF>1</IdUF><Typ>O</Typ><Ilo\x9c\xe6>6</Ilo\x9c\xe6><Warto\x9c\xe6>3</Warto\x9c\xe6>",
                   "<IdUF>1</IdUF><Typ>O</Typ><Ilo\x9c\xe6>-2</Ilo\x9c\xe6><Warto\x9c\xe6>-1</Warto\x9c\xe6>",
                   "<IdUF>2</IdUF><Typ>O</Typ><Ilo\x9c\xe6>-1</Ilo\x9c\xe6><Warto\x9c\xe6>-10</Warto\x9c\xe6>"}));
  EXPECT_EQ(statusLine(), "OK|" + kSalesCleared);
  EXPECT_TRUE(salesCleared(registerState()));
  // The statistics' clearing tells nothing of what it cleared: the moment from the read to it is named.
  const Texts named = messagesWithGoods();
  ASSERT_EQ(named.size(), 1u);
  dob::plugin::expectBlindMoment(named[0]);

  runOperation(kSalesRead);
  EXPECT_TRUE(elementTexts(results(), "Obr\xf3t").empty());
  EXPECT_EQ(statusLine(), "OK|" + kSalesCleared);
}

// Clearing the statistics clears whatever they hold when it comes and answers only whether it did: a sale rung up
// between the read of the statistics and their clearing is cleared with the rest, and nothing the register answers
// tells of it. The read hands over what it read, ends as a clean read does, and names the moment once, saying to
// compare with the register's own report.
TEST_F(PosnetEndToEnd, ASaleRungBetweenTheReadAndTheClearIsClearedAndTheReadNamesTheMoment) {
  setRegister(registerWithSales());
  m_folder.write(sim::kFaultFileName, "sell POSS_PLUStatClearAll 1 3 1000 2990\n");
  runOperation(kSalesRead);
  EXPECT_EQ(elementTexts(results(), "Obr\xf3t").size(), 5u);  // what the read found, no more
  EXPECT_EQ(elementTexts(results(), "Ilo\x9c\xe6").at(1), "0.5");
  EXPECT_EQ(statusLine(), "OK|" + kSalesCleared);  // a clean read's status
  EXPECT_EQ(m_folder.read(sim::kFaultFileName), "");  // the sale was rung up as the clearing came
  EXPECT_TRUE(salesCleared(registerState()));         // the sale with the rest, handed over by no read
  const Texts named = messagesWithGoods();
  ASSERT_EQ(named.size(), 1u);
  dob::plugin::expectBlindMoment(named[0]);
  runOperation(kSalesRead);
  EXPECT_TRUE(elementTexts(results(), "Obr\xf3t").empty());
}

// The sale at the till comes before the clearing call reaches the register, not in place of it: where the register
// refuses that clearing, the sale stands in its statistics beside what the read found.
TEST_F(PosnetEndToEnd, ASaleRungAsTheClearComesIsInTheRegisterBeforeTheClearReachesIt) {
  setRegister(registerWithSales());
  m_folder.write(sim::kFaultFileName, "sell POSS_PLUStatClearAll 1 3 1000 2990\n");
  script("POSS_PLUStatClearAll 1 4307F1\n");
  runOperation(kSalesRead);
  EXPECT_EQ(statusLine(), salesKept(0x4307F1));
  EXPECT_EQ(m_folder.read(sim::kFaultFileName), "");
  const sim::PosnetRegister after = registerState();
  const sim::Goods* cheese = after.findGoods(3);
  ASSERT_NE(cheese, nullptr);
  EXPECT_EQ(cheese->soldQuantity, 1500);  // 500 read, 1000 rung up at the till
  EXPECT_EQ(cheese->soldValue, 4485);
}

// Whatever stops the reading or the clearing, the final status says what happened to the sales: they stay in
// the register (and the read fails) unless the goods statistics were already cleared.
TEST_F(PosnetEndToEnd, SalesThatCannotBeClearedStayInTheRegister) {
  struct Case {
    const char* what;
    const char* script;
    Texts messages;
    std::string status;
    bool goodsCleared;
  };
  const std::string packageSalesKept = dob::text::format(dob::plugin::kSalesPartlyClearedText, "opakowa\xf1");
  const Case cases[] = {
      {"the reading fails after a record", "POSS_PLUStatRead 2 8\n", {posnetErrorText(0x8), kReadFailed},
       salesKept(0x8), false},
      {"the reading fails before any record", "POSS_CntxPLUInit 1 8\n", {posnetErrorText(0x8)}, salesKept(0x8),
       false},
      {"the package reading fails", "POSS_PackStatRead 1 3B\n", {posnetErrorText(0x3B), kReadFailed},
       salesKept(0x3B), false},
      {"the register refuses to clear", "POSS_PLUStatClearAll 1 4307F1\n", {posnetErrorText(0x4307F1)},
       salesKept(0x4307F1), false},
      // The answer did not come: the statistics read again show the packages still there.
      {"the package statistics' clearing gets no answer", "POSS_PackStatClearAll 1 8\n", {posnetErrorText(0x8)},
       "W|" + posnetErrorText(0x8) + ". " + packageSalesKept, true},
      {"the register refuses to clear the package statistics", "POSS_PackStatClearAll 1 4307F1\n",
       {posnetErrorText(0x4307F1)}, "W|" + posnetErrorText(0x4307F1) + ". " + packageSalesKept, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setRegister(registerWithSales());
    script(c.script);
    runOperation(kSalesRead);
    // Where the goods statistics were cleared, the moment before their clearing is named beside.
    EXPECT_EQ(c.goodsCleared ? dob::plugin::withoutClearingWindow(messages()) : messages(), c.messages);
    EXPECT_EQ(statusLine(), c.status);
    const sim::PosnetRegister after = registerState();
    EXPECT_EQ(after.findGoods(1)->hasStatistics(), !c.goodsCleared);
    EXPECT_TRUE(after.findPackage(1)->hasStatistics());
    // What stays in the register stays out of the result file.
    if (c.goodsCleared) {
      EXPECT_EQ(elementTexts(results(), "Typ"), Texts(elementTexts(results(), "Typ").size(), "T"));
    }
  }
}

// A read killed once its results were on the disk, before it cleared anything, then a clearing alone: what the
// killed read found is what the user deletes, and the next read hands over only what was sold after it.
TEST_F(PosnetEndToEnd, AClearingAloneAfterAKilledReadDeletesWhatTheRegisterStillHeld) {
  setRegister(registerWithSales());
  const std::vector<uint8_t> config = dob::plugin::configFileContent(dob::plugin::recordBytes(m_config));
  m_folder.write("prog_kom.cfg", std::string(config.begin(), config.end()));
  m_folder.write(sim::kJournalFileName, "");
  EXPECT_EQ(runKilledAt("devbase:results-closed", devprogram_test::dataFile(kSalesRead, "", kNeo)), 128 + 9);

  runOperation(kSalesClear);
  EXPECT_EQ(statusLine(), "OK|" + kSalesCleared);
  sim::PosnetRegister reg = registerState();
  EXPECT_TRUE(salesCleared(reg));
  reg.sell(3, 1000, 2990);
  setRegister(reg);

  runOperation(kSalesRead);
  EXPECT_EQ(elementTexts(results(), "Obr\xf3t"),
            Texts{"<IdUF>3</IdUF><Typ>T</Typ><Ilo\x9c\xe6>1</Ilo\x9c\xe6><Warto\x9c\xe6>29.9</Warto\x9c\xe6>"});
  EXPECT_EQ(statusLine(), "OK|" + kSalesCleared);
}

TEST_F(PosnetEndToEnd, ClearingTheSales) {
  setRegister(registerWithSales());
  runOperation(kSalesClear);
  EXPECT_EQ(statusLine(), "OK|" + kSalesCleared);
  EXPECT_TRUE(salesCleared(registerState()));

  setRegister(registerWithSales());
  script("POSS_PLUStatClearAll 1 4307F1\n");
  runOperation(kSalesClear);
  EXPECT_EQ(messages(), Texts{posnetErrorText(0x4307F1)});
  EXPECT_EQ(statusLine(), salesKept(0x4307F1));
  EXPECT_EQ(registerState().save(), registerWithSales().save());
}

// Goods at the limits of the register's record: each lands exactly as sent, or is refused with a message naming
// the goods while the goods after it lands.
using FieldLimitRow = dob::plugin::FieldRefusalRow<sim::Goods>;  // the refusal: the message, "type|text"
const dob::plugin::LimitGoods limitGoods{"<Va>0</Va>"};

const std::string kFortyCharacters = "\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf"
                                     "\x80\xe9\xfc\xe4\xa7" "ABCDEFGHIJKLMNOPQ";

class PosnetFieldLimits : public PosnetEndToEnd, public ::testing::WithParamInterface<FieldLimitRow> {};

TEST_P(PosnetFieldLimits, LandExactlyOrAreRefusedNamingTheGoods) {
  const FieldLimitRow& row = GetParam();
  sim::PosnetRegister reg;
  reg.highestGoodsPlu = 4000;
  setRegister(reg);
  const uint32_t plu = static_cast<uint32_t>(std::stoul(row.fields.substr(row.fields.find("<KP>") + 4)));
  runOperation(kSend, goodsXml(1, row.fields) + goodsXml(2, limitGoods(6, "Nast\xeapny", "4.50")), kThermal);
  const sim::PosnetRegister state = registerState();
  ASSERT_NE(state.findGoods(6), nullptr) << row.what;
  EXPECT_EQ(state.findGoods(6)->name, "Nast\xeapny") << row.what;
  if (!row.refusal.empty()) {
    EXPECT_EQ(state.findGoods(plu), nullptr) << row.what;
    EXPECT_EQ(messagesWithGoods(), Texts{row.refusal + "|1"}) << row.what;
    EXPECT_EQ(acceptedIds(), Texts{"2"}) << row.what;
    EXPECT_NE(status().type, "OK") << row.what;
    return;
  }
  ASSERT_NE(state.findGoods(plu), nullptr) << row.what;
  if (row.check != nullptr) row.check(*state.findGoods(plu));
  EXPECT_TRUE(messages().empty()) << row.what;
  EXPECT_EQ(acceptedIds(), (Texts{"1", "2"})) << row.what;
  EXPECT_EQ(status().type, "OK") << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Posnet, PosnetFieldLimits,
    ::testing::Values(
        FieldLimitRow{"PLU 4000", limitGoods(4000), ""},
        FieldLimitRow{"PLU 4001", limitGoods(4001),
                      "W|Kod PLU towaru poza dopuszczalnym zakresem - towar nie zosta\xb3 przes\xb3" "any"},
        FieldLimitRow{"price 0.01", limitGoods(5, "Towar", "0.01"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.price, 1); }},
        FieldLimitRow{"price 99999.99", limitGoods(5, "Towar", "99999.99"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.price, 9999999); }},
        FieldLimitRow{"VAT 6", limitGoods(5, "Towar", "1.99", "<Va>6</Va>"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.vat, 6u); }},
        FieldLimitRow{"VAT 7", limitGoods(5, "Towar", "1.99", "<Va>7</Va>"),
                      "E|B\xb3\xea" "dny 10 parametr polecenia. (DLL: 1010ah)"},
        FieldLimitRow{"unit 255", limitGoods(5, "Towar", "1.99", "<Va>0</Va><JM>255</JM>"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.unit, 255u); }},
        FieldLimitRow{"unit 256", limitGoods(5, "Towar", "1.99", "<Va>0</Va><JM>256</JM>"),
                      "E|B\xb3\xea" "dny 7 parametr polecenia. (DLL: 10107h)"},
        FieldLimitRow{"group 20", limitGoods(5, "Towar", "1.99", "<Va>0</Va><Gr>20</Gr>"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.group, 20u); }},
        FieldLimitRow{"group 21", limitGoods(5, "Towar", "1.99", "<Va>0</Va><Gr>21</Gr>"),
                      "W|Nie znaleziono grupy towarowej o numerze 21 - towar pomini\xeato."},
        FieldLimitRow{"longest name", limitGoods(5, kFortyCharacters), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.name, kFortyCharacters); }}),
    dob::plugin::RowNameFromWhat{});

// A name longer than the register's 40 characters is handed to the library cut to them: the goods is confirmed and
// a warning names it, the limit, what the register holds and what was left out; a character held otherwise is named
// only in the part sent. The goods after it is sent as well.
class PosnetCutNames : public PosnetEndToEnd, public ::testing::WithParamInterface<dob::plugin::CutNameRow> {};

TEST_P(PosnetCutNames, AreSentCutAndNamed) {
  const dob::plugin::CutNameRow& row = GetParam();
  runOperation(kSend, goodsXml(1, limitGoods(5, row.name)) + goodsXml(2, limitGoods(6, "Nast\xeapny", "4.50")),
               kThermal);
  const sim::PosnetRegister state = registerState();
  ASSERT_NE(state.findGoods(5), nullptr);
  EXPECT_EQ(state.findGoods(5)->name, row.held);
  ASSERT_NE(state.findGoods(6), nullptr);
  EXPECT_EQ(acceptedIds(), (Texts{"1", "2"}));
  EXPECT_EQ(messagesWithGoods(), dob::plugin::cutNameMessages(row, 5, 1, sim::kNameLength));
  EXPECT_EQ(status().type, row.cut || row.change ? "W" : "OK");
}

INSTANTIATE_TEST_SUITE_P(Posnet, PosnetCutNames, ::testing::ValuesIn(dob::plugin::cutNameRows(sim::kNameLength)),
                         dob::plugin::RowNameFromWhat{});

// A control byte in a name goes to the register as a blank: the goods is sent and confirmed, and a warning names
// it, the character and what the register holds.
TEST_F(PosnetEndToEnd, ANameWithAControlByteIsSentWithABlankAndAWarning) {
  using dob::plugin::Landing;
  using dob::plugin::NameChange;
  runOperation(kSend, goodsXml(1, limitGoods(5, "Towar&#9;A")) + goodsXml(2, limitGoods(6, "Nast\xeapny", "4.50")),
               kThermal);
  const sim::PosnetRegister state = registerState();
  ASSERT_NE(state.findGoods(5), nullptr);
  EXPECT_EQ(state.findGoods(5)->name, "Towar A");
  EXPECT_EQ(acceptedIds(), (Texts{"1", "2"}));
  EXPECT_EQ(messagesWithGoods(),
            Texts{"W|" + dob::plugin::changedNameText(5, NameChange{6, '\t', Landing::as(' ')}) + "|1"});
  EXPECT_EQ(status().type, "W");
}

}  // namespace
}  // namespace plugposnet
