// Reading the host's goods and checking them against the goods rules, on gMock doubles of the host's goods
// export, price export and department/group interface.
#include "registerserver/core/goods/goodsproducer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interfaces/mocks/DobUFCenaExport.h"
#include "interfaces/mocks/DobUFDzialGrupa.h"
#include "interfaces/mocks/DobUFPLUExport.h"
#include "interfaces/mocks/DobUFPLUExport3.h"
#include "platform/com/bstr.h"
#include "platform/com/comerror.h"
#include "registerserver/core/goods/tests/testrules.h"
#include "registerserver/core/tests/testsupport.h"

using namespace unicoretest;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;

namespace {

// Builds a gMock action for a BSTR getter: every call makes a fresh BSTR from the given code page
// 1250 text, hands it to the caller through the out pointer and reports S_OK, so each read gets
// its own string.
auto text(const std::string& value) {
  return Invoke([value](BSTR* out) {
    *out = dob::com::bstrFromCp1250(value);
    return S_OK;
  });
}

// Fixture for the goods tests: a host double with one acceptable record, price and group doubles,
// adjustable rules and configuration, and recorders for status and progress calls, which the tests
// read back as text.
class Producer : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any producer is built.
  static void SetUpTestSuite() { linkConfigurationLibrary(); }

  // Defaults for a record the base rules accept. Each test overrides only the answers it is about.
  // In gMock a later ON_CALL on the same call wins, so overrides made after construction take
  // effect.
  Producer() {
    goods("12", "Chleb");
    // The record id 7 reappears in every expected status message after the message code.
    ON_CALL(host, get_Id(_)).WillByDefault(DoAll(SetArgPointee<0>(7), Return(S_OK)));
    ON_CALL(host, get_Typ(_)).WillByDefault(DoAll(SetArgPointee<0>(1), Return(S_OK)));
    ON_CALL(host, get_Kod(_)).WillByDefault(text("S1"));
    ON_CALL(host, get_KodPask(_)).WillByDefault(text(""));
    ON_CALL(host, get_KodOpak(_)).WillByDefault(text(""));
    ON_CALL(host, get_KodOpakowaniaWgIdentyfikatora(_, _)).WillByDefault(Invoke([](int32_t, BSTR* out) {
      *out = dob::com::bstrFromCp1250("");
      return S_OK;
    }));
    ON_CALL(host, get_JM(_)).WillByDefault(text("szt"));
    ON_CALL(host, get_LiczbaKodowKresk(_)).WillByDefault(DoAll(SetArgPointee<0>(0), Return(S_OK)));
    // Every price position loads by default; a test that wants a position the host cannot load
    // replaces this answer.
    ON_CALL(prices, Wczytaj(_, _)).WillByDefault(DoAll(SetArgPointee<1>(VARIANT_TRUE), Return(S_OK)));
    // CY counts ten-thousandths, so 25000 is a price of 2.50. The price tests trace this value
    // against their limits.
    ON_CALL(prices, get_Brutto(_)).WillByDefault(DoAll(SetArgPointee<0>(CY{25000}), Return(S_OK)));
  }

  // Replaces the PLU code and name defaults together, since most rule tests need a particular pair
  // of them.
  void goods(const std::string& plu, const std::string& name) {
    ON_CALL(host, get_KodPLU(_)).WillByDefault(text(plu));
    ON_CALL(host, get_Nazwa(_)).WillByDefault(text(name));
  }

  // Returns a producer already joined to the exports. A null argument means the fixture's own host
  // double; a test passes another export to try an older interface.
  std::unique_ptr<CPipelineProducer> attach(DobUFPLUExport* exportObject = nullptr) {
    // The last argument counts how often the producer calls back to flush. The rejection test
    // expects exactly one call after one refused record.
    auto producer = std::make_unique<CPipelineProducer>(
        0x101, dob::unicore::OperationContext{status, progress, nullptr, config}, rules, [this] { ++flushes; });
    // The price and group doubles are joined here once and shared by every record read through
    // this producer.
    producer->PodlaczEksport(exportObject != nullptr ? exportObject : &host, &prices, &groups);
    return producer;
  }

  // Keeps only the recorded description calls, in the order they were made, so tests can compare
  // whole messages or their ends.
  std::vector<std::string> messages() const { return status.callsStartingWith({"Opis("}); }

  // NiceMock lets calls without any expectation pass silently and return default values, so each
  // test only states the reads it cares about.
  NiceMock<dob::mocks::MockDobUFPLUExport3> host;
  NiceMock<dob::mocks::MockDobUFCenaExport> prices;
  NiceMock<dob::mocks::MockDobUFDzialGrupa> groups;
  // Tests change rules and config after attach as well. The later reads in the same test show the
  // producer seeing those changes on its next CzytajISprawdz.
  TestRules rules;
  TestConfig config;
  RecordingStatus status;
  RecordingProgress progress;
  // Incremented by the flush callback given in attach.
  int flushes = 0;
};

// With the defaults only, the record is accepted with no message, and only the fields the rules
// name are copied into the record.
TEST_F(Producer, AnAcceptableRecordIsReadWithTheFieldsOfItsKind) {
  auto producer = attach();
  EXPECT_TRUE(producer->CzytajISprawdz());
  const CTowarUni& towar = producer->Towar();
  EXPECT_EQ(towar.m_id, 7);
  EXPECT_EQ(towar.m_kodPLU, "12");
  EXPECT_EQ(towar.m_nazwa, "Chleb");
  EXPECT_EQ(towar.m_symbol, "");  // not a field of the operation
  // The record's field mask equals the rules' field mask unchanged, which is why the symbol stays
  // empty although the host has one.
  EXPECT_EQ(towar.m_pola, static_cast<uint32_t>(rules.pola));
  EXPECT_EQ(towar.Identyfikacja(), 1);
  EXPECT_TRUE(messages().empty());
}

// PLU 0 lies below the range 1–100 and the name holds the forbidden '#'. Both checks run, so both
// messages come before the rejection: checking does not stop at the first failure.
TEST_F(Producer, PluRangeAndNameRulesBothReportThenTheRejection) {
  rules.towar.Rekord().kodPLUMin = 1;
  rules.towar.Rekord().kodPLUMax = 100;
  rules.towar.Rekord().zakazaneZnaki = "#";
  goods("0", "Ch#leb");
  auto producer = attach();
  EXPECT_FALSE(producer->CzytajISprawdz());
  // CzytajISprawdz only reports the failed rules. The rejection message itself is added by this
  // separate call.
  producer->ZglosOdrzucenie();
  EXPECT_EQ(messages(),
            (std::vector<std::string>{
                "Opis(Towar (symbol 'S1', kod PLU '0', nazwa 'Ch#leb') ma kod PLU spoza dopuszczalnego zakresu "
                "(zakres warto\x9c" "ci: 1 - 100),0x40000066,1,7,1)",
                "Opis(Towar (symbol 'S1', kod PLU '0', nazwa 'Ch#leb') ma w nazwie na pozycji 3 niedozwolony znak "
                "'#',0x40000072,1,7,4)",
                "Opis(Towar (symbol 'S1', kod PLU '0', nazwa 'Ch#leb') odrzucono,0x100000BE,1,7,0)"}));
  // Besides the description calls, the refused record leaves one Niepowodzenie call and one Typ
  // call on the status recorder.
  EXPECT_EQ(status.callsStartingWith({"Niepowodzenie", "Typ"}),
            (std::vector<std::string>{"Niepowodzenie(1)", "Typ(2)"}));
  // A refused record still advances the progress total once and triggers one flush.
  EXPECT_EQ(progress.rosnijTotal(), 1);
  EXPECT_EQ(flushes, 1);
}

// Where the model sets no highest PLU code, a code below the lowest is refused with the lowest named.
TEST_F(Producer, APluCodeBelowTheLowestNamesItWhereNoHighestIsSet) {
  rules.towar.Rekord().kodPLUMin = 1;
  goods("0", "Chleb");
  auto producer = attach();
  EXPECT_FALSE(producer->CzytajISprawdz());
  // Only the range message is expected: with the default maximum no other rule fails for PLU 0.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Opis(Towar (symbol 'S1', kod PLU '0', nazwa 'Chleb') ma kod PLU spoza dopuszczalnego zakresu "
                           "(najni\xbfsza warto\x9c\xe6: 1),0x40000066,1,7,1)");
}

// A name the model's rules accept is sent even when a character reaches the device as another one: the goods is
// accepted and a warning names it, the first such character and what the device receives in its place ('?' for a
// character outside code page 1250, '_' for one the data file cannot carry). The model's own character rules still
// refuse.
TEST_F(Producer, ANameWithACharacterTheDeviceReceivesOtherwiseIsSentWithAWarning) {
  // One row per name: the forbidden characters the model sets, whether the goods is accepted, and
  // the tail of the single expected message.
  struct Row {
    const char* what;
    std::u16string name;
    const char* forbidden;  // the model's forbidden characters
    bool accepted;
    std::string expected;  // the end of the one message; empty when there is none
  };
  // Common tail of every device-character warning: message code, record id 7 and the field value.
  const std::string warned = ",0x4000008D,1,7,4)";
  const Row rows[] = {
      {"Polish letters", u"\u017Burek \u015Bl\u0105ski", "", true, ""},
      {"an accented e", u"Caf\u00E9", "", true,
       "ma w nazwie na pozycji 4 znak '\xe9', kt\xf3ry urz\xb9" "dzenie otrzyma jako '_'" + warned},
      {"Polish quotation marks", u"\u201EKr\u00F3wka\u201D", "", true,
       "ma w nazwie na pozycji 1 znak '\x84', kt\xf3ry urz\xb9" "dzenie otrzyma jako '_'" + warned},
      {"the euro sign", u"Kawa \u20AC", "", true,
       "ma w nazwie na pozycji 6 znak '\x80', kt\xf3ry urz\xb9" "dzenie otrzyma jako '_'" + warned},
      {"the degree sign", u"Piwo 12\u00B0", "", true,
       "ma w nazwie na pozycji 8 znak '\xb0', kt\xf3ry urz\xb9" "dzenie otrzyma jako '_'" + warned},
      {"outside code page 1250", u"Pi\u00F1a colada", "", true,
       "ma w nazwie na pozycji 3 znak U+00F1, kt\xf3ry urz\xb9" "dzenie otrzyma jako '?'" + warned},
      {"a surrogate pair is one character", u"Tort \U0001F382", "", true,
       "ma w nazwie na pozycji 6 znak U+1F382, kt\xf3ry urz\xb9" "dzenie otrzyma jako '?'" + warned},
      {"a control byte", u"Ser\u0001zolty", "", true,
       "ma w nazwie na pozycji 4 znak o kodzie 0x01, kt\xf3ry urz\xb9" "dzenie otrzyma jako '_'" + warned},
      {"the model's forbidden character refuses first", u"Caf\u00E9 #1", "#", false,
       "ma w nazwie na pozycji 6 niedozwolony znak '#',0x40000072,1,7,4)"},
  };
  // Rows share one fixture, so the status is cleared and the name answer replaced at the top of
  // each pass. The lambda holds the row by reference, which stays valid because the array outlives
  // the loop.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    status.clear();
    rules.towar.Rekord().zakazaneZnaki = row.forbidden;
    // The name is built from UTF-16 here, so characters outside code page 1250 reach the producer,
    // unlike the text helper.
    ON_CALL(host, get_Nazwa(_)).WillByDefault(Invoke([&row](BSTR* out) {
      *out = dob::com::Bstr::fromUtf16(row.name).detach();
      return S_OK;
    }));
    auto producer = attach();
    EXPECT_EQ(producer->CzytajISprawdz(), row.accepted);
    const auto reported = messages();
    if (row.expected.empty()) {
      EXPECT_TRUE(reported.empty());
      continue;
    }
    ASSERT_EQ(reported.size(), 1u);
    // Only the end is compared: the start names the goods, and its wording depends on the row's
    // name.
    EXPECT_TRUE(reported[0].ends_with(row.expected)) << reported[0];
    // A warning still sends the goods, and the status gets exactly one Typ(2) call. The refused
    // row, rejected by the model's own rule, makes no such call before ZglosOdrzucenie.
    const bool warnedOnly = row.accepted;
    EXPECT_EQ(status.callsStartingWith({"Typ("}), warnedOnly ? std::vector<std::string>{"Typ(2)"}
                                                             : std::vector<std::string>{});
  }
}

// The goods description of the warning names the goods as the host wrote it, and the record keeps that name: the
// data file writes it, carrying the character as '_'.
TEST_F(Producer, TheWarningDescribesTheGoodsAndTheRecordKeepsItsName) {
  // The host's name is given in code page 1250 with a byte the device's data file cannot carry.
  ON_CALL(host, get_Nazwa(_)).WillByDefault(text("Caf\xe9"));
  auto producer = attach();
  ASSERT_TRUE(producer->CzytajISprawdz());
  // The record keeps the byte as given. The replacement named in the warning is made later, when
  // the data file is written.
  EXPECT_EQ(producer->Towar().m_nazwa, "Caf\xe9");
  EXPECT_EQ(messages(), std::vector<std::string>{"Opis(Towar (symbol 'S1', kod PLU '12', nazwa 'Caf\xe9') ma w nazwie "
                                                 "na pozycji 4 znak '\xe9', kt\xf3ry urz\xb9" "dzenie otrzyma jako '_'"
                                                 ",0x4000008D,1,7,4)"});
}

// The name is only spaces, and it is reported as empty just like a missing one. An empty PLU code
// is reported as undefined.
TEST_F(Producer, EmptyPluCodeAndEmptyNameAreReported) {
  goods("", "   ");
  auto producer = attach();
  EXPECT_FALSE(producer->CzytajISprawdz());
  const auto reported = messages();
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_NE(reported[0].find("ma niezdefiniowany kod PLU,0x40000084,1,7,1)"), std::string::npos);
  // In the empty-name message the goods description leaves out the name part and keeps the symbol
  // and PLU code.
  EXPECT_EQ(reported[1], "Opis(Towar (symbol 'S1', kod PLU '') ma pust\xb9 nazw\xea,0x40000075,1,7,4)");
}

// "Chleb" is 5 characters against a limit of 4. Its letters also fall outside the allowed set
// "abc", yet only the length message is expected, so the character check is skipped once the
// length fails.
TEST_F(Producer, ANameTooLongGetsOnlyTheLengthMessage) {
  rules.towar.Rekord().dlugoscNazwy = 4;
  rules.towar.Rekord().dozwoloneZnaki = "abc";
  goods("12", "Chleb");
  auto producer = attach();
  EXPECT_FALSE(producer->CzytajISprawdz());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("ma za d\xb3ug\xb9 nazw\xea (limit znak\xf3w: 4),0x40000086,1,7,4)"), std::string::npos)
      << messages()[0];
}

// The bar code is in the rules' fields but only as an identifier, while goods are identified by
// name here, so the bar code is neither read from the host nor checked.
TEST_F(Producer, BarCodeOnlyAsIdentifierIsNeitherReadNorChecked) {
  rules.pola |= poleKodKreskowy;
  rules.towar.Rekord().kodKreskowyTylkoIdent = true;
  config.identTowaru = identNazwa;
  // Times(0) makes any read of the bar code a test failure, not just a wrong result.
  EXPECT_CALL(host, get_KodPask(_)).Times(0);
  auto producer = attach();
  EXPECT_TRUE(producer->CzytajISprawdz());
  // The bar code bit is removed from the record's field mask, so nothing downstream treats it as
  // sent.
  EXPECT_EQ(producer->Towar().m_pola & poleKodKreskowy, 0u);
}

// The same producer is used twice. The second call shows that a configuration change made after
// attach governs the next read.
TEST_F(Producer, AnEmptyBarCodeIsReportedAndFailsOnlyForGoodsIdentifiedByIt) {
  rules.pola |= poleKodKreskowy;
  auto producer = attach();
  EXPECT_TRUE(producer->CzytajISprawdz());
  EXPECT_TRUE(messages().empty());  // identified by PLU: a goods without a bar code is nothing to warn about

  status.clear();
  // Once goods are identified by bar code, the empty default bar code both reports and refuses the
  // record.
  config.identTowaru = identKodKreskowy;
  EXPECT_FALSE(producer->CzytajISprawdz());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("ma niezdefiniowany kod kreskowy,0x40000074,1,7,2)"), std::string::npos);
}

// The bar code "0A12" breaks three rules at once: four characters against a limit of 3, a leading
// zero while zeros are refused, and a letter while the code must be numeric. Each failure gets its
// own message.
TEST_F(Producer, BarCodeRulesReportEachFailure) {
  rules.pola |= poleKodKreskowy;
  rules.towar.Rekord().dlugoscKodKreskowy = 3;
  rules.towar.Rekord().kodKreskowyZera = false;
  rules.towar.Rekord().kodKreskowyNumeryczny = true;
  ON_CALL(host, get_KodPask(_)).WillByDefault(text("0A12"));
  auto producer = attach();
  EXPECT_FALSE(producer->CzytajISprawdz());
  const auto reported = messages();
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_NE(reported[0].find("kod kreskowy '0A12', nazwa 'Chleb') ma za d\xb3ugi kod kreskowy (limit znak\xf3w: 3),"
                             "0x4000006E"),
            std::string::npos)
      << reported[0];
  // Only the message code and tail are checked for the second and third failures.
  EXPECT_NE(reported[1].find(",0x40000070,1,7,2)"), std::string::npos);
  EXPECT_NE(reported[2].find(",0x40000083,1,7,2)"), std::string::npos);
}

// The packaging code 500 lies outside the packaging PLU range 1–99. Whether that counts depends
// only on how packaging is identified.
TEST_F(Producer, PackagingCodeChecksFollowThePackagingIdentification) {
  rules.pola |= poleKodOpakowania;
  rules.opakowanie.Rekord().kodPLUMin = 1;
  rules.opakowanie.Rekord().kodPLUMax = 99;
  ON_CALL(host, get_KodOpakowaniaWgIdentyfikatora(_, _)).WillByDefault(Invoke([](int32_t, BSTR* out) {
    *out = dob::com::bstrFromCp1250("500");
    return S_OK;
  }));
  // With packaging identified by name, the code is taken as is, even though it is out of range.
  config.identOpakowania = identNazwa;  // packaging identified by name: no checks
  auto producer = attach();
  EXPECT_TRUE(producer->CzytajISprawdz());
  EXPECT_EQ(producer->Towar().m_kodOpakowania, "500");

  // Switching to identification by PLU applies the packaging range on the same producer's next
  // read.
  config.identOpakowania = identKodPLU;
  EXPECT_FALSE(producer->CzytajISprawdz());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("kod opakowania '500', nazwa 'Chleb') ma za d\xb3ugi kod opakowania (zakres warto\x9c"
                               "ci: 1 - 99),0x40000077,1,7,128)"),
            std::string::npos)
      << messages()[0];
}

// The rules refuse a zero price. An open price, sent as a field, is what lets the record through.
TEST_F(Producer, ZeroPriceNeedsAnOpenPriceWhenTheRulesRefuseIt) {
  rules.pola |= poleCena | poleCenaOtwarta;
  rules.towar.Rekord().cenaZerowa = false;
  ON_CALL(prices, get_Brutto(_)).WillByDefault(DoAll(SetArgPointee<0>(CY{0}), Return(S_OK)));
  ON_CALL(host, get_CenaOtwarta(_)).WillByDefault(DoAll(SetArgPointee<0>(VARIANT_TRUE), Return(S_OK)));
  // The host answers an open price, and the open-price field is among the fields sent, so the zero
  // price is accepted.
  rules.towar.Rekord().polaPrzesylania = poleCenaOtwarta;
  auto producer = attach();
  EXPECT_TRUE(producer->CzytajISprawdz());

  // Without the open-price field among those sent, the same zero price refuses the goods.
  rules.towar.Rekord().polaPrzesylania = 0;
  EXPECT_FALSE(producer->CzytajISprawdz());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("cena 0.00) ma cen\xea zerow\xb9,0x4000007B,1,7,8)"), std::string::npos) << messages()[0];
}

// Maximum 2.00 against the fixture price 2.50 (raw 25000): the record is refused with one message,
// and the record still holds the unrounded raw price.
TEST_F(Producer, PricesAboveTheMaximumOrNegativeAreRefused) {
  rules.pola |= poleCena;
  // The maximum is built from an int64_t of 2, and the message reads 2.00, so this constructor
  // takes whole currency units.
  rules.towar.Rekord().cenaMax = CUfCurrency(int64_t{2});
  auto producer = attach();
  EXPECT_FALSE(producer->CzytajISprawdz());  // 2.50
  EXPECT_NE(messages().at(0).find("cena 2.50) ma za du\xbf\xb9 cen\xea (najwy\xbfsza warto\x9c\xe6: 2.00),0x4000006A,1,7,8)"),
            std::string::npos)
      << messages().at(0);
  // The raw value stays 25000 after the refusal, so the refused record carries the price as read.
  EXPECT_EQ(producer->Towar().Cena(0).GetRaw(), 25000);
  ASSERT_EQ(messages().size(), 1u);

  // A negative price keeps the code of a price out of range; the message after it names what is wrong.
  ON_CALL(prices, get_Brutto(_)).WillByDefault(DoAll(SetArgPointee<0>(CY{-15000}), Return(S_OK)));
  // Raw −15000 is −1.50. Two messages follow the first one: a range message giving 0.00 as the
  // lower bound, and a separate negative-price message.
  EXPECT_FALSE(producer->CzytajISprawdz());
  ASSERT_EQ(messages().size(), 3u);
  EXPECT_NE(messages()[1].find("cena -1.50) ma za du\xbf\xb9 cen\xea (zakres warto\x9c" "ci: 0.00 - 2.00),0x4000006A,1,7,8)"),
            std::string::npos)
      << messages()[1];
  EXPECT_NE(messages()[2].find("cena -1.50) ma cen\xea ujemn\xb9: urz\xb9" "dzenie przyjmuje tylko ceny od zera wzwy\xbf,"
                               "0x4000008E,1,7,8)"),
            std::string::npos)
      << messages()[2];
}

// The data file carries hundredths: a price with a part of a hundredth is sent rounded half away from zero, and a
// warning names the goods, the price given and the one the device gets. A price in hundredths says nothing.
TEST_F(Producer, APriceWithAPartOfAHundredthIsSentRoundedWithAWarning) {
  // Rounding is checked to half away from zero in hundredths. Raw 123450 (12.345) becomes 12.35,
  // raw 123449 (12.3449) becomes 12.34, and raw 50 (0.005) becomes 0.01. Raw 123400 (12.34) is
  // already whole hundredths and says nothing.
  rules.pola |= poleCena;
  struct Case {
    int64_t raw;
    const char* warning;  // the message's end, or nothing
  };
  // The warning shows the given price with every significant decimal, such as 12.3449, next to the
  // rounded one.
  const Case cases[] = {
      {123450, "cena 12.35) ma cen\xea 12.345, kt\xf3r\xb9 urz\xb9" "dzenie otrzyma zaokr\xb9glon\xb9 do 12.35,"
               "0x40000090,1,7,8)"},
      {123449, "cena 12.34) ma cen\xea 12.3449, kt\xf3r\xb9 urz\xb9" "dzenie otrzyma zaokr\xb9glon\xb9 do 12.34,"
               "0x40000090,1,7,8)"},
      {50, "cena 0.01) ma cen\xea 0.005, kt\xf3r\xb9 urz\xb9" "dzenie otrzyma zaokr\xb9glon\xb9 do 0.01,0x40000090,1,7,8)"},
      {123400, nullptr},
  };
  // Each case builds its own producer after replacing the price answer and clearing the status.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    status.clear();
    ON_CALL(prices, get_Brutto(_)).WillByDefault(DoAll(SetArgPointee<0>(CY{c.raw}), Return(S_OK)));
    auto producer = attach();
    EXPECT_TRUE(producer->CzytajISprawdz());  // the goods is sent
    // The record keeps the exact raw price. Rounding is only what the device receives.
    EXPECT_EQ(producer->Towar().Cena(0).GetRaw(), c.raw);
    if (c.warning == nullptr) {
      EXPECT_TRUE(messages().empty());
      continue;
    }
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find(c.warning), std::string::npos) << messages()[0];
    EXPECT_EQ(status.callsStartingWith({"Typ"}), (std::vector<std::string>{"Typ(2)"}));
  }
}

// Price position 3 is mapped under a name, and the host refuses to load it. The message names the
// price by its mapped name.
TEST_F(Producer, APriceTheHostCannotLoadNamesThePricePosition) {
  rules.pola |= poleCena;
  config.mapaCena = dob::unicore::MapPositions({{3, 1, "Detaliczna", "Cena A"}}, -1);
  // WillOnce with the position number proves the producer asks the host for position 3, the mapped
  // one, exactly once.
  EXPECT_CALL(prices, Wczytaj(3, _)).WillOnce(DoAll(SetArgPointee<1>(VARIANT_FALSE), Return(S_OK)));
  auto producer = attach();
  EXPECT_FALSE(producer->CzytajISprawdz());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0],
            "Opis(Towar (kod PLU '12', nazwa 'Chleb') nie mo\xbf" "e mie\xe6 nadanej ceny o nazwie 'Detaliczna', "
            "poniewa\xbf cena ta nie jest uwzgl\xea" "dniona w mapowaniu,0x40000069,1,7,8)");
}

// With no default unit (−1), the host's "szt" resolves to position 2.
TEST_F(Producer, UnitsAreLookedUpByNameWithTheDefaultAsFallback) {
  rules.pola |= poleJM;
  rules.mapaJM = dob::unicore::MapPositions({{0, 1, "kg", "KG"}, {2, 3, "szt.", "SZT"}}, -1);
  auto producer = attach();
  EXPECT_TRUE(producer->CzytajISprawdz());
  EXPECT_EQ(producer->Towar().m_jm, 2);

  // "litr" matches no entry and there is no default, so the goods is refused and reported.
  ON_CALL(host, get_JM(_)).WillByDefault(text("litr"));
  EXPECT_FALSE(producer->CzytajISprawdz());
  EXPECT_EQ(messages().at(0),
            "Opis(Towar ma jednostk\xea miary 'litr' w programie, kt\xf3ra nie jest mapowana,0x40000087,1,7,64)");
  EXPECT_EQ(status.callsStartingWith({"Typ"}), (std::vector<std::string>{"Typ(2)"}));

  // With a default position 0, the unmatched unit falls back to it instead of refusing.
  rules.mapaJM = dob::unicore::MapPositions({{0, 1, "kg", "KG"}}, 0);
  EXPECT_TRUE(producer->CzytajISprawdz());
  EXPECT_EQ(producer->Towar().m_jm, 0);
}

// VAT 5 falls outside the VAT map. The record fails without any description message, unlike the
// other field failures.
TEST_F(Producer, VatOutsideTheVatMapFailsWithoutAMessage) {
  rules.pola |= poleVAT;
  ON_CALL(host, get_VAT(_)).WillByDefault(DoAll(SetArgPointee<0>(5), Return(S_OK)));
  auto producer = attach();
  EXPECT_FALSE(producer->CzytajISprawdz());
  EXPECT_TRUE(messages().empty());
}

// With zero groups at the host, the group map's default position 4 is used. With two groups, the
// producer moves to the first one and takes its id 9.
TEST_F(Producer, GroupComesFromTheHostOrTheDefaultPosition) {
  rules.pola |= poleGrupa;
  ON_CALL(groups, get_Ilosc(_)).WillByDefault(DoAll(SetArgPointee<0>(0), Return(S_OK)));
  rules.mapaGrupa = dob::unicore::MapPositions({{4, 1, "G", "g"}}, 4);
  auto producer = attach();
  EXPECT_TRUE(producer->CzytajISprawdz());
  EXPECT_EQ(producer->Towar().m_grupa, 4);

  // WillOnce on Pierwszy and get_Id fails the test if the group list is walked more than this.
  ON_CALL(groups, get_Ilosc(_)).WillByDefault(DoAll(SetArgPointee<0>(2), Return(S_OK)));
  EXPECT_CALL(groups, Pierwszy()).WillOnce(Return(S_OK));
  EXPECT_CALL(groups, get_Id(_)).WillOnce(DoAll(SetArgPointee<0>(9), Return(S_OK)));
  EXPECT_TRUE(producer->CzytajISprawdz());
  EXPECT_EQ(producer->Towar().m_grupa, 9);
}

// No groups and no default position (−1): the record is still accepted, with group −1, and the
// empty list is never moved through or read.
TEST_F(Producer, EmptyGroupListWithoutADefaultIsNeverReadPastItsEnd) {
  rules.pola |= poleGrupa;
  ON_CALL(groups, get_Ilosc(_)).WillByDefault(DoAll(SetArgPointee<0>(0), Return(S_OK)));
  rules.mapaGrupa = dob::unicore::MapPositions({{4, 1, "G", "g"}}, -1);
  EXPECT_CALL(groups, Pierwszy()).Times(0);
  EXPECT_CALL(groups, get_Id(_)).Times(0);
  auto producer = attach();
  EXPECT_TRUE(producer->CzytajISprawdz());
  EXPECT_EQ(producer->Towar().m_grupa, -1);
}

// The two answers mean "absent" in different ways: S_FALSE for shelf life and E_FAIL for the date.
// Neither raises a COM error; shelf life becomes −1 and the date invalid.
TEST_F(Producer, ShelfLifeAndExpiryDateMissingAtTheHost) {
  rules.pola |= poleOkresWaznosci | poleDataWaznosci;
  ON_CALL(host, get_OkresWaznosci(_)).WillByDefault(Return(S_FALSE));
  ON_CALL(host, get_DataWaznosci(_)).WillByDefault(Return(E_FAIL));
  auto producer = attach();
  EXPECT_TRUE(producer->CzytajISprawdz());
  EXPECT_EQ(producer->Towar().m_okresWaznosci, -1);
  EXPECT_FALSE(producer->Towar().m_dataWaznosci.valid);
}

// A host that answers the zero date has none: the record carries no expiry date.
TEST_F(Producer, TheZeroExpiryDateIsNoDate) {
  // DATE 0.0 gives no expiry date, while 46000.0 gives a valid one. This loop checks both on fresh
  // producers.
  rules.pola |= poleDataWaznosci;
  for (const DATE date : {0.0, 46000.0}) {
    ON_CALL(host, get_DataWaznosci(_)).WillByDefault(DoAll(SetArgPointee<0>(date), Return(S_OK)));
    auto producer = attach();
    EXPECT_TRUE(producer->CzytajISprawdz());
    EXPECT_EQ(producer->Towar().m_dataWaznosci.valid, date != 0.0) << date;
  }
}

// Two additional bar codes plus own fields read through the other-fields map. The entry mapped to
// −1 is never asked of the host.
TEST_F(Producer, AdditionalBarCodesAndOwnFields) {
  rules.pola |= poleDodatkoweKody | polePolaWlasne;
  // Position 1 reads host field 11. Position 2 maps to −1 and gets no host read.
  config.mapaInne = dob::unicore::MapPositions({{1, 11}, {2, -1}});
  ON_CALL(host, get_Inne(11, _)).WillByDefault(Invoke([](int32_t, BSTR* out) {
    *out = dob::com::bstrFromCp1250("w\xb3");
    return S_OK;
  }));
  // The host claims 2 additional codes. The walk below yields positions 0 to 3, and reports the
  // last only at position 3.
  ON_CALL(host, get_LiczbaKodowKresk(_)).WillByDefault(DoAll(SetArgPointee<0>(2), Return(S_OK)));
  int position = 0;
  // The position counter is shared by the four lambdas, modelling the host's cursor over its
  // additional codes.
  ON_CALL(host, PierwszyKodKresk()).WillByDefault(Invoke([&] { position = 0; return S_OK; }));
  ON_CALL(host, NastepnyKodKresk()).WillByDefault(Invoke([&] { ++position; return S_OK; }));
  ON_CALL(host, get_CzyOstatniKodKresk(_)).WillByDefault(Invoke([&](VARIANT_BOOL* last) {
    *last = position >= 3 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }));
  // Position 1 answers an empty code. The record ends with codes "590" and "592" only, so empty
  // codes are skipped and the count stays 2.
  ON_CALL(host, get_DodatkowyKodKresk(_)).WillByDefault(Invoke([&](BSTR* out) {
    *out = dob::com::bstrFromCp1250(position == 1 ? "" : "59" + std::to_string(position));
    return S_OK;
  }));
  auto producer = attach();
  EXPECT_TRUE(producer->CzytajISprawdz());
  CTowarUni& towar = producer->Towar();
  EXPECT_EQ(towar.PoleWlasne(0), "w\xb3");
  EXPECT_EQ(towar.LiczbaKodowKreskowych(), 2u);
  // PobierzKodKreskowy returns the kept codes one per call, in the host's order.
  EXPECT_EQ(towar.PobierzKodKreskowy(), "590");
  EXPECT_EQ(towar.PobierzKodKreskowy(), "592");
}

// The bounds a device's fixed-width fields set: a shelf life above its bound, an own field whose number lies
// outside 0 and its bound, each refuse the goods with a message naming the field; no bound, no check.
TEST_F(Producer, ShelfLifeAndOwnFieldsWithinTheirBounds) {
  // Own fields come from host fields 10 and 12, under display names. The fixed bounds are set per
  // row through the rules.
  rules.pola |= poleOkresWaznosci | polePolaWlasne;
  // Default −1: no fallback position for the other-fields map.
  config.mapaInne =
      dob::unicore::MapPositions({{0, 10, "Format etykiety (1-20)", ""}, {2, 12, "Numer tary (1-20)", ""}}, -1);
  struct Row {
    int16_t shelfLife;
    std::string label;
    std::string tare;
    LONG shelfLifeMax;
    LONG ownMax;
    std::string message;  // empty: accepted
  };
  const std::string goodsText = "Opis(Towar (symbol 'S1', kod PLU '12', nazwa 'Chleb') ";
  // Rows in order: at the bounds (accepted); shelf life over its bound; both bounds 0, so nothing
  // is checked; label 123 over 99; tare 100 over 99; label below 0; and nothing given at all.
  const Row rows[] = {
      {9999, "99", "0", 9999, 99, ""},
      {10000, "11", "1", 9999, 99, goodsText + "ma za d\xb3ugi okres wa\xbfno\x9c" "ci,0x40000088,1,7,256)"},
      {10000, "123", "100", 0, 0, ""},  // no bounds
      {1, "123", "1", 9999, 99,
       goodsText + "ma pole w\xb3" "asne 'Format etykiety (1-20)' spoza dopuszczalnego zakresu,0x40000089,1,7,512)"},
      {1, "7 (du\xbf" "a)", "100", 9999, 99,
       goodsText + "ma pole w\xb3" "asne 'Numer tary (1-20)' spoza dopuszczalnego zakresu,0x40000089,1,7,512)"},
      {1, "-1", "1", 9999, 99,
       goodsText + "ma pole w\xb3" "asne 'Format etykiety (1-20)' spoza dopuszczalnego zakresu,0x40000089,1,7,512)"},
      {-1, "", "", 9999, 99, ""},  // no shelf life, empty own fields
  };
  for (const Row& row : rows) {
    status.clear();
    // Bounds are set per row on the shared rules before a fresh producer is attached.
    rules.towar.Rekord().okresWaznosciMax = row.shelfLifeMax;
    rules.towar.Rekord().wlasneMax = row.ownMax;
    ON_CALL(host, get_OkresWaznosci(_)).WillByDefault(DoAll(SetArgPointee<0>(row.shelfLife), Return(S_OK)));
    ON_CALL(host, get_Inne(10, _)).WillByDefault(Invoke([&row](int32_t, BSTR* out) {
      *out = dob::com::bstrFromCp1250(row.label);
      return S_OK;
    }));
    ON_CALL(host, get_Inne(12, _)).WillByDefault(Invoke([&row](int32_t, BSTR* out) {
      *out = dob::com::bstrFromCp1250(row.tare);
      return S_OK;
    }));
    auto producer = attach();
    EXPECT_EQ(producer->CzytajISprawdz(), row.message.empty()) << row.shelfLife << " " << row.label;
    if (row.message.empty()) {
      EXPECT_TRUE(messages().empty()) << row.shelfLife << " " << row.label;
    } else {
      EXPECT_EQ(messages(), std::vector<std::string>{row.message}) << row.shelfLife << " " << row.label;
    }
  }
}

// An export without the third interface version: the packaging code comes from get_KodOpak, and
// the additional-codes field is asked for but needs that version.
TEST_F(Producer, WithoutTheThirdVersionThePackagingCodeComesFromKodOpak) {
  NiceMock<dob::mocks::MockDobUFPLUExport> older;
  ON_CALL(older, get_Id(_)).WillByDefault(DoAll(SetArgPointee<0>(1), Return(S_OK)));
  ON_CALL(older, get_Typ(_)).WillByDefault(DoAll(SetArgPointee<0>(1), Return(S_OK)));
  ON_CALL(older, get_KodPLU(_)).WillByDefault(text("1"));
  ON_CALL(older, get_Nazwa(_)).WillByDefault(text("A"));
  ON_CALL(older, get_KodOpak(_)).WillByDefault(text("K1"));
  rules.pola |= poleKodOpakowania | poleDodatkoweKody;
  auto producer = attach(&older);
  // Eksport2 is null because the older double offers no later interface version.
  EXPECT_EQ(producer->Eksport2(), nullptr);
  EXPECT_TRUE(producer->CzytajISprawdz());
  EXPECT_EQ(producer->Towar().m_kodOpakowania, "K1");
  // After Release the older export's reference count is back to zero, so the producer holds no
  // references it took while reading.
  producer->Release();
  EXPECT_EQ(older.refCount(), 0u);
}

// An unexpected failure code from a field read is thrown as a _com_error carrying that same
// HRESULT.
TEST_F(Producer, AFailedHostCallRaisesACOMError) {
  ON_CALL(host, get_Nazwa(_)).WillByDefault(Return(E_UNEXPECTED));
  auto producer = attach();
  try {
    producer->CzytajISprawdz();
    FAIL() << "no COM error";
  } catch (const _com_error& error) {
    EXPECT_EQ(error.Error(), E_UNEXPECTED);
  }
}

// Attached with no price export, Release throws. The references taken on host and groups are still
// dropped.
TEST_F(Producer, ReleaseNeedsAllThreeInterfaces) {
  auto producer = std::make_unique<CPipelineProducer>(
      0x101, dob::unicore::OperationContext{status, progress, nullptr, config}, rules);
  producer->PodlaczEksport(&host, nullptr, &groups);
  // This producer was built without a flush callback, which the constructor allows.
  EXPECT_THROW(producer->Release(), _com_error);
  EXPECT_EQ(host.refCount(), 0u);
  EXPECT_EQ(groups.refCount(), 0u);
}

// The second form of attach: every record's prices and groups come from the export's own `Ceny` and `Grupy`,
// asked for once per record, so each record gets its own.
TEST_F(Producer, AttachedToTheExportAloneEachRecordTakesItsOwnPricesAndGroups) {
  rules.pola |= poleCena | poleGrupa;
  NiceMock<dob::mocks::MockDobUFCenaExport> secondPrices;
  NiceMock<dob::mocks::MockDobUFDzialGrupa> secondGroups;
  ON_CALL(secondPrices, Wczytaj(_, _)).WillByDefault(DoAll(SetArgPointee<1>(VARIANT_TRUE), Return(S_OK)));
  ON_CALL(secondPrices, get_Brutto(_)).WillByDefault(DoAll(SetArgPointee<0>(CY{99000}), Return(S_OK)));
  ON_CALL(groups, get_Ilosc(_)).WillByDefault(DoAll(SetArgPointee<0>(1), Return(S_OK)));
  ON_CALL(groups, get_Id(_)).WillByDefault(DoAll(SetArgPointee<0>(3), Return(S_OK)));
  ON_CALL(secondGroups, get_Ilosc(_)).WillByDefault(DoAll(SetArgPointee<0>(1), Return(S_OK)));
  ON_CALL(secondGroups, get_Id(_)).WillByDefault(DoAll(SetArgPointee<0>(5), Return(S_OK)));
  int record = 0;
  // Times(2): one request per record over two records. Record 0 gets the fixture's doubles, record
  // 1 the second pair.
  EXPECT_CALL(host, get_Ceny(_)).Times(2).WillRepeatedly(Invoke([&](DobUFCenaExport** out) {
    DobUFCenaExport* object = record == 0 ? static_cast<DobUFCenaExport*>(&prices) : &secondPrices;
    // The getter adds a reference before handing the object out, as COM out parameters require.
    // The reference-count checks below then show the producer releases each one.
    object->AddRef();
    *out = object;
    return S_OK;
  }));
  EXPECT_CALL(host, get_Grupy(_)).Times(2).WillRepeatedly(Invoke([&](DobUFDzialGrupa** out) {
    DobUFDzialGrupa* object = record == 0 ? static_cast<DobUFDzialGrupa*>(&groups) : &secondGroups;
    object->AddRef();
    *out = object;
    return S_OK;
  }));
  CPipelineProducer producer(0x108, dob::unicore::OperationContext{status, progress, nullptr, config}, rules);
  producer.Podlacz(&host);
  EXPECT_TRUE(producer.CzytajISprawdz());
  EXPECT_EQ(producer.Towar().Cena(0).GetRaw(), 25000);
  EXPECT_EQ(producer.Towar().m_grupa, 3);
  // Switching the counter makes the next record's getters answer the second doubles.
  record = 1;
  EXPECT_TRUE(producer.CzytajISprawdz());
  EXPECT_EQ(producer.Towar().Cena(0).GetRaw(), 99000);
  EXPECT_EQ(producer.Towar().m_grupa, 5);
  producer.Release();  // the goods export is all it needs
  EXPECT_EQ(host.refCount(), 0u);
  EXPECT_EQ(prices.refCount(), 0u);
  EXPECT_EQ(secondGroups.refCount(), 0u);
}

// The walk over all goods uses the list's own cursor, whatever the records' kinds; a record the rules refuse is
// reported and passed.
TEST_F(Producer, TheWalkOverAllGoodsReachesEveryKind) {
  const std::vector<std::pair<unsigned char, std::string>> list = {
      {1, "Chleb"}, {2, "Naprawa"}, {4, ""}, {8, "Zestaw"}};
  size_t cursor = 0;
  ON_CALL(host, Pierwszy()).WillByDefault(Invoke([&] { cursor = 0; return S_OK; }));
  ON_CALL(host, Nastepny()).WillByDefault(Invoke([&] { ++cursor; return S_OK; }));
  // The end is reported once the cursor passes the last entry.
  ON_CALL(host, get_CzyOstatni(_)).WillByDefault(Invoke([&](VARIANT_BOOL* end) {
    *end = cursor >= list.size() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }));
  // list.at throws if a field is read after the end, so this walk also checks that nothing is read
  // once the end is reached.
  ON_CALL(host, get_Typ(_)).WillByDefault(Invoke([&](TYP_TOWARU* kind) {
    *kind = list.at(cursor).first;
    return S_OK;
  }));
  ON_CALL(host, get_Nazwa(_)).WillByDefault(Invoke([&](BSTR* out) {
    *out = dob::com::bstrFromCp1250(list.at(cursor).second);
    return S_OK;
  }));
  // The walk over all kinds never uses the per-kind first-record move.
  EXPECT_CALL(host, PierwszyTowar()).Times(0);
  CPipelineProducer producer(0x108, dob::unicore::OperationContext{status, progress, nullptr, config}, rules);
  producer.Podlacz(&host);
  std::vector<unsigned char> kinds;
  // ReadFromFirst and ReadFromNext stay true past a refused record. The loop ends only through
  // CzyKoniecWszystkich.
  ASSERT_TRUE(producer.ReadFromFirst());
  while (!producer.CzyKoniecWszystkich()) {
    kinds.push_back(producer.Towar().m_typ);
    ASSERT_TRUE(producer.ReadFromNext());
  }
  // Kind 4 is missing from the collected kinds, and one Niepowodzenie call records its refusal.
  EXPECT_EQ(kinds, (std::vector<unsigned char>{1, 2, 8}));  // the packaging without a name is refused
  EXPECT_EQ(status.callsStartingWith({"Niepowodzenie"}), (std::vector<std::string>{"Niepowodzenie(1)"}));
  producer.Release();
}

}  // namespace

// The walk sends a record's reads ahead of the producer (one round trip a record to a host in another process):
// every field the producer reads from the goods export is among them, each with the arguments it is read with.
TEST_F(Producer, EveryFieldTheProducerReadsIsAskedAheadWithItsArguments) {
  // The mask is assigned, not added to, so price and group are left out, and only goods export
  // reads are counted.
  rules.pola = poleTyp | poleSymbol | poleKodPLU | poleKodOpakowania | poleKodKreskowy | poleNazwa | poleCenaOtwarta |
               poleVAT | poleJM | poleWagowy | poleOpis | poleUwagi | poleSWW | poleOkresWaznosci |
               poleDataWaznosci | polePolaWlasne | poleDodatkoweKody;
  rules.mapaJM = dob::unicore::MapPositions({{0, 1, "kg", "KG"}}, 0);
  // Host fields 11 and 13 are read. The position mapped to −1 must not be asked for, ahead or
  // otherwise.
  config.mapaInne = dob::unicore::MapPositions({{1, 11}, {2, -1}, {3, 13}});
  // Asked ahead once, then read once.
  EXPECT_CALL(host, get_Id(_)).Times(2);
  EXPECT_CALL(host, get_Typ(_)).Times(2);
  EXPECT_CALL(host, get_Kod(_)).Times(2);
  EXPECT_CALL(host, get_KodPLU(_)).Times(2);
  // The packaging code is asked for with the configured packaging identifier, both ahead and on
  // the real read.
  EXPECT_CALL(host, get_KodOpakowaniaWgIdentyfikatora(config.IdentyfikatorTowaru(rodzajOpakowanie), _)).Times(2);
  EXPECT_CALL(host, get_KodPask(_)).Times(2);
  EXPECT_CALL(host, get_Nazwa(_)).Times(2);
  EXPECT_CALL(host, get_CenaOtwarta(_)).Times(2);
  EXPECT_CALL(host, get_VAT(_)).Times(2);
  EXPECT_CALL(host, get_JM(_)).Times(2);
  EXPECT_CALL(host, get_JednostkaWagowa(_)).Times(2);
  EXPECT_CALL(host, get_Opis(_)).Times(2);
  EXPECT_CALL(host, get_Uwagi(_)).Times(2);
  EXPECT_CALL(host, get_SWW(_)).Times(2);
  EXPECT_CALL(host, get_OkresWaznosci(_)).Times(2);
  EXPECT_CALL(host, get_DataWaznosci(_)).Times(2);
  EXPECT_CALL(host, get_Inne(11, _)).Times(2);
  EXPECT_CALL(host, get_Inne(13, _)).Times(2);
  EXPECT_CALL(host, get_LiczbaKodowKresk(_)).Times(2);
  // Moving through the additional bar codes is never done ahead.
  EXPECT_CALL(host, PierwszyKodKresk()).Times(0);
  auto producer = attach();
  // Sends the record's reads ahead before CzytajISprawdz reads them again. Each field therefore
  // shows exactly two calls.
  producer->AskAheadForRecord(rodzajTowar);
  producer->CzytajISprawdz();
}
