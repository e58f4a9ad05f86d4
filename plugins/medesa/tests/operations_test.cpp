// The Medesa operations on a recording component, in this process: the connection texts, the PLU records (order,
// prices, names, flags), the component's answers and failing calls, and the creation of the component through
// the registry.
#include "plugins/medesa/operations.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/server.h"
#include "platform/text/format.h"
#include "plugins/medesa/component.h"
#include "plugins/medesa/tests/fixture.h"
#include "plugins/skeleton/changedname.h"
#include "plugins/skeleton/refusedgoods.h"

namespace plugmedesa {
namespace {

using tests::inPluOrder;
using tests::RecordingScale;
using tests::SentRecord;
using tests::sorted;
using Texts = std::vector<std::string>;

using devprogram_test::operation::kConnectionTest;
using devprogram_test::operation::kSend;

// Builds one goods element of a data file: Id, PLU code in KP, name in Na, then whatever the
// caller passes in more (price Ce, weighed flag Wa), ending with CRLF. Price and flag are optional
// here, so a case can leave the price out entirely.
std::string goodsXml(int id, int plu, const std::string& name, const std::string& more = "") {
  return "<Towar><Id>" + std::to_string(id) + "</Id><KP>" + std::to_string(plu) + "</KP><Na>" + name + "</Na>" +
         more + "</Towar>\r\n";
}

// One connection case: the configuration fields set before connecting, and the call text the
// recorder must log third, after "prepare" and "setup 10".
struct ConnectionCase {
  const char* port;
  int32_t scaleNumber;
  int32_t connectionType;
  const char* ipAddress;
  std::string call;
};

// The serial text is the port's fourth character followed by the scale number in two digits: COM3
// with scale 7 gives "307", COM12 gives "107", scale 99 on COM1 gives "199". Ethernet sends serial
// flag 0 and the address as it stands, while the serial path ignores the address.
TEST(MedesaConnection, TheConnectionTextNamesThePortDigitAndScaleOrTheAddress) {
  const ConnectionCase cases[] = {
      {"COM3", 7, kConnectionRs232, "", "connect 8 1 \"307\""},
      {"COM12", 7, kConnectionRs232, "", "connect 8 1 \"107\""},  // the fourth character alone
      {"COM1", 99, kConnectionRs232, "10.0.0.5", "connect 8 1 \"199\""},
      {"COM3", 7, kConnectionEthernet, "192.168.1.20", "connect 8 0 \"192.168.1.20\""},
      {"COM3", 7, kConnectionEthernet, "", "connect 8 0 \"\""},
      {"COM3", 7, 2, "10.0.0.5", "connect 8 1 \"307\""},  // anything but Ethernet is the serial port
  };
  // Each case gets a fresh recorder, so its calls hold only that case's three calls; 0 from
  // connectMedesaScale means the opening succeeded.
  for (const ConnectionCase& c : cases) {
    SUConfig config{};
    setDefaultConfig(config);
    std::strcpy(config.port, c.port);
    config.scaleNumber = c.scaleNumber;
    config.connectionType = c.connectionType;
    std::strcpy(config.ipAddress, c.ipAddress);
    dob::com::ComPtr<IEpelScale> scale;
    ASSERT_EQ(dob::com::createObject<RecordingScale>(scale.put()), S_OK);
    // createObject built exactly a RecordingScale, so casting back is valid; it reaches the
    // recorded calls, which IEpelScale does not expose.
    auto& recorder = static_cast<RecordingScale&>(*scale);
    EXPECT_EQ(connectMedesaScale(*scale, config), 0);
    EXPECT_EQ(recorder.calls, (Texts{"prepare", "setup 10", c.call})) << c.port;
  }
}

TEST(MedesaConnection, AFullAddressFieldIsReadWithinItsSixteenBytes) {
  SUConfig config{};
  setDefaultConfig(config);
  config.connectionType = kConnectionEthernet;
  // All 16 bytes are '1' with no terminating zero, so connectionText must stop at the field's size
  // and yield sixteen ones rather than reading on.
  std::memset(config.ipAddress, '1', sizeof config.ipAddress);  // no terminating zero
  EXPECT_EQ(connectionText(config), std::string(16, '1'));
}

// Raw currency values are ten-thousandths; dividing by 100 and truncating toward zero gives
// hundredths: 123450 gives 1234, -123450 gives -1234 (not -1235). 4e12 raw is 4e10 hundredths,
// past INT32_MAX, so the field holds 2147483647.
TEST(MedesaRecords, PricesInHundredthsTruncatedTowardZero) {
  const std::pair<int64_t, int32_t> cases[] = {
      {123450, 1234},      // 12.345
      {-123450, -1234},    // -12.345
      {99999900, 999999},  // 9999.99
      {99, 0},             // 0.0099
      {0, 0},
      {int64_t{400000000} * 10000, 2147483647},  // beyond 32 bits
  };
  for (const auto& [raw, field] : cases) EXPECT_EQ(priceField(CUfCurrency::FromRaw(raw)), field) << raw;
}

// The model name must match exactly, case included; a lower-case name or another device gives 0,
// the code whose records sendGoods sends without a name.
TEST(MedesaRecords, ModelCodes) {
  EXPECT_EQ(medesaModelCode("devbase_Medesa_Proxima"), 9);
  EXPECT_EQ(medesaModelCode("devbase_Medesa_EcoLabel"), 8);
  EXPECT_EQ(medesaModelCode("devbase_medesa_ecolabel"), 0);
  EXPECT_EQ(medesaModelCode("devbase_DSP585"), 0);
}

// Each known answer has its own text, and every other number, negatives included, gets the generic
// one; all carry the number in brackets. Counting answers 1 to 7000 whose text does not start with
// the generic prefix finds 21 known ones.
TEST(MedesaAnswers, EachAnswerHasItsTextAndNumber) {
  EXPECT_EQ(componentMessage(5), "Nieznany b\xb3\xb9" "d [EpelOCX, b\xb3\xb9" "d nr 5]");
  EXPECT_EQ(componentMessage(7),
            "Port komunikacji otwiera si\xea poprawnie, ale waga nie odpowiada [EpelOCX, b\xb3\xb9" "d nr 7]");
  EXPECT_EQ(componentMessage(1004), "OCX nie jst skonfigurowany [EpelOCX, b\xb3\xb9" "d nr 1004]");
  EXPECT_EQ(componentMessage(6000),
            "Nieskuteczne po\xb3\xb9" "czenie ze zdalnym serwerem [EpelOCX, b\xb3\xb9" "d nr 6000]");
  EXPECT_EQ(componentMessage(-3), "Nieznany b\xb3\xb9" "d [EpelOCX, b\xb3\xb9" "d nr -3]");
  int known = 0;
  for (int32_t answer = 1; answer <= 7000; ++answer) {
    if (componentMessage(answer).rfind("Nieznany b\xb3\xb9" "d [", 0) != 0) ++known;
  }
  EXPECT_EQ(known, 21);
}

// Each test gets a fresh recorder held as IEpelScale, the interface the operations see;
// InProcessRun attaches devbase, which supplies the goods and takes the messages and
// confirmations.
class MedesaOperationTest : public tests::InProcessRun {
protected:
  void SetUp() override { ASSERT_EQ(dob::com::createObject<RecordingScale>(m_scale.put()), S_OK); }
  RecordingScale& recorder() { return static_cast<RecordingScale&>(*m_scale); }

  dob::com::ComPtr<IEpelScale> m_scale;
};

// The goods go in the iterator's order by PLU code, whatever their order in the data file.
TEST_F(MedesaOperationTest, GoodsGoInOrderOfPluCodeOneRecordEach) {
  // The data file gives PLU codes 20, 30, 10, 30, so the order sent cannot simply follow the file.
  ASSERT_TRUE(attach(kSend,
                     goodsXml(1, 20, "\xafurek", "<Ce>6.49</Ce>") + goodsXml(2, 30, "bob", "<Ce>12.34</Ce><Wa>1</Wa>") +
                         goodsXml(3, 10, "x-y", "<Ce>0.01</Ce>") + goodsXml(4, 30, "twice", "<Ce>1</Ce>"),
                     kModelEcoLabel));
  // The duplicate PLU 30 is skipped without making sendGoods return an error.
  EXPECT_EQ(sendGoods(*m_scale, kModelCodeEcoLabel), 0);
  // Of two records with one PLU code the first is sent; the other stays unconfirmed.
  EXPECT_EQ(sorted(recorder().calls), (Texts{"plu 10", "plu 20", "plu 30"}));
  // inPluOrder demands strictly falling codes, so the expected order is 30, 20, 10.
  EXPECT_TRUE(inPluOrder(recorder().sentPlus())) << ::testing::PrintToString(recorder().sentPlus());
  const SentRecord& bob = recorder().sent(30);
  EXPECT_EQ(bob.fields.pluAgain, 30);
  EXPECT_EQ(bob.fields.price, 1234);
  EXPECT_EQ(bob.fields.weighed, 1);
  EXPECT_EQ(bob.name, "\x43\x8b\x43");
  EXPECT_EQ(recorder().sent(20).name, "\x91URE\x4b");  // Żurek
  EXPECT_EQ(recorder().sent(20).fields.weighed, 0);
  EXPECT_EQ(recorder().sent(10).name, "\x58\x2d\x59");
  // Every reserved field of every record must go as zero.
  for (const SentRecord& sent : recorder().records) {
    const EpelPluRecord& f = sent.fields;
    EXPECT_EQ(f.reserved2 | f.reserved3 | f.reserved5 | f.reserved7 | f.reserved8 | f.reserved10 | f.reserved11 |
                  f.reserved12,
              0);
  }
  // Ids 1 to 3 are confirmed and Id 4, the second PLU 30, is not, and no message is written about
  // it.
  detach();
  EXPECT_EQ(sorted(elementTexts(results(), "Id")), (Texts{"1", "2", "3"}));
  EXPECT_TRUE(messages().empty());
}

// adjacent_find with less_equal finds any neighbours that do not strictly fall, so equal codes
// (30, 30) fail as rising ones do; empty and single lists pass.
TEST(MedesaPluOrder, FallingAllTheWayEachCodeOnce) {
  EXPECT_TRUE(inPluOrder({}));
  EXPECT_TRUE(inPluOrder({5}));
  EXPECT_TRUE(inPluOrder({9999, 2, 1}));
  EXPECT_TRUE(inPluOrder({30, 20, 10}));
  EXPECT_FALSE(inPluOrder({1, 2, 9999}));  // rising is not the order the goods go in
  EXPECT_FALSE(inPluOrder({20, 30, 10}));
  EXPECT_FALSE(inPluOrder({10, 30, 20}));
  EXPECT_FALSE(inPluOrder({30, 30, 10}));
}

// One attach serves two sendings of the same goods: as a Proxima, then with model code 0, whose
// record carries no name at all. The negative price goes through as -1234.
TEST_F(MedesaOperationTest, ProximaNamesAreCapitalsAndAnotherModelSendsNone) {
  ASSERT_TRUE(attach(kSend, goodsXml(1, 5, "\xbf\xf3\xb3w", "<Ce>-12.34</Ce>"), kModelProxima));
  sendGoods(*m_scale, kModelCodeProxima);
  sendGoods(*m_scale, 0);
  ASSERT_EQ(recorder().records.size(), 2u);
  EXPECT_EQ(recorder().records[0].name, "\xbf\xb6\xba\x57");
  EXPECT_EQ(recorder().records[0].fields.price, -1234);
  EXPECT_FALSE(recorder().records[1].named);
}

// A goods with no Ce element goes with price 0 rather than being refused.
TEST_F(MedesaOperationTest, AnAbsentPriceIsSentAsZero) {
  ASSERT_TRUE(attach(kSend, goodsXml(1, 5, "Tara"), kModelEcoLabel));
  sendGoods(*m_scale, kModelCodeEcoLabel);
  EXPECT_EQ(recorder().records.at(0).fields.price, 0);
}

// An answers entry makes "plu 20" return 1002 as its value result with S_OK: the scale refuses the
// record, but the call itself succeeds.
TEST_F(MedesaOperationTest, ARefusedRecordIsReportedAndTheOthersStillGo) {
  recorder().answers["plu 20"] = 1002;
  ASSERT_TRUE(attach(kSend, goodsXml(1, 10, "A") + goodsXml(2, 20, "B") + goodsXml(3, 30, "C"), kModelEcoLabel));
  // A refusal makes sendGoods return -1, yet PLU 30 is still sent.
  EXPECT_EQ(sendGoods(*m_scale, kModelCodeEcoLabel), -1);
  EXPECT_EQ(sorted(recorder().calls), (Texts{"plu 10", "plu 20", "plu 30"}));
  detach();
  EXPECT_EQ(sorted(elementTexts(results(), "Id")), (Texts{"1", "3"}));
  EXPECT_EQ(messages(), Texts{"Towar o kodzie PLU=20 nie zosta\xb3 wys\xb3" "any: Usi\xb3owano przes\xb3"
                              "a\xe6 dane poza zakresem [EpelOCX, b\xb3\xb9" "d nr 1002]"});
  // The report's Towar element holds Id 2, the refused goods, and the status becomes E.
  EXPECT_EQ(elementTexts(report(), "Towar"), Texts{"2"});  // the message names the goods
  EXPECT_EQ(statusType(), "E");
}

// A goods whose record would not carry it as given is not sent: a warning names the goods and the field, and the
// goods after it go on. A name with a sign the Eco LABEL cannot show is sent with '?' in its place: the goods is
// confirmed and a warning names it, the sign and the '?'. The Eco LABEL shows capitals, digits, Polish letters and
// some signs ('?' among them); the Proxima takes every character.
TEST_F(MedesaOperationTest, AGoodsTheRecordWouldNotCarryIsRefusedNamingTheField) {
  using dob::plugin::Landing;
  using dob::plugin::NameChange;
  // The defaults describe a goods sent and confirmed with no message, so a case naming only what,
  // goods, name and model expects silence.
  struct Case {
    const char* what;
    std::string goods;  // the elements after the name, PLU 5
    const char* name;
    int32_t modelCode;
    const char* refused = nullptr;  // the field, or null when the goods is sent
    std::optional<NameChange> warned = std::nullopt;
    std::string priceCut = "";  // the warning about a part of a hundredth cut off
  };
  // Builds the expected warning for PLU 5 from the price as given and as held.
  const auto priceCut = [](const char* given, const char* held) {
    return dob::text::format("Towar o kodzie PLU=5 zosta\xb3 wys\xb3" "any z cen\xb9 %s jako %s: waga przyjmuje ceny "
                             "w pe\xb3nych groszach.",
                             given, held);
  };
  // Truncation toward zero: -0.001 is held as 0.00, -1.2399 as -1.23. The name positions in
  // NameChange count from 1: in "Ser ~" the tilde is fifth. "&amp;" is the XML form of '&'.
  const Case cases[] = {
      {"a price in hundredths", "<Ce>12.34</Ce>", "A", kModelCodeEcoLabel},
      {"a part of a hundredth", "<Ce>12.345</Ce>", "A", kModelCodeEcoLabel, nullptr, std::nullopt,
       priceCut("12.345", "12.34")},
      {"a negative part of a hundredth", "<Ce>-0.001</Ce>", "A", kModelCodeProxima, nullptr, std::nullopt,
       priceCut("-0.001", "0.00")},
      {"a negative price with a part", "<Ce>-1.2399</Ce>", "A", kModelCodeProxima, nullptr, std::nullopt,
       priceCut("-1.2399", "-1.23")},
      {"every sign the Eco LABEL shows", "<Ce>1</Ce>", " 09\"$%&amp;'()*+,-./:;@[\\]^_`|AZaz\xa5\xbf", kModelCodeEcoLabel},
      {"a question mark on an Eco LABEL", "<Ce>1</Ce>", "Ser?", kModelCodeEcoLabel},
      {"a tilde on an Eco LABEL", "<Ce>1</Ce>", "Ser ~", kModelCodeEcoLabel, nullptr,
       NameChange{5, '~', Landing::as('?')}},
      {"an accented letter on an Eco LABEL", "<Ce>1</Ce>", "Caf\xe9", kModelCodeEcoLabel, nullptr,
       NameChange{4, 0xe9, Landing::as('?')}},
      {"a tilde on a Proxima", "<Ce>1</Ce>", "Ser ~", kModelCodeProxima},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder is shared by all cases, so its calls are cleared for each one.
    recorder().calls.clear();
    // A second goods, PLU 6, follows each case to show that sending goes on past PLU 5.
    ASSERT_TRUE(attach(kSend, goodsXml(1, 5, c.name, c.goods) + goodsXml(2, 6, "B", "<Ce>1</Ce>"),
                       c.modelCode == kModelCodeEcoLabel ? kModelEcoLabel : kModelProxima));
    // Warnings leave sendGoods returning 0; they show only in the report, whose status becomes W.
    EXPECT_EQ(sendGoods(*m_scale, c.modelCode), 0);
    detach();
    if (c.refused == nullptr) {
      EXPECT_EQ(sorted(recorder().calls), (Texts{"plu 5", "plu 6"}));
      EXPECT_EQ(sorted(elementTexts(results(), "Id")), (Texts{"1", "2"}));
      Texts expected;
      if (!c.priceCut.empty()) expected.push_back(c.priceCut);
      if (c.warned) expected.push_back(dob::plugin::changedNameText(5, *c.warned));
      EXPECT_EQ(messages(), expected);
      if (!expected.empty()) {
        EXPECT_EQ(statusType(), "W");
      }
      continue;
    }
    EXPECT_EQ(recorder().calls, Texts{"plu 6"});
    EXPECT_EQ(elementTexts(results(), "Id"), Texts{"2"});
    EXPECT_EQ(messages(), Texts{dob::plugin::refusedGoodsText(5, c.refused, dob::plugin::FieldFault::tooWide)});
    EXPECT_EQ(elementTexts(report(), "Towar"), Texts{"1"});
    EXPECT_EQ(statusType(), "W");
  }
}

// A failures entry makes "plu 20" return a failing HRESULT instead of a value; unlike a refusal,
// this ends the sending at once.
TEST_F(MedesaOperationTest, ACallTheComponentDoesNotCarryOutEndsTheSending) {
  recorder().failures["plu 20"] = RPC_E_DISCONNECTED;
  ASSERT_TRUE(attach(kSend, goodsXml(1, 10, "A") + goodsXml(2, 20, "B") + goodsXml(3, 30, "C"), kModelEcoLabel));
  EXPECT_EQ(sendGoods(*m_scale, kModelCodeEcoLabel), -1);
  // The sending stops at PLU 20, in the middle of the order: the goods sent before it are confirmed.
  ASSERT_EQ(recorder().calls.size(), 2u);
  EXPECT_EQ(recorder().calls.back(), "plu 20");
  // The test accepts either neighbour as the one sent first, so it does not depend on the
  // direction of the order.
  const int32_t before = recorder().sentPlus().front();
  EXPECT_TRUE(before == 10 || before == 30) << before;
  detach();
  // In this data file each Id is its PLU code divided by 10 (10 gives 1, 30 gives 3).
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{std::to_string(before / 10)});
  EXPECT_EQ(messages(),
            Texts{"Sk\xb3" "adnik wagi EpelDLL nie wykona\xb3 polecenia (b\xb3\xb9" "d 0x80010108)"});
}

// Two openings on one recorder. A connect answer of 5 gives -1 with the generic message for 5.
// Then setup fails with E_FAIL, the opening stops before connect, and the message shows the
// HRESULT 0x80004005.
TEST_F(MedesaOperationTest, TheOpeningReportsTheComponentsAnswerOrItsFailure) {
  ASSERT_TRUE(attach(kConnectionTest, "", kModelEcoLabel));
  SUConfig config{};
  setDefaultConfig(config);
  recorder().answers["connect"] = 5;
  EXPECT_EQ(connectMedesaScale(*m_scale, config), -1);
  recorder().answers.clear();
  recorder().failures["setup"] = E_FAIL;
  EXPECT_EQ(connectMedesaScale(*m_scale, config), -1);
  EXPECT_EQ(recorder().calls, (Texts{"prepare", "setup 10", "connect 8 1 \"101\"", "prepare", "setup 10"}));
  detach();
  EXPECT_EQ(messages(), (Texts{"Nieznany b\xb3\xb9" "d [EpelOCX, b\xb3\xb9" "d nr 5]",
                               "Sk\xb3" "adnik wagi EpelDLL nie wykona\xb3 polecenia (b\xb3\xb9" "d 0x80004005)"}));
}

// Creating the component through the registry: a component that is not installed is reported as missing, not as
// a lack of memory.
class MedesaCreationTest : public tests::InProcessRun {};

// An unregistered component makes create return 22 and leaves no scale. release must still give
// back the thread's COM apartment: a multithreaded CoInitializeEx returning S_OK, not S_FALSE,
// shows the thread was no longer initialised.
TEST_F(MedesaCreationTest, AComponentThatIsNotRegisteredIsReportedAsMissing) {
  ASSERT_TRUE(attach(kConnectionTest, "", kModelEcoLabel));
  EpelComponent component;
  EXPECT_EQ(component.create(), 22);
  EXPECT_EQ(component.scale(), nullptr);
  component.release();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // the thread's apartment was given back
  CoUninitialize();
  detach();
  EXPECT_EQ(messages(), Texts{"Nie znaleziono biblioteki DLL EpelDLL"});
}

TEST_F(MedesaCreationTest, TheComponentIsNeverAskedForOnAnotherComputer) {
  std::vector<DWORD> asked;
  // The hook records the context of each activation of CLSID_EpelDLL and answers as for an
  // unregistered class, so create returns 22 here too.
  dob::com::setLocalServerActivator([&asked](REFCLSID clsid, DWORD context, REFIID, void**) {
    if (IsEqualCLSID(clsid, CLSID_EpelDLL)) asked.push_back(context);
    return REGDB_E_CLASSNOTREG;
  });
  ASSERT_TRUE(attach(kConnectionTest, "", kModelEcoLabel));
  EpelComponent component;
  EXPECT_EQ(component.create(), 22);
  // The hook is reset before the assertions, so a failing ASSERT cannot leave it in place for
  // later tests.
  dob::com::setLocalServerActivator({});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0] & CLSCTX_LOCAL_SERVER, 0u);
  EXPECT_EQ(asked[0] & CLSCTX_REMOTE_SERVER, 0u);
}

TEST_F(MedesaCreationTest, AComponentThatDoesNotStartIsReportedSo) {
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_EPELDLL_PATH, true), S_OK);
  m_data.root().write("data/medesa-script.txt", "start fail\n");
  ASSERT_TRUE(attach(kConnectionTest, "", kModelEcoLabel));
  EpelComponent component;
  EXPECT_EQ(component.create(), -1);
  EXPECT_EQ(component.scale(), nullptr);
  EXPECT_EQ(component.create(), 0);  // the script failed one start
  EXPECT_NE(component.scale(), nullptr);
  component.close();
  detach();
  EXPECT_EQ(messages(), Texts{"Nie mo\xbfna uruchomi\xe6 sk\xb3" "adnika wagi EpelDLL (b\xb3\xb9" "d 0x80004005)"});
}

}  // namespace
}  // namespace plugmedesa
