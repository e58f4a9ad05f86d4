// Writing one goods record read from the device into the host (in-process, on gMock doubles of the host's
// goods-import and price-import sinks): which fields reach the host, how prices follow the price mapping,
// what a host without the second import interface misses, and how refusals are reported.
#include "registerserver/server/importwriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "interfaces/mocks/DobUFCenaImport.h"
#include "interfaces/mocks/DobUFPLUImport.h"
#include "interfaces/mocks/DobUFPLUImport2.h"
#include "platform/com/bstr.h"
#include "registerserver/core/goods/tests/testrules.h"
#include "registerserver/core/tests/testsupport.h"

namespace {

using namespace unicoretest;
using ::testing::_;
using ::testing::DoAll;
using ::testing::HasSubstr;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;
using Position = dob::unicore::MapPositions::Position;

// What the host was given for one record.
struct Given {
  std::vector<std::string> calls;
  std::vector<int32_t> loadedPrices;
  std::vector<bool> purchaseFromPrice;
};

template <class Goods>
void wireGoods(Goods& goods, Given& given) {
  const auto yes = DoAll(SetArgPointee<0>(VARIANT_TRUE), Return(S_OK));
  ON_CALL(goods, DodajNowy(_, _)).WillByDefault(DoAll(SetArgPointee<1>(VARIANT_TRUE), Return(S_OK)));
  ON_CALL(goods, Zapisz(_)).WillByDefault([&given](VARIANT_BOOL* ok) {
    given.calls.push_back("Zapisz");
    *ok = VARIANT_TRUE;
    return S_OK;
  });
  ON_CALL(goods, Anuluj(_)).WillByDefault([&given](VARIANT_BOOL* ok) {
    given.calls.push_back("Anuluj");
    *ok = VARIANT_TRUE;
    return S_OK;
  });
  ON_CALL(goods, Edytuj(_)).WillByDefault(yes);
  ON_CALL(goods, put_Nazwa(_)).WillByDefault([&given](BSTR name) {
    given.calls.push_back("Nazwa " + dob::com::cp1250FromBstr(name));
    return S_OK;
  });
  ON_CALL(goods, put_JM(_)).WillByDefault([&given](BSTR unit) {
    given.calls.push_back("JM " + dob::com::cp1250FromBstr(unit));
    return S_OK;
  });
  ON_CALL(goods, put_VAT(_, _)).WillByDefault([&given](int32_t vat, VARIANT_BOOL* ok) {
    given.calls.push_back("VAT " + std::to_string(vat));
    *ok = vat == 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

class ImportWriterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { linkConfigurationLibrary(); }

  ImportWriterTest() {
    wireGoods(goods, given);
    ON_CALL(goods, put_TowarUF(_)).WillByDefault([this](BSTR id) {
      given.calls.push_back("TowarUF " + dob::com::cp1250FromBstr(id));
      return S_OK;
    });
    ON_CALL(goods, put_DodajKodKresk(_)).WillByDefault([this](BSTR code) {
      given.calls.push_back("DodajKodKresk " + dob::com::cp1250FromBstr(code));
      return S_OK;
    });
    ON_CALL(prices, Wczytaj(_, _)).WillByDefault([this](int32_t id, VARIANT_BOOL* ok) {
      given.loadedPrices.push_back(id);
      *ok = id > 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
    ON_CALL(prices, put_ObliczCeneZakupu(_)).WillByDefault([this](VARIANT_BOOL value) {
      given.purchaseFromPrice.push_back(value != VARIANT_FALSE);
      return S_OK;
    });
    config.mapaCena = dob::unicore::MapPositions({{1, 10}});
    rules.mapaVAT = dob::unicore::MapPositions({{0, 1, "PTU A", "A"}, {1, 2, "PTU B", "B"}}, -1);
  }

  // A record as the goods reader leaves it: PLU code and name present.
  void record(const std::string& plu, const std::string& name) {
    writer = std::make_unique<ImportWriter>(goods, &prices, config, rules, status);
    CTowarUni& towar = writer->Towar();
    towar = CTowarUni(&config);
    towar.m_kodPLU = plu;
    towar.m_nazwa = name;
    towar.m_pola = poleTyp | poleKodPLU | poleNazwa;
  }
  std::vector<std::string> messages() const { return status.callsStartingWith({"Opis("}); }

  NiceMock<dob::mocks::MockDobUFPLUImport2> goods;
  NiceMock<dob::mocks::MockDobUFCenaImport> prices;
  TestConfig config;
  TestRules rules;
  RecordingStatus status;
  Given given;
  std::unique_ptr<ImportWriter> writer;
};

TEST_F(ImportWriterTest, ARecordWithoutANameFieldIsSavedWithoutOne) {
  record("12", "");
  writer->Towar().m_pola &= ~poleNazwa;
  EXPECT_TRUE(writer->ZapiszImport());
  EXPECT_EQ(given.calls, (std::vector<std::string>{"TowarUF 12", "Zapisz"}));
}

TEST_F(ImportWriterTest, AnEmptyNameIsReportedAndTheRecordCancelled) {
  record("12", "");
  EXPECT_FALSE(writer->ZapiszImport());
  EXPECT_EQ(given.calls, (std::vector<std::string>{"TowarUF 12", "Anuluj"}));
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_THAT(messages()[0], HasSubstr("Nie mo\xBFna zaimportowa\xE6 towaru o kodzie PLU 12, poniewa\xBF nie ma nazwy"));
  EXPECT_THAT(messages()[0], HasSubstr(hex(0x400000CC)));
}

// Prices go to the host prices mapped to the device's positions; only the first position of the mapping lets
// the host derive the purchase price.
TEST_F(ImportWriterTest, PricesFollowTheUsedPositionsOfTheMapping) {
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> map;  // device id, host id
    std::vector<int32_t> loaded;
    std::vector<bool> purchase;
  };
  const Case cases[] = {
      {{{3, 30}, {-1, 40}, {5, 50}}, {30, 50}, {true, false}},
      {{{-1, 40}, {3, 30}, {5, 50}}, {30, 50}, {false, false}},
      {{{3, 30}, {4, -1}, {5, 50}}, {30, 50}, {true, false}},
  };
  for (const Case& c : cases) {
    given = Given{};
    config.mapaCena = dob::unicore::MapPositions(c.map);
    record("12", "Chleb");
    writer->Towar().m_pola |= poleCena;
    EXPECT_TRUE(writer->ZapiszImport());
    EXPECT_EQ(given.loadedPrices, c.loaded);
    EXPECT_EQ(given.purchaseFromPrice, c.purchase);
  }
}

TEST_F(ImportWriterTest, ARefusedVatNamesTheVatOfTheMappingAndCancels) {
  record("12", "Chleb");
  writer->Towar().m_vat = 1;
  writer->Towar().m_pola |= poleVAT;
  EXPECT_FALSE(writer->ZapiszImport());
  EXPECT_EQ(given.calls.back(), "Anuluj");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_THAT(messages()[0], HasSubstr("kod PLU '12', nazwa 'Chleb') nie mo\xBF" "e mie\xE6 nadanego podatku o nazwie 'PTU B'"));
  EXPECT_THAT(messages()[0], HasSubstr(hex(0x40000068)));
}

// The unit is the host unit mapped at the record's position (named otherwise than the device names the position):
// the name the goods export finds a unit by. A position without a host unit, or none at all, gives no unit: also one
// whose host id a host took away while leaving its host name ("metr" at position 5), since the goods export would not
// find that unit at the position again.
TEST_F(ImportWriterTest, TheUnitIsTheHostUnitMappedAtThePosition) {
  rules.mapaJM = dob::unicore::MapPositions(
      {{0, 1, "szt.", "sztuka"}, {2, 4, "kg", "kg"}, {3, -1, "l", "(nieu\xBFywana)"}, {5, -1, "m", "metr"}}, -1);
  const std::vector<std::pair<int32_t, std::string>> cases = {{0, "JM sztuka"}, {2, "JM kg"}, {3, ""}, {5, ""},
                                                              {9, ""}};
  for (const auto& [unit, expected] : cases) {
    given = Given{};
    record("12", "Chleb");
    writer->Towar().m_jm = unit;
    writer->Towar().m_pola |= poleJM;
    EXPECT_TRUE(writer->ZapiszImport());
    std::vector<std::string> units;
    std::copy_if(given.calls.begin(), given.calls.end(), std::back_inserter(units),
                 [](const std::string& call) { return call.rfind("JM ", 0) == 0; });
    EXPECT_EQ(units, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected}) << unit;
  }
}

TEST_F(ImportWriterTest, AdditionalBarCodesGoOneByOne) {
  record("12", "Chleb");
  writer->Towar().DodajKodKreskowy("5901234123457");
  writer->Towar().DodajKodKreskowy("5901234123464");
  EXPECT_TRUE(writer->ZapiszImport());
  EXPECT_EQ(given.calls, (std::vector<std::string>{"TowarUF 12", "Nazwa Chleb", "DodajKodKresk 5901234123457",
                                                   "DodajKodKresk 5901234123464", "Zapisz"}));
}

// A host with the first import interface only: no identifying text, no additional bar codes, every kind.
TEST_F(ImportWriterTest, AHostWithoutTheSecondInterfaceGetsTheFirstOnesFields) {
  NiceMock<dob::mocks::MockDobUFPLUImport> older;
  wireGoods(older, given);
  ON_CALL(older, get_Wszystkie(_)).WillByDefault(DoAll(SetArgPointee<0>(VARIANT_TRUE), Return(S_OK)));
  ImportWriter plain(older, &prices, config, rules, status);
  EXPECT_EQ(plain.Ustawienia().kinds, 255);
  plain.Towar() = CTowarUni(&config);
  plain.Towar().m_kodPLU = "12";
  plain.Towar().m_nazwa = "Chleb";
  plain.Towar().m_pola = poleTyp | poleKodPLU | poleNazwa;
  plain.Towar().DodajKodKreskowy("5901234123457");
  EXPECT_TRUE(plain.ZapiszImport());
  EXPECT_EQ(given.calls, (std::vector<std::string>{"Nazwa Chleb", "Zapisz"}));
}

}  // namespace
