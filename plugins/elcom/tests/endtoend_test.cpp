// End to end: the device program loads plugelcom for a data file and talks over a pseudo-terminal to the
// simulated Euro register; the register's database, counters and packaging table, the result file and the
// report are checked afterwards. The device program's fixed pauses run shortened (the runner's DOB_SLEEP_SCALE);
// its read time-outs keep their 5 s, so only a few cases here wait for one.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "devprogram/tests/runner.h"
#include "framework/schemas/salesjournal.h"
#include "platform/os/faultpoint.h"
#include "platform/text/format.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/elcom/config.h"
#include "plugins/elcom/protocol.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/tests/fieldlimits.h"
#include "plugins/skeleton/tests/resultlines.h"
#include "plugins/skeleton/tests/saleswindow.h"
#include "plugins/skeleton/changedname.h"
#include "plugins/skeleton/refusedgoods.h"
#include "simulators/common/simulator.h"
#include "plugins/elcom/tests/modelids.h"
#include "simulators/elcom/euro.h"

namespace plugelcom {
namespace {

namespace sim = dob::sim::elcom;
using Texts = std::vector<std::string>;

using namespace devprogram_test::operation;

const std::string kZeroPrice = "Towar z zerow\xb9 cen\xb9 i bez znacznika ceny otwartej zosta\xb3 pomini\xeaty";
const std::string kNotProgrammed = "Towar niezaprogramowany w kasie zosta\xb3 pomini\xeaty";
const std::string kPackagingNote =
    "Kasa fiskalna nie pozwala na usuwanie obrot\xf3w opakowa\xf1, prosz\xea wykona\xe6 raport zeruj\xb9" "cy opakowa\xf1";
const std::string kSalesCleared = dob::plugin::kSalesClearedText;
const std::string kPackagingByReport = dob::text::format(dob::plugin::kSalesClearedByReportText, "opakowa\xf1",
                                                          "opakowa\xf1");
const std::string kReadTimeout = "Przekroczony czas oczekiwania przy odczycie portu szeregowego";
const std::string kSalesKept = std::string(". ") + dob::plugin::kSalesKeptText;
// What a run says when not a byte answers its open frame for register number 1.
const std::string kNoAnswerToNumber1 =
    "Kasa nie odpowiada na numer kasy 1. Kasa odpowiada tylko na numer w niej ustawiony: sprawd\x9f, czy \"Numer "
    "kasy\" w konfiguracji jest numerem ustawionym w kasie (kasa wymieniona na inn\xb9 ma zwykle inny numer), oraz "
    "czy kasa jest w\xb3\xb9" "czona i pod\xb3\xb9" "czona do tego portu.";

std::string towar(const std::string& fields) { return "<Towar>" + fields + "</Towar>\r\n"; }

sim::Plu programmed(const std::string& name, std::uint32_t price, int vat, std::uint8_t flags = 0) {
  return sim::Plu{"", sim::toRegisterLetters(name), 0x18, flags, static_cast<std::uint8_t>(0x0F + 16 * vat), price};
}

class ElcomEndToEnd : public devprogram_test::DeviceProgramRun {
protected:
  // The register model of a test; model 1 unless a test says otherwise.
  void startRegister(int model, std::uint8_t registerNumber = 1) {
    m_model = model;
    m_simulator.reset();
    m_register = std::make_unique<sim::EuroRegister>(model, registerNumber);
    m_simulator = std::make_unique<dob::sim::Simulator>(*m_register);
    m_simulator->start();
  }
  void SetUp() override { startRegister(1); }
  void TearDown() override { m_simulator.reset(); }

  // Runs the device program for an operation with the register as its port.
  void runOperation(const std::string& operation, const std::string& goodsXml = "") {
    const std::string data = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Dane xmlns=\"" +
                             devprogram_test::kNamespace + "\" operacja=\"" + operation + "\" idModelu=\"" +
                             kModelIds[m_model] + "\" idTowaru=\"KodPLU\">\r\n" + goodsXml + "</Dane>\r\n";
    m_folder.write(dob::plugin::kConfigFileName, configFile());
    run(data);
    expectComplete();
  }

  std::string configFile() const {
    SUConfig config{};
    setDefaultConfig(config);
    std::strncpy(config.port, m_simulator->portName().c_str(), sizeof config.port - 1);
    config.highestPlu = m_highestPlu >= 0 ? m_highestPlu : static_cast<int32_t>(m_register->model().capacity);
    config.registerNumber = m_configuredNumber;
    const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(config));
    return std::string(bytes.begin(), bytes.end());
  }

  std::string registerName(std::uint16_t plu) const {
    const auto record = m_register->plu(plu);
    return record ? sim::fromRegisterLetters(record->name) : std::string("(none)");
  }

  int m_model = 1;
  int32_t m_highestPlu = -1;  // the model's capacity
  int32_t m_configuredNumber = 1;  // "Numer kasy"
  std::unique_ptr<sim::EuroRegister> m_register;
  std::unique_ptr<dob::sim::Simulator> m_simulator;
};

// ---------------------------------------------------------------------------------------------
// Connection test

TEST_F(ElcomEndToEnd, ConnectionTestOfAShortAndALongFormatModel) {
  for (int model : {1, 5, 6, 7}) {
    startRegister(model);
    runOperation(kConnectionTest);
    EXPECT_EQ(status().type, "OK") << model;
    EXPECT_EQ(status().text, Texts{"Po\xb3\xb9" "czenie jest prawid\xb3owe."}) << model;
    EXPECT_EQ(m_register->transactionsCompleted(), 1u) << model;
  }
}

TEST_F(ElcomEndToEnd, TheEuro2100ReportsADifferentDatabaseSize) {
  startRegister(7);
  m_highestPlu = 8000;
  runOperation(kConnectionTest);
  EXPECT_EQ(messagesWithGoods(), Texts{"I|Wykryto r\xf3\xbfnic\xea w wielko\x9c" "ci bazy towarowej. Kasa raportuje "
                                       "27000 PLU, a w konfiguracji jest 8000 PLU."});
  EXPECT_EQ(status().type, "I");
}

TEST_F(ElcomEndToEnd, FiveRefusedOpenFramesEndTheTestWithTheRegistersError) {
  m_register->refuseNextOpens(5, 3);
  runOperation(kConnectionTest);
  EXPECT_EQ(messages(), Texts{"Otwarty paragon uniemo\xbfliwia po\xb3\xb9" "czenie z kas\xb9 (b\xb3\xb9" "d nr 3)"});
  EXPECT_EQ(status().type, "E");
  EXPECT_EQ(status().text, Texts{"Brak po\xb3\xb9" "czenia"});
}

// A register swapped for one of another number answers no open frame: the run says what to check, the register
// number first, on the connection test and on any other operation; the register's own number set in the
// configuration reaches it. (Each silent case waits for the port's read time-out.)
TEST_F(ElcomEndToEnd, ARegisterOfAnotherNumberIsNamedAsWhatToCheck) {
  const std::string& noAnswer = kNoAnswerToNumber1;
  struct Case {
    std::string operation;
    std::string goods;
    const char* statusText;  // empty: the message above
  };
  const Case cases[] = {
      {kConnectionTest, "", "Brak po\xb3\xb9" "czenia"},
      {kSend, towar("<Id>1</Id><Ty>T</Ty><KP>1</KP><Na>Chleb</Na><Ce>4.50</Ce><Va>1</Va>"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    startRegister(1, 2);
    runOperation(c.operation, c.goods);
    const Texts said = messages();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].rfind(kReadTimeout, 0), 0u) << said[0];
    EXPECT_EQ(said[1], noAnswer);
    EXPECT_EQ(status().type, "E");
    EXPECT_EQ(status().text, Texts{*c.statusText != '\0' ? std::string(c.statusText) : noAnswer});
    EXPECT_EQ(m_register->transactionsCompleted(), 0u);
  }
  m_configuredNumber = 2;
  runOperation(kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(m_register->transactionsCompleted(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Sending goods and the packaging table

TEST_F(ElcomEndToEnd, SendingGoodsProgramsTheRegisterAndThePackagingTable) {
  m_register->setPackagingPrice(3, 70);  // a packaging the data file does not list keeps its price
  runOperation(kSend,
               towar("<Id>1</Id><Ty>O</Ty><KP>1</KP><Na>Butelka</Na><Ce>0.50</Ce>") +
               towar("<Id>2</Id><Ty>O</Ty><KP>2</KP><Na>Skrzynka</Na><Ce>12.00</Ce>") +
               towar("<Id>3</Id><Ty>T</Ty><KP>15</KP><KK>5901234123457</KK><Na>Piwo \xbfywe</Na><Ce>3.49</Ce>"
                     "<Va>1</Va><JM>1</JM><KO>1</KO>") +
               towar("<Id>4</Id><Ty>T</Ty><KP>16</KP><Na>Ser \xbf\xf3\xb3ty</Na><Ce>29.90</Ce><Va>2</Va><JM>2</JM>") +
               towar("<Id>5</Id><Ty>T</Ty><KP>17</KP><Na>Woda</Na><Ce>0</Ce><Va>1</Va>") +
               towar("<Id>6</Id><Ty>T</Ty><KP>18</KP><Na>Kawa</Na><Ce>0</Ce><CO>1</CO><Va>1</Va>"));
  const auto table = m_register->packagingTable();
  EXPECT_EQ(table[0], 50u);
  EXPECT_EQ(table[1], 1200u);
  EXPECT_EQ(table[2], 70u);
  const sim::Plu beer = *m_register->plu(15);
  EXPECT_EQ(registerName(15), "Piwo \xbfywe");
  EXPECT_EQ(beer.barcode, "5901234123457");
  EXPECT_EQ(beer.price, 349u);
  EXPECT_EQ(beer.vat, 0x1F);
  EXPECT_EQ(beer.flags, 0x01);
  EXPECT_EQ(beer.unit, 0x18);
  EXPECT_EQ(m_register->plu(16)->unit, 0x38);
  EXPECT_EQ(m_register->plu(16)->vat, 0x2F);
  EXPECT_FALSE(m_register->plu(17).has_value());
  EXPECT_EQ(m_register->plu(18)->flags, 0x80);  // open price, price 0
  EXPECT_EQ(m_register->plu(18)->vat, 0x1E);
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2", "3", "4", "6"}));
  EXPECT_EQ(messagesWithGoods(), Texts{"W|" + kZeroPrice + "|5"});
  EXPECT_EQ(status().type, "W");
}

TEST_F(ElcomEndToEnd, LongFormatRecordsCarryLongerBarCodesAndNames) {
  startRegister(6);
  runOperation(kSend, towar("<Id>1</Id><Ty>T</Ty><KP>7999</KP><KK>123456789012345678</KK>"
                            "<Na>Kie\xb3" "basa krakowska 1</Na><Ce>45.99</Ce><Va>3</Va>") +
                          towar("<Id>2</Id><Ty>T</Ty><KP>7998</KP><Na>Kie\xb3" "basa krakowska 2 kg</Na>"
                                "<Ce>45.99</Ce><Va>3</Va>"));
  EXPECT_EQ(m_register->plu(7999)->barcode, "123456789012345678");
  EXPECT_EQ(registerName(7999), "Kie\xb3" "basa krakowska 1");  // the 20 bytes of the field
  EXPECT_EQ(registerName(7998), "Kie\xb3" "basa krakowska 2");  // a longer name is cut to them
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
  EXPECT_EQ(messagesWithGoods(),
            Texts{"W|" + dob::plugin::cutNameText(7998, "Kie\xb3" "basa krakowska 2 kg", 20) + "|2"});
  EXPECT_EQ(status().type, "W");
}

// The limit a too-long bar code's refusal states is the most digits the model's BCD field takes: a bar code of
// that many digits lands whole, one digit more is refused with the limit. A bar code with a character other than a
// digit is refused without it, since its length is not at fault.
struct BarcodeLimitRow {
  const char* what;
  int model;
  size_t limit;
};

void PrintTo(const BarcodeLimitRow& row, std::ostream* out) { *out << row.what; }

class ElcomBarcodeLimits : public ElcomEndToEnd, public ::testing::WithParamInterface<BarcodeLimitRow> {};

TEST_P(ElcomBarcodeLimits, TheLimitStatedIsTheLongestBarCodeThatLands) {
  const BarcodeLimitRow& row = GetParam();
  startRegister(row.model);
  const std::string longest = std::string("590123412345678901").substr(0, row.limit);
  const std::string badCharacter = "59012G";
  runOperation(kSend, towar("<Id>1</Id><Ty>T</Ty><KP>1</KP><KK>" + longest + "</KK><Na>A</Na><Ce>1</Ce><Va>1</Va>") +
                          towar("<Id>2</Id><Ty>T</Ty><KP>2</KP><KK>" + longest + "9</KK><Na>B</Na><Ce>1</Ce><Va>1</Va>") +
                          towar("<Id>3</Id><Ty>T</Ty><KP>3</KP><KK>" + badCharacter + "</KK><Na>C</Na><Ce>1</Ce>"
                                "<Va>1</Va>"));
  ASSERT_TRUE(m_register->plu(1).has_value());
  EXPECT_EQ(m_register->plu(1)->barcode, longest);
  EXPECT_FALSE(m_register->plu(2).has_value());
  EXPECT_FALSE(m_register->plu(3).has_value());
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"1"});
  const std::string refusal = "W|Nieprawid\xb3owy kod kreskowy (b\xb3\xb9" "d nr 26)";
  EXPECT_EQ(messagesWithGoods(), (Texts{refusal + " (limit znak\xf3w: " + std::to_string(row.limit) + ")|2",
                                        refusal + "|3"}));
  EXPECT_EQ(status().type, "W");
}

INSTANTIATE_TEST_SUITE_P(Elcom, ElcomBarcodeLimits,
                         ::testing::Values(BarcodeLimitRow{"short format", 1, 14}, BarcodeLimitRow{"long format", 6, 18}),
                         dob::plugin::RowNameFromWhat{});

TEST_F(ElcomEndToEnd, ADuplicatedNameIsAWarningAndTheNextRecordStillGoes) {
  m_register->program(1, programmed("Chleb", 399, 1));
  runOperation(kSend, towar("<Id>11</Id><Ty>T</Ty><KP>2</KP><Na>Chleb</Na><Ce>4.99</Ce><Va>1</Va>") +
                          towar("<Id>12</Id><Ty>T</Ty><KP>3</KP><Na>Bu\xb3ka</Na><Ce>0.49</Ce><Va>1</Va>"));
  EXPECT_EQ(messagesWithGoods(), Texts{"W|Zdublowana nazwa towaru (b\xb3\xb9" "d nr 18)|11"});
  EXPECT_FALSE(m_register->plu(2).has_value());
  EXPECT_EQ(registerName(3), "Bu\xb3ka");
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"12"});
  EXPECT_EQ(status().type, "W");
}

// Goods with sales sent with another VAT rate: the register keeps its rate and answers status 2. The goods is not
// confirmed (the host would believe it taxed at the new rate); the warning names it and the register's reason.
TEST_F(ElcomEndToEnd, AVatChangeTheRegisterRefusesIsAGoodsNotSent) {
  m_register->program(1, programmed("Chleb", 399, 1));
  m_register->sell(1, sim::Sales{399, 1000});
  runOperation(kSend, towar("<Id>11</Id><Ty>T</Ty><KP>1</KP><Na>Chleb</Na><Ce>3.99</Ce><Va>2</Va>") +
                          towar("<Id>12</Id><Ty>T</Ty><KP>3</KP><Na>Bu\xb3ka</Na><Ce>0.49</Ce><Va>1</Va>"));
  EXPECT_EQ(m_register->plu(1)->vat >> 4, 1);
  EXPECT_EQ(messagesWithGoods(), Texts{"W|Pr\xf3" "ba wykonania zmiany stawki VAT (b\xb3\xb9" "d nr 2)|11"});
  EXPECT_EQ(registerName(3), "Bu\xb3ka");
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"12"});
  EXPECT_EQ(status().type, "W");
}

TEST_F(ElcomEndToEnd, RecordsThatDoNotFitTheFrameAreNotSent) {
  runOperation(kSend, towar("<Id>1</Id><Ty>T</Ty><KP>70000</KP><Na>A</Na><Ce>1</Ce><Va>1</Va>") +
                          towar("<Id>2</Id><Ty>T</Ty><KP>2</KP><KK>590123412345712</KK><Na>B</Na><Ce>1</Ce><Va>1</Va>") +
                          towar("<Id>3</Id><Ty>T</Ty><KP>3</KP><Na>C</Na><Ce>1</Ce><Va>1</Va>"));
  EXPECT_EQ(messagesWithGoods(), (Texts{"W|Towar o kodzie PLU poza zakresem zosta\xb3 pomini\xeaty (zakres warto\x9c"
                                        "ci: 1 - 65535).|1",
                                        "W|Nieprawid\xb3owy kod kreskowy (b\xb3\xb9" "d nr 26) (limit znak\xf3w: 14)|2"}));
  EXPECT_EQ(m_register->database().size(), 1u);  // PLU 70000 would have been 4464 in 16 bits
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"3"});

  runOperation(kSend, towar("<Id>4</Id><Ty>O</Ty><KP>51</KP><Ce>1.00</Ce>") + towar("<Id>5</Id><Ty>O</Ty><KP>50</KP><Ce>2.00</Ce>"));
  EXPECT_EQ(messagesWithGoods(),
            Texts{"W|Opakowanie o kodzie PLU poza zakresem zosta\xb3o pomini\xeate (zakres warto\x9c" "ci: 1 - 50).|4"});
  EXPECT_EQ(m_register->packagingTable()[49], 200u);
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"5"});
}

// The configured highest PLU code bounds the import, not a send: a goods above it is programmed and confirmed, with a
// warning naming it that the import will not read it back; the one within it is sent without a word. A price change
// and a deletion of that goods say nothing of it.
TEST_F(ElcomEndToEnd, ASendAboveTheConfiguredHighestPluSaysTheImportWillNotReadItBack) {
  startRegister(7);
  m_highestPlu = 200;
  runOperation(kSend, towar("<Id>1</Id><Ty>T</Ty><KP>200</KP><Na>Chleb</Na><Ce>3.99</Ce><Va>1</Va><JM>1</JM>") +
                          towar("<Id>2</Id><Ty>T</Ty><KP>250</KP><Na>Woda</Na><Ce>1.99</Ce><Va>1</Va><JM>1</JM>"));
  EXPECT_EQ(messagesWithGoods(), Texts{"W|Towar o kodzie PLU=250 zosta\xb3 wys\xb3" "any, ale import towar\xf3w go nie "
                                       "odczyta: import czyta kody PLU do maksymalnego kodu PLU z konfiguracji kasy "
                                       "(200).|2"});
  EXPECT_EQ(status().type, "W");
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
  EXPECT_EQ(registerName(250), "Woda");

  runOperation(kPriceChange, towar("<Id>2</Id><Ty>T</Ty><KP>250</KP><Ce>2.19</Ce>"));
  EXPECT_EQ(messagesWithGoods(), Texts{});
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"2"});
  runOperation(kDelete, towar("<Id>2</Id><Ty>T</Ty><KP>250</KP>"));
  EXPECT_EQ(messagesWithGoods(), Texts{});
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"2"});

  runOperation(kImport);
  EXPECT_EQ(elementTexts(results(), "KP"), Texts{"200"});
}

TEST_F(ElcomEndToEnd, AHighestPluBeyond16BitsReadsTheWholeRange) {
  m_highestPlu = 65536 + 30;  // in 16 bits this would ask for 30 records
  m_register->program(1999, programmed("Ostatni", 100, 1));
  runOperation(kImport);
  EXPECT_EQ(elementTexts(results(), "KP"), Texts{"1999"});
}

// Each fault of the register or the line, and what a goods send leaves behind.
TEST_F(ElcomEndToEnd, FaultsDuringAGoodsSend) {
  struct Case {
    const char* what;
    std::function<void(sim::EuroRegister&, dob::sim::Simulator&)> fault;
    Texts messages;
    Texts confirmed;
    std::size_t programmed;
  };
  const Case cases[] = {
      {"the register is silent",
       [](sim::EuroRegister&, dob::sim::Simulator& simulator) { simulator.setSilent(true); },
       {kReadTimeout, kNoAnswerToNumber1}, {}, 0},
      {"status 1 four times for the first record",
       [](sim::EuroRegister& device, dob::sim::Simulator&) { device.answerNextDataFrames({1, 1, 1, 1}); },
       {"B\xb3\xb9" "d komunikacji (b\xb3\xb9" "d nr 1)"}, {}, 0},
      {"status 1 three times, then taken",
       [](sim::EuroRegister& device, dob::sim::Simulator&) { device.answerNextDataFrames({1, 1, 1}); },
       {}, {"1", "2"}, 2},
      {"the command refused",
       [](sim::EuroRegister& device, dob::sim::Simulator&) { device.refuseNextCommand(16, 29); },
       {"Not started sale! Command not allowed!! (b\xb3\xb9" "d nr 16)"}, {}, 0},
      {"the second record refused",
       [](sim::EuroRegister& device, dob::sim::Simulator&) { device.answerNextDataFrames({0, 8}); },
       {"Nieprawid\xb3owa cena (b\xb3\xb9" "d nr 8)"}, {"1"}, 1},
      {"a spoiled sum in the register's answers (not verified)",
       [](sim::EuroRegister&, dob::sim::Simulator& simulator) {
         for (std::size_t reply = 1; reply <= 5; ++reply) simulator.faultReply(reply, dob::sim::Fault::badCheck());
       },
       {}, {"1", "2"}, 2},
      {"noise before an answer",
       [](sim::EuroRegister&, dob::sim::Simulator& simulator) {
         simulator.faultReply(2, dob::sim::Fault::extraBytes({0x15}, true));
       },
       {"Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia"}, {}, 0},
      {"an answer cut short",
       [](sim::EuroRegister&, dob::sim::Simulator& simulator) { simulator.faultReply(3, dob::sim::Fault::truncate(4)); },
       {kReadTimeout}, {}, 1},  // the register took the record, the plug-in does not know: not confirmed
  };
  for (const Case& c : cases) {
    startRegister(1);
    c.fault(*m_register, *m_simulator);
    runOperation(kSend, towar("<Id>1</Id><Ty>T</Ty><KP>1</KP><Na>A</Na><Ce>1</Ce><Va>1</Va>") +
                            towar("<Id>2</Id><Ty>T</Ty><KP>2</KP><Na>B</Na><Ce>2</Ce><Va>1</Va>"));
    Texts expected = c.messages;
    if (!expected.empty() && expected[0] == kReadTimeout) expected[0] += " " + m_simulator->portName();
    EXPECT_EQ(messages(), expected) << c.what;
    EXPECT_EQ(elementTexts(results(), "Id"), c.confirmed) << c.what;
    std::size_t programmedNow = 0;
    for (const auto& [plu, record] : m_register->database()) programmedNow += record.programmed() ? 1 : 0;
    EXPECT_EQ(programmedNow, c.programmed) << c.what;
    EXPECT_EQ(status().type, c.messages.empty() ? "OK" : "E") << c.what;
  }
}

TEST_F(ElcomEndToEnd, AnAnnouncedFrameLongerThanTheBufferIsRefused) {
  m_register->setPackagingPrice(1, 50);
  m_register->announceOversizedNextFrame();
  runOperation(kImport);
  EXPECT_EQ(messages(), Texts{"Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia"});
  EXPECT_TRUE(elementTexts(results(), "Towar").empty());
  EXPECT_EQ(status().type, "E");
}

// ---------------------------------------------------------------------------------------------
// Price changes

TEST_F(ElcomEndToEnd, PriceChangeRewritesThePriceAndKeepsTheRest) {
  sim::Plu bread = programmed("Chleb \xbfytni", 399, 2, 0x03);
  bread.barcode = "5900000000017";
  bread.unit = 0x38;
  m_register->program(2, bread);
  m_register->program(3, programmed("Mleko", 250, 1));
  runOperation(kPriceChange, towar("<Id>1</Id><Ty>T</Ty><KP>9</KP><Ce>2.00</Ce><CO>0</CO>") +
                                 towar("<Id>2</Id><Ty>T</Ty><KP>2</KP><Ce>4.29</Ce><CO>0</CO>") +
                                 towar("<Id>3</Id><Ty>T</Ty><KP>3</KP><Ce>0</Ce><CO>0</CO>"));
  const sim::Plu changed = *m_register->plu(2);
  EXPECT_EQ(changed.price, 429u);
  EXPECT_EQ(registerName(2), "Chleb \xbfytni");
  EXPECT_EQ(changed.barcode, "5900000000017");
  EXPECT_EQ(changed.vat, 0x2F);
  EXPECT_EQ(changed.unit, 0x38);
  EXPECT_EQ(changed.flags, 0x03);
  EXPECT_EQ(m_register->plu(3)->price, 250u);
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"2"});
  EXPECT_EQ(messagesWithGoods(), (Texts{"W|" + kZeroPrice + "|3", "W|" + kNotProgrammed + "|1"}));
}

TEST_F(ElcomEndToEnd, PriceChangeWithoutGoodsSaysSo) {
  runOperation(kPriceChange, towar("<Id>1</Id><Ty>O</Ty><KP>1</KP><Ce>0.60</Ce>"));
  EXPECT_EQ(messagesWithGoods(), Texts{"W|Brak towar\xf3w do zmiany cen"});
  EXPECT_EQ(m_register->transactionsCompleted(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Deletion

TEST_F(ElcomEndToEnd, DeletingGoodsReprogramsThemAsDeletedAndLeavesPackagingWithCounters) {
  m_register->program(1, programmed("A", 100, 1));
  m_register->program(2, programmed("B", 200, 1));
  m_register->setPackagingPrice(1, 50);
  m_register->setPackagingPrice(2, 60);
  m_register->setPackagingPrice(3, 70);
  m_register->sellPackaging(1, sim::Sales{100, 2000});
  runOperation(kDelete, towar("<Id>12</Id><Ty>T</Ty><KP>2</KP>") + towar("<Id>21</Id><Ty>O</Ty><KP>1</KP>") +
                            towar("<Id>22</Id><Ty>O</Ty><KP>2</KP>"));
  const sim::Plu deleted = *m_register->plu(2);
  EXPECT_FALSE(deleted.programmed());
  EXPECT_EQ(registerName(2), "2usuni\xeaty");
  EXPECT_EQ(deleted.vat, 0);
  EXPECT_EQ(deleted.flags, 0);
  EXPECT_TRUE(m_register->plu(1)->programmed());
  const auto table = m_register->packagingTable();
  EXPECT_EQ(table[0], 0u);   // listed: 0 although it is refused
  EXPECT_EQ(table[1], 0u);
  EXPECT_EQ(table[2], 70u);  // not listed: the register's price
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"22", "12"}));
  EXPECT_EQ(messagesWithGoods(), Texts{"W|Opakowanie ma niezerowe liczniki obrot\xf3w i nie mo\xbf" "e by\xe6 usuni\xeate. "
                                       "Nale\xbfy wykona\xe6 raport zeruj\xb9" "cy opakowa\xf1.|21"});
}

TEST_F(ElcomEndToEnd, DeletingGoodsWithSalesStopsAtTheDailyReport) {
  m_register->program(1, programmed("A", 100, 1));
  m_register->program(2, programmed("B", 200, 1));
  m_register->program(3, programmed("C", 300, 1));
  m_register->sell(2, sim::Sales{200, 1000});
  runOperation(kDelete, towar("<Id>1</Id><Ty>T</Ty><KP>1</KP>") + towar("<Id>2</Id><Ty>T</Ty><KP>2</KP>") +
                            towar("<Id>3</Id><Ty>T</Ty><KP>3</KP>"));
  EXPECT_FALSE(m_register->plu(1)->programmed());
  EXPECT_TRUE(m_register->plu(2)->programmed());
  EXPECT_TRUE(m_register->plu(3)->programmed());  // not sent after the refusal
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"1"});
  EXPECT_EQ(messagesWithGoods(), Texts{"W|Nie mo\xbfna zrealizowa\xe6 polecenia, nale\xbfy wykona\xe6 raport dobowy "
                                       "(b\xb3\xb9" "d nr 19)|2"});
  EXPECT_EQ(status().type, "W");
}

TEST_F(ElcomEndToEnd, DeletingAllGoodsEmptiesTheRegister) {
  startRegister(7);
  m_highestPlu = 40;
  m_register->program(1, programmed("A", 100, 1));
  m_register->program(17, programmed("B", 200, 2));
  m_register->program(40, programmed("C", 300, 3));
  m_register->setPackagingPrice(1, 50);
  m_register->setPackagingPrice(2, 60);
  m_register->sellPackaging(2, sim::Sales{60, 1000});
  runOperation(kDeleteAll);
  for (std::uint16_t plu : {1, 17, 40}) EXPECT_FALSE(m_register->plu(plu)->programmed()) << plu;
  EXPECT_EQ(registerName(17), "17usuni\xeaty");
  EXPECT_EQ(m_register->packagingTable(), (std::array<std::uint32_t, sim::kPackagingCount>{}));
  EXPECT_EQ(messagesWithGoods(), Texts{"W|Opakowanie nr 2 ma niezerowe liczniki obrot\xf3w i nie zosta\xb3o usuni\xeate. "
                                       "Nale\xbfy wykona\xe6 raport zeruj\xb9" "cy opakowa\xf1."});

  startRegister(7);
  runOperation(kDeleteAll);
  EXPECT_EQ(messagesWithGoods(), Texts{"W|Brak towar\xf3w do usuni\xea" "cia"});
}

// ---------------------------------------------------------------------------------------------
// Import

TEST_F(ElcomEndToEnd, ImportReturnsTheGoodsAndThePackaging) {
  m_highestPlu = 30;
  sim::Plu beer = programmed("Piwo \xbfywe", 349, 2, 0x81);
  beer.barcode = "5901234123457";
  beer.unit = 0x58;
  m_register->program(4, beer);
  m_register->program(30, programmed("Woda", 199, 1));
  m_register->program(5, sim::Plu{"", "5usuni\x80ty", 0x18, 0, 0, 0});  // deleted
  m_register->setPackagingPrice(1, 50);
  m_register->sellPackaging(7, sim::Sales{0, 1000});  // a packaging without a price but with counters
  runOperation(kImport);
  const Texts goods = elementTexts(results(), "Towar");
  ASSERT_EQ(goods.size(), 4u) << results();
  EXPECT_EQ(goods[0], "<Ty>O</Ty><KP>1</KP><Ce id=\"1\">0.5</Ce>");
  EXPECT_EQ(goods[1], "<Ty>O</Ty><KP>7</KP><Ce id=\"1\">0</Ce>");
  EXPECT_EQ(goods[2], "<Ty>T</Ty><KP>4</KP><KK>5901234123457</KK><KO>1</KO><Na>Piwo \xbfywe</Na><Ce id=\"1\">3.49</Ce>"
                      "<CO>1</CO><Va>2</Va><JM>3</JM>");
  EXPECT_EQ(goods[3], "<Ty>T</Ty><KP>30</KP><Na>Woda</Na><Ce id=\"1\">1.99</Ce><CO>0</CO><Va>1</Va><JM>1</JM>");
  EXPECT_EQ(status().type, "OK");
}

// ---------------------------------------------------------------------------------------------
// Sales

class ElcomSales : public ElcomEndToEnd {
protected:
  void SetUp() override {
    ElcomEndToEnd::SetUp();
    stock();
  }
  void stock() {
    m_register->program(2, programmed("Chleb", 399, 1));
    m_register->program(3, programmed("Ser", 2990, 2));
    m_register->sell(2, sim::Sales{798, 2000});
    m_register->sell(3, sim::Sales{1495, 500});
  }
  bool goodsCleared() const { return m_register->sales(2) == sim::Sales{} && m_register->sales(3) == sim::Sales{}; }
};

TEST_F(ElcomSales, ReadingReturnsTheSalesAndClearsThemAfterwards) {
  runOperation(kSalesRead);
  const std::string xml = results();
  EXPECT_EQ(elementTexts(xml, "IdUF"), (Texts{"2", "3"}));
  EXPECT_EQ(elementTexts(xml, "Ilo\x9c\xe6"), (Texts{"2", "0.5"}));
  EXPECT_EQ(elementTexts(xml, "Warto\x9c\xe6"), (Texts{"7.98", "14.95"}));
  EXPECT_TRUE(goodsCleared());
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(status().text, Texts{kSalesCleared});

  runOperation(kSalesRead);  // read once only
  EXPECT_TRUE(elementTexts(results(), "IdUF").empty());
}

// The configured highest PLU (0 in a fresh configuration of the demo, 200 on a larger register) may lie below
// PLUs sold: the read hands them over, so the clearing covers them too and the next read hands over nothing.
TEST_F(ElcomSales, TheClearingCoversEveryPluReadWhateverTheConfiguredHighestPlu) {
  for (const int32_t highest : {0, 2, 200}) {
    SCOPED_TRACE("highest PLU " + std::to_string(highest));
    m_highestPlu = highest;
    stock();
    m_register->program(250, programmed("Woda", 199, 1));
    m_register->sell(250, sim::Sales{120, 4000});
    runOperation(kSalesRead);
    EXPECT_EQ(elementTexts(results(), "IdUF"), (Texts{"2", "3", "250"}));
    EXPECT_EQ(status().type, "OK");
    EXPECT_TRUE(goodsCleared());
    EXPECT_EQ(m_register->sales(250), sim::Sales{});

    runOperation(kSalesRead);
    EXPECT_TRUE(elementTexts(results(), "IdUF").empty());
    EXPECT_EQ(status().type, "OK");
  }
}

TEST_F(ElcomSales, PackagingSalesStayInTheRegisterAndTheStatusSaysSo) {
  m_register->sellPackaging(1, sim::Sales{150, 3000});
  runOperation(kSalesRead);
  const std::string xml = results();
  EXPECT_EQ(elementTexts(xml, "IdUF"), (Texts{"2", "3", "1"}));
  EXPECT_EQ(elementTexts(xml, "Typ"), (Texts{"T", "T", "O"}));
  EXPECT_TRUE(goodsCleared());
  EXPECT_EQ(m_register->packagingSales(1), (sim::Sales{150, 3000}));
  const std::string bottles = "opakowanie 1: ilo\x9c\xe6 3, warto\x9c\xe6 1.5";
  // The data folder's first read, nothing sold while it ran: the register's own word on its packaging, and the
  // moment before the clear named once (every read that clears names it).
  EXPECT_EQ(dob::plugin::withoutClearingWindow(messagesWithGoods()), Texts{"I|" + kPackagingNote});
  EXPECT_EQ(status().type, "I");
  EXPECT_EQ(status().text, Texts{kSalesCleared + ". " + kPackagingByReport});

  // Until the register's packaging report its packaging counters only grow: they go over whole, and the warning
  // names what went over before.
  m_register->sellPackaging(1, sim::Sales{100, 2000});
  runOperation(kSalesRead);
  EXPECT_EQ(elementTexts(results(), "IdUF"), Texts{"1"});
  EXPECT_EQ(elementTexts(results(), "Ilo\x9c\xe6"), Texts{"5"});
  EXPECT_EQ(dob::plugin::withoutClearingWindow(messagesWithGoods()),
            (Texts{"W|" + dob::text::format(dob::plugin::kSalesMayRepeatText, "opakowa\xf1", bottles.c_str(),
                                            "opakowa\xf1"),
                   "I|" + kPackagingNote}));
}

TEST_F(ElcomSales, ARefusedClearingFailsTheReadAndKeepsTheSales) {
  m_register->refuseNextCommand(19, 12);
  runOperation(kSalesRead);
  EXPECT_EQ(elementTexts(results(), "IdUF").size(), 2u);  // the result file is complete
  EXPECT_EQ(m_register->sales(2), (sim::Sales{798, 2000}));
  const std::string refusal = "Nie mo\xbfna zrealizowa\xe6 polecenia, nale\xbfy wykona\xe6 raport dobowy (b\xb3\xb9" "d nr 19)";
  EXPECT_EQ(messages(), Texts{refusal});
  EXPECT_EQ(status().type, "E");
  EXPECT_EQ(status().text, Texts{refusal + kSalesKept});
}

TEST_F(ElcomSales, AnInterruptedReadClearsNothing) {
  m_register->answerNextDataFrames({});
  m_simulator->faultReply(9, dob::sim::Fault::silence());  // within the transfer of the goods sales
  runOperation(kSalesRead);
  EXPECT_EQ(m_register->sales(2), (sim::Sales{798, 2000}));
  EXPECT_EQ(m_register->sales(3), (sim::Sales{1495, 500}));
  EXPECT_EQ(status().type, "E");
  const Texts text = status().text;
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0], kReadTimeout + " " + m_simulator->portName() + kSalesKept);
}

// The result file cannot be completed (the file size limit stops its writing): the register keeps its sales.
TEST_F(ElcomSales, AResultFileThatFailsToCloseLeavesTheSalesInTheRegister) {
  for (std::uint16_t plu = 10; plu < 50; ++plu) {
    m_register->program(plu, programmed("Towar " + std::to_string(plu), 100 + plu, 1));
    m_register->sell(plu, sim::Sales{100.0 + plu, 1000});
  }
  m_folder.write(dob::plugin::kConfigFileName, configFile());
  const std::string data = devprogram_test::dataFile(kSalesRead, "", kModelIds[1]);
  m_folder.write("ster_uni.xml", data);
  struct rlimit previous {};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  struct rlimit limited = previous;
  limited.rlim_cur = 1500;
  auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &limited);
  run("");
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(m_register->sales(2), (sim::Sales{798, 2000}));
  EXPECT_EQ(m_register->sales(49), (sim::Sales{149, 1000}));
  EXPECT_EQ(messages(), Texts{"B\xb3\xb9" "d zapisu pliku PROG_KOM.XML"});
  EXPECT_EQ(status().type, "E");
  EXPECT_EQ(status().text, Texts{"B\xb3\xb9" "d zapisu pliku PROG_KOM.XML" + kSalesKept});
}

// A clearing alone has read nothing: it covers every PLU the register may hold, whatever the configured highest PLU,
// and reads the counters afterwards, so that it says "cleared" only for what the register cleared.
TEST_F(ElcomSales, ClearingTheSalesAloneCoversTheModelsWholeRange) {
  struct Case {
    const char* name;
    int32_t highestPlu;
    std::uint16_t soldPlu;
    const char* status;
  };
  const Case cases[] = {
      {"the configured highest PLU below a PLU sold", 200, 1500, "I"},
      {"the configured highest PLU 0", 0, 1999, "I"},
      // The register took the clearing and still holds a sale: the status names it.
      {"a sale beyond the model's capacity", 2000, 2500, "W"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_highestPlu = c.highestPlu;
    stock();
    m_register->program(c.soldPlu, programmed("Woda", 199, 1));
    m_register->sell(c.soldPlu, sim::Sales{120, 4000});
    runOperation(kSalesClear);
    EXPECT_TRUE(goodsCleared());
    EXPECT_EQ(status().type, c.status);
    if (std::string(c.status) == "I") {
      EXPECT_EQ(m_register->sales(c.soldPlu), sim::Sales{});
      EXPECT_EQ(messagesWithGoods(), Texts{"I|" + kPackagingNote});
      EXPECT_EQ(status().text, Texts{kSalesCleared + ". " + kPackagingByReport});
    } else {
      EXPECT_EQ(status().text, Texts{dob::text::format(dob::plugin::kSalesLeftAfterClearingText, "towar\xf3w",
                                                       "towar 2500: ilo\x9c\xe6 4, warto\x9c\xe6 1.2")});
    }
    // Nothing the register cleared comes back; what it still held does.
    runOperation(kSalesRead);
    EXPECT_EQ(elementTexts(results(), "IdUF"),
              std::string(c.status) == "I" ? Texts{} : Texts{std::to_string(c.soldPlu)});
  }
}

// Operation 12 clears whatever the goods counters hold when it comes and says nothing of what that was. The counters
// are read once more just before it: a sale the register took since the read is handed over with it (said, "I"),
// and journaled first, so that a read killed once the register cleared hands it over with the next read. A sale in
// the moment between that check and the clear frame is taken by the clear unseen: the report names that moment.
// When the clear goes unanswered and the register cannot be asked again, the sales since the read are named as
// possibly cleared. A sale after the clear stays for the next read.
TEST_F(ElcomSales, SalesBetweenTheReadAndTheClearAreHandedOverOrNamed) {
  const Texts read{"2 2 7.98", "3 0.5 14.95"};
  const Texts sinceRead{"2 1 3.99", "4 1 1.99"};
  const std::string sinceReadList = "towar 2: ilo\x9c\xe6 1, warto\x9c\xe6 3.99; towar 4: ilo\x9c\xe6 1, "
                                    "warto\x9c\xe6 1.99";
  enum class Ending { cleared, deaf, killed };
  for (const Ending ending : {Ending::cleared, Ending::deaf, Ending::killed}) {
    SCOPED_TRACE(static_cast<int>(ending));
    m_register->program(4, programmed("Woda", 199, 1));
    // The read: sold count (152), goods (159), packaging (166); the check: 152, 159; then the clear (12).
    m_register->sellAtCommand(kOpSoldCount, 2, 2, sim::Sales{399, 1000});
    m_register->sellAtCommand(kOpSoldCount, 2, 4, sim::Sales{199, 1000});
    m_register->sellAtCommand(kOpClearSales, 1, 3, sim::Sales{2990, 1000});
    if (ending == Ending::deaf) m_register->goDeafAtClearFrame(true);
    if (ending == Ending::killed) {
      m_folder.write(dob::plugin::kConfigFileName, configFile());
      EXPECT_EQ(runKilledAt("plugin:sales-cleared", devprogram_test::dataFile(kSalesRead, "", kModelIds[1])), 128 + 9);
    } else {
      // The deaf register's silence, waited out with the time-outs shortened.
      if (ending == Ending::deaf) ::setenv("DOB_TIMEOUT_SCALE", "0.1", 1);
      runOperation(kSalesRead);
      ::unsetenv("DOB_TIMEOUT_SCALE");
    }
    EXPECT_TRUE(goodsCleared());
    EXPECT_EQ(m_register->sales(4), sim::Sales{});
    if (ending == Ending::cleared) {
      Texts all = read;
      all.insert(all.end(), sinceRead.begin(), sinceRead.end());
      EXPECT_EQ(dob::plugin::resultLines(results()), all);
      EXPECT_EQ(status().text, Texts{kSalesCleared});
      dob::plugin::expectSinceReadHandedOver(messagesWithGoods(), 2);
    } else if (ending == Ending::deaf) {
      m_register->hearAgain();
      EXPECT_EQ(dob::plugin::resultLines(results()), read);
      EXPECT_EQ(status().type, "W");
      dob::plugin::expectSinceReadNamed(messagesWithGoods(), sinceReadList);
    } else {
      // The next read hands over what the killed one read and what it saw since, once.
      runOperation(kSalesRead);
      EXPECT_EQ(dob::plugin::resultLines(results()), (Texts{"2 3 11.97", "3 0.5 14.95", "4 1 1.99"}));
    }
    std::filesystem::remove(m_folder / dob::schemas::sales::kJournalFile);  // the driver took the results
    std::filesystem::remove(m_folder / dob::plugin::kLedgerFile);
    runOperation(kSalesRead);  // nothing is left, nothing comes twice
    EXPECT_EQ(dob::plugin::resultLines(results()), Texts{});
    stock();
  }
}

// Operation 12 clears whatever the goods counters hold when the clear frame comes: a sale rung up between the last
// read of them (152, 159) and the clear is cleared with the rest, and nothing the register sends tells of it. Every
// read that clears names that moment in one information line (from the start of the last read of the counters to the
// clear's answer) and says to compare with the register's own report; it adds a message and leaves the status as a
// clean read's.
TEST_F(ElcomSales, ASaleRungBetweenTheLastCheckAndTheClearIsClearedAndTheReadNamesTheMoment) {
  m_register->program(4, programmed("Woda", 199, 1));
  for (const bool soldAtTheClear : {false, true}) {
    SCOPED_TRACE(soldAtTheClear ? "a sale rung up between the check and the clear" : "a clean read");
    // The clear's command frame: the sale is taken before the register answers it.
    if (soldAtTheClear) m_register->sellAtCommand(kOpClearSales, 1, 4, sim::Sales{199, 1000});
    runOperation(kSalesRead);
    EXPECT_EQ(dob::plugin::resultLines(results()), (Texts{"2 2 7.98", "3 0.5 14.95"}));
    EXPECT_EQ(status().type, "OK");  // a clean read's status
    EXPECT_EQ(status().text, Texts{kSalesCleared});
    EXPECT_TRUE(goodsCleared());
    EXPECT_EQ(m_register->sales(4), sim::Sales{});  // cleared, handed over by no read
    const Texts messages = messagesWithGoods();
    ASSERT_EQ(messages.size(), 1u);
    dob::plugin::expectBlindMoment(messages[0]);
    std::filesystem::remove(m_folder / dob::schemas::sales::kJournalFile);  // the driver took the results
    stock();
  }
}

// The register asks for its pause between transactions before the clear too. The check reads the goods counters once,
// even where they grew since the read: what grew is journaled within that pause, which counts from the check's last
// answer, so the clear follows that answer after the pause and no later. The device program is held once the check's
// counters answered and let go as though 300 ms had passed: the pause before the clear is what is left of the
// register's 1000 ms, not the whole of it. One step log holds the device program's pauses and journal syncs and the
// register's command frames and transaction ends, in the order they happened.
TEST_F(ElcomSales, TheCheckJournalsWithinThePauseBeforeTheClear) {
  const std::string log = (m_folder / "kroki.log").string();
  setenv("DOB_STEP_LOG", log.c_str(), 1);
  setenv("DOB_PAUSE_LOG", log.c_str(), 1);
  const std::filesystem::path hold = m_folder / "hold";
  std::filesystem::create_directories(hold);
  ASSERT_TRUE(dob::os::makeHoldFolder(hold));
  setenv("DOB_HOLD_AT", "plugin:counters-checked", 1);
  setenv("DOB_HOLD_FOLDER", hold.c_str(), 1);
  constexpr int kHeldMs = 300;
  bool held = false;
  std::thread releaser([&] {
    held = dob::os::waitUntilHeld(hold, 30000);
    dob::os::releaseHeld(hold, std::chrono::milliseconds(kHeldMs));
  });
  m_register->onTransactionStep([](int operation) {
    if (operation < 0) {
      dob::os::logStep("device:ended", "");
    } else {
      dob::os::logStep("device:command", std::to_string(operation));
    }
  });
  m_register->sellAtCommand(kOpSoldCount, 2, 2, sim::Sales{399, 1000});  // grown when the check reads it
  runOperation(kSalesRead);
  releaser.join();
  m_register->onTransactionStep(nullptr);
  for (const char* name : {"DOB_HOLD_AT", "DOB_HOLD_FOLDER", "DOB_PAUSE_LOG", "DOB_STEP_LOG"}) unsetenv(name);
  EXPECT_TRUE(held);
  EXPECT_EQ(status().type, "OK");
  Texts lines;
  const std::string text = m_folder.read("kroki.log");
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // The read (152, 159, 166), the check once (152, 159), the clear (12).
  Texts commands;
  size_t clear = lines.size();
  size_t checkAsked = 0;
  size_t checkAnswered = 0;
  for (size_t at = 0; at < lines.size(); ++at) {
    if (lines[at].rfind("device:command ", 0) == 0) commands.push_back(lines[at].substr(15));
    if (lines[at] == "device:command 12" && clear == lines.size()) clear = at;
    if (lines[at].rfind("device:command ", 0) == 0 && clear == lines.size()) checkAsked = at;
    if (lines[at].rfind("device:ended", 0) == 0 && clear == lines.size()) checkAnswered = at;
  }
  EXPECT_EQ(commands, (Texts{"152", "159", "166", "152", "159", "12"})) << text;
  ASSERT_LT(clear, lines.size()) << text;
  // From the check's last answer to the clear: the time the program was held (its pause of that time), the journal's
  // line of what grew, then the rest of the pause. The register's thread notes its answer ended after sending it, so
  // the driver's lines may come before that note: they are looked for from the check's last command on, past the
  // pause within the check's transaction.
  const std::string synced = std::string("os:journal-synced ") + dob::schemas::sales::kJournalFile + "\t";
  Texts between;
  for (size_t at = checkAsked + 1; at < clear; ++at) {
    const std::string& line = lines[at];
    if (line.rfind(synced, 0) == 0) between.push_back(line.substr(synced.size()));
    const int pause = line.rfind("devbase.exe ", 0) == 0 ? std::stoi(line.substr(12)) : 0;
    if (pause < 100 || (at <= checkAnswered && pause != kHeldMs)) continue;  // the link's own short waits
    if (between.empty() && pause == kHeldMs) {
      between.push_back("held");
      continue;
    }
    between.push_back("pause");
    EXPECT_LE(pause, 1000) << text;  // counted from the check's answer: the writing took its part
    EXPECT_LE(pause, 1000 - kHeldMs) << text;  // and so did the time held: a pause counted from now is the whole
  }
  EXPECT_EQ(between, (Texts{"held", "P\tT\t30000\t119700\t2", "pause"})) << text;
}

// A read killed before the register cleared or once it had cleared, then a clearing alone, then a read. The
// clearing alone first tells what the killed read cleared (it left the register: the next read hands it over, once)
// from what the register still held (the user's deletion: it is handed over by no read). Before the clearing alone the
// register sold some more of one goods, which it deletes too; after it, more of that goods than the killed read
// took, which the read hands over beside what the killed read cleared.
TEST_F(ElcomSales, AClearingAloneAfterAKilledReadDeletesOnlyWhatTheRegisterStillHeld) {
  struct Case {
    const char* step;
    Texts handed;  // by the read after the clearing alone: "code quantity value"
  };
  const Case cases[] = {
      {"devbase:results-closed", {"2 3 11.97"}},
      {"plugin:sales-cleared", {"2 3 11.97", "2 2 7.98", "3 0.5 14.95"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    m_folder.write(dob::plugin::kConfigFileName, configFile());
    EXPECT_EQ(runKilledAt(c.step, devprogram_test::dataFile(kSalesRead, "", kModelIds[1])), 128 + 9);
    m_register->sell(2, sim::Sales{399, 1000});
    runOperation(kSalesClear);
    EXPECT_EQ(status().text, Texts{kSalesCleared + ". " + kPackagingByReport});
    EXPECT_TRUE(goodsCleared());

    m_register->sell(2, sim::Sales{1197, 3000});
    runOperation(kSalesRead);
    EXPECT_EQ(dob::plugin::resultLines(results()), c.handed);
    EXPECT_EQ(status().text, Texts{kSalesCleared});

    std::filesystem::remove(m_folder / dob::schemas::sales::kJournalFile);  // the driver took the results
    stock();
  }
}

// ---------------------------------------------------------------------------------------------
// Configuration

TEST_F(ElcomEndToEnd, ConfigurationWithoutAFileWritesTheModelsDefaults) {
  startRegister(7);
  m_folder.write("ster_uni.xml", devprogram_test::dataFile("Konfiguracja", "", kModelIds[7]));
  run("");
  const std::string file = m_folder.read("prog_kom.cfg");
  ASSERT_EQ(file.size(), 4 + sizeof(SUConfig));
  SUConfig record{};
  std::memcpy(&record, file.data() + 4, sizeof record);
  EXPECT_STREQ(record.port, "COM1");
  EXPECT_EQ(record.highestPlu, 27000);
  EXPECT_EQ(record.registerNumber, 1);
}

// Goods at the limits of the record's fields (model 1, names of 14 bytes): each lands exactly as sent, or is
// refused with a warning naming the goods and the field while the goods after it lands.
using FieldLimitRow = dob::plugin::FieldLimitRow<sim::Plu, std::string>;  // the record and the name stored
const dob::plugin::LimitGoods limitGoods{"<Va>1</Va>"};                    // PLU 5

const std::string kLongestName = "\xa3\xf3\x9c\x9f\xbf\xb9\xe6\xea\xb3\xf1\xa5\xc6\xca\xd1";

class ElcomFieldLimits : public ElcomEndToEnd, public ::testing::WithParamInterface<FieldLimitRow> {};

TEST_P(ElcomFieldLimits, LandExactlyOrAreRefusedNamingTheField) {
  const FieldLimitRow& row = GetParam();
  runOperation(kSend, towar("<Id>1</Id>" + row.fields) +
                          towar("<Id>2</Id><Ty>T</Ty><KP>6</KP><Na>Nast\xeapny</Na><Ce>4.50</Ce><Va>2</Va>"));
  ASSERT_TRUE(m_register->plu(6).has_value()) << row.what;
  EXPECT_EQ(registerName(6), "Nast\xeapny") << row.what;
  if (row.refusedField != nullptr) {
    EXPECT_FALSE(m_register->plu(5).has_value()) << row.what;
    EXPECT_EQ(messagesWithGoods(), Texts{"W|" + dob::plugin::refusedGoodsText(5, row.refusedField, row.fault, 0, row.bound) +
                                             "|1"})
        << row.what;
    EXPECT_EQ(elementTexts(results(), "Id"), Texts{"2"}) << row.what;
    EXPECT_EQ(status().type, "W") << row.what;
    return;
  }
  const std::optional<sim::Plu> goods = m_register->plu(5);
  ASSERT_TRUE(goods.has_value()) << row.what;
  if (row.check != nullptr) row.check(*goods, registerName(5));
  EXPECT_TRUE(messages().empty()) << row.what;
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"})) << row.what;
  EXPECT_EQ(status().type, "OK") << row.what;
}

using dob::plugin::FieldFault;
using dob::plugin::highestText;
using dob::plugin::rangeText;

INSTANTIATE_TEST_SUITE_P(
    Elcom, ElcomFieldLimits,
    ::testing::Values(
        FieldLimitRow{"price 42949672.95", limitGoods("Towar", "42949672.95"), nullptr, FieldFault::tooWide,
                      [](const sim::Plu& p, const std::string&) { EXPECT_EQ(p.price, UINT32_MAX); }},
        FieldLimitRow{"price 42949672.96", limitGoods("Towar", "42949672.96"), "Cena", FieldFault::tooWide, nullptr,
                      highestText("42949672.95")},
        FieldLimitRow{"VAT 7", limitGoods("Towar", "1.99", "<Va>7</Va>"), nullptr, FieldFault::tooWide,
                      [](const sim::Plu& p, const std::string&) { EXPECT_EQ(p.vatNumber(), 7); }},
        FieldLimitRow{"VAT 16", limitGoods("Towar", "1.99", "<Va>16</Va>"), "VAT", FieldFault::tooWide, nullptr,
                      highestText("15")},
        FieldLimitRow{"VAT 17", limitGoods("Towar", "1.99", "<Va>17</Va>"), "VAT", FieldFault::tooWide, nullptr,
                      highestText("15")},  // would land as rate 1
        FieldLimitRow{"unit 8", limitGoods("Towar", "1.99", "<Va>1</Va><JM>8</JM>"), nullptr, FieldFault::tooWide,
                      [](const sim::Plu& p, const std::string&) { EXPECT_EQ(p.unit, 0xF8); }},
        FieldLimitRow{"unit 9", limitGoods("Towar", "1.99", "<Va>1</Va><JM>9</JM>"), "Jednostka miary", FieldFault::tooWide,
                      nullptr, rangeText("1", "8")},
        FieldLimitRow{"unit 0", limitGoods("Towar", "1.99", "<Va>1</Va><JM>0</JM>"), "Jednostka miary", FieldFault::tooWide,
                      nullptr, rangeText("1", "8")},
        FieldLimitRow{"packaging 127", limitGoods("Towar", "1.99", "<Va>1</Va><KO>127</KO>"), nullptr, FieldFault::tooWide,
                      [](const sim::Plu& p, const std::string&) { EXPECT_EQ(p.flags & 0x7F, 127); }},
        FieldLimitRow{"packaging 128", limitGoods("Towar", "1.99", "<Va>1</Va><KO>128</KO>"), "Kod opakowania",
                      FieldFault::tooWide, nullptr, highestText("127")},
        FieldLimitRow{"longest name", limitGoods(kLongestName), nullptr, FieldFault::tooWide,
                      [](const sim::Plu&, const std::string& name) { EXPECT_EQ(name, kLongestName); }}),
    dob::plugin::RowNameFromWhat{});

// A name longer than the model's name field (14 bytes on model 1) is sent cut to it: the goods is confirmed and a
// warning names it, the limit, what the register holds and what was left out; a character held otherwise is named
// only in the part sent. The goods after it is sent as well.
class ElcomCutNames : public ElcomEndToEnd, public ::testing::WithParamInterface<dob::plugin::CutNameRow> {};

TEST_P(ElcomCutNames, AreSentCutAndNamed) {
  const dob::plugin::CutNameRow& row = GetParam();
  runOperation(kSend, towar("<Id>1</Id>" + limitGoods(row.name)) +
                          towar("<Id>2</Id><Ty>T</Ty><KP>6</KP><Na>Nast\xeapny</Na><Ce>4.50</Ce><Va>2</Va>"));
  ASSERT_TRUE(m_register->plu(5).has_value());
  EXPECT_EQ(registerName(5), row.held);
  ASSERT_TRUE(m_register->plu(6).has_value());
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
  EXPECT_EQ(messagesWithGoods(), dob::plugin::cutNameMessages(row, 5, 1, 14));
  EXPECT_EQ(status().type, row.cut || row.change ? "W" : "OK");
}

INSTANTIATE_TEST_SUITE_P(Elcom, ElcomCutNames, ::testing::ValuesIn(dob::plugin::cutNameRows(14)),
                         dob::plugin::RowNameFromWhat{});

// A name with a character the register shows as another one is sent all the same: the goods is confirmed and a
// warning names it, the first such character and what the register holds (its Polish letters stand on the codes of
// '{', '|', '}' and '~').
TEST_F(ElcomEndToEnd, ANameTheRegisterHoldsOtherwiseIsSentWithAWarning) {
  using dob::plugin::Landing;
  using dob::plugin::NameChange;
  const dob::plugin::ChangedNameRow rows[] = {
      {"a bar on the code of a with ogonek", "Kawa|Herbata", "Kawa\xb9Herbata",
       NameChange{5, '|', Landing::as('\xb9')}},
      {"the euro sign on the code of e with ogonek", "Cena w \x80", "Cena w \xea",
       NameChange{8, 0x80, Landing::as('\xea')}},
      {"an accented e", "Caf\xe9", "Caf\xe9", NameChange{4, 0xe9, Landing::shownAsAnother()}},
  };
  for (const dob::plugin::ChangedNameRow& row : rows) {
    SCOPED_TRACE(row.what);
    runOperation(kSend, towar("<Id>1</Id>" + limitGoods(row.name)));
    ASSERT_TRUE(m_register->plu(5).has_value());
    EXPECT_EQ(registerName(5), row.held);
    EXPECT_EQ(elementTexts(results(), "Id"), Texts{"1"});
    EXPECT_EQ(messagesWithGoods(), dob::plugin::changedNameMessages(row, 5, 1));
    EXPECT_EQ(status().type, "W");
  }
}

}  // namespace
}  // namespace plugelcom
