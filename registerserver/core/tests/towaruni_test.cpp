/*
 * Checks the goods record CTowarUni and the turnover CObrotTowaru. A record with a configuration
 * sizes its price and own-field arrays from the configuration's mappings when a slot is first
 * asked for to write, and keeps that size afterwards. A record without a configuration has no
 * price slots. Copy and assignment carry the fields, both arrays at the source's size, and the
 * bar-code list. The identifying text is picked from the PLU code, bar code or name according to
 * the identification set.
 */
#include "registerserver/core/towaruni.h"

#include <gtest/gtest.h>

#include "registerserver/core/tests/testsupport.h"

using unicoretest::TestConfig;

TEST(CTowarUni, NewRecordHasTheDefaults) {
  const CTowarUni towar;
  EXPECT_EQ(towar.m_id, 0);
  EXPECT_EQ(towar.m_typ, rodzajTowar);
  EXPECT_EQ(towar.m_vat, -1);
  EXPECT_EQ(towar.m_grupa, -1);
  EXPECT_EQ(towar.m_jm, -1);
  EXPECT_EQ(towar.m_okresWaznosci, 0);
  EXPECT_EQ(towar.m_dataWaznosci, (UfDate{0.0, true}));
  EXPECT_EQ(towar.m_pola, 0u);
  EXPECT_EQ(towar.Identyfikacja(), 0);
  EXPECT_EQ(towar.LiczbaCen(), 0);
  EXPECT_EQ(towar.TypRekordu(), 1);
  EXPECT_FALSE(towar.CzyKodyKreskowe());
}

// Three mapping entries give three prices, including the unmapped {-1, -1} one. IdCenyWUrzadzeniu
// returns each entry's first number, and -1 for that entry or for an index outside 0..2.
TEST(CTowarUni, PricesAreSizedOnceFromThePriceMapping) {
  TestConfig config;
  config.mapaCena = dob::unicore::MapPositions({{1, 10}, {-1, -1}, {2, 12}});
  CTowarUni towar(&config);
  EXPECT_EQ(towar.IdCenyWUrzadzeniu(0), -1);  // no array yet
  ASSERT_NE(towar.CenaDoZapisu(2), nullptr);
  *towar.CenaDoZapisu(2) = CUfCurrency(int64_t{5});
  EXPECT_EQ(towar.LiczbaCen(), 3);
  // Raw values hold four decimal places: 5 becomes 50000.
  EXPECT_EQ(towar.Cena(2).GetRaw(), 50000);
  EXPECT_EQ(towar.IdCenyWUrzadzeniu(0), 1);
  EXPECT_EQ(towar.IdCenyWUrzadzeniu(1), -1);  // position not mapped
  EXPECT_EQ(towar.IdCenyWUrzadzeniu(2), 2);
  EXPECT_EQ(towar.IdCenyWUrzadzeniu(3), -1);
  EXPECT_EQ(towar.IdCenyWUrzadzeniu(-1), -1);
  EXPECT_EQ(towar.CenaDoZapisu(3), nullptr);
  EXPECT_EQ(towar.Cena(7), CUfCurrency());
  // The new mapping has one entry, yet the count stays at the 3 set when the array was made.
  config.mapaCena = dob::unicore::MapPositions({{1, 10}});
  EXPECT_EQ(towar.LiczbaCen(), 3);  // taken once
}

// With no price positions UtworzCeny reports false and no slot can be written.
TEST(CTowarUni, NoPricePositionsGiveNoPriceArray) {
  TestConfig config;
  config.mapaCena = dob::unicore::MapPositions();
  CTowarUni towar(&config);
  EXPECT_FALSE(towar.UtworzCeny());
  EXPECT_EQ(towar.CenaDoZapisu(0), nullptr);
  EXPECT_EQ(towar.LiczbaCen(), 0);
}

TEST(CTowarUni, OwnFieldsFollowTheOwnFieldMapping) {
  TestConfig config;
  config.mapaInne = dob::unicore::MapPositions({{4, 1}, {5, 2}});
  CTowarUni towar(&config);
  ASSERT_NE(towar.PoleWlasneDoZapisu(1), nullptr);
  *towar.PoleWlasneDoZapisu(1) = "drugie";
  EXPECT_EQ(towar.LiczbaPolWlasnych(), 2);
  EXPECT_EQ(towar.PoleWlasne(1), "drugie");
  EXPECT_EQ(towar.PoleWlasne(0), "");
  // Index 1 is the second entry {5, 2}, so the device id is its first number, 5.
  EXPECT_EQ(towar.IdPolaWlasnegoWUrzadzeniu(1), 5);
  EXPECT_EQ(towar.PoleWlasne(9), "");
}

TEST(CTowarUni, CopyCarriesEveryFieldArraysAndBarCodes) {
  TestConfig config;
  config.mapaCena = dob::unicore::MapPositions({{1, 10}, {2, 11}});
  config.mapaInne = dob::unicore::MapPositions({{3, 1}});
  CTowarUni source(&config);
  source.m_id = 7;
  source.m_typ = rodzajOpakowanie;
  source.m_kodPLU = "12";
  source.m_nazwa = "Butelka";
  source.m_vat = 2;
  source.m_dataWaznosci = {45000.0, false};
  source.m_okresWaznosci = -1;
  source.m_pola = 0x33;
  source.UstawIdentyfikacje(identNazwa);
  *source.CenaDoZapisu(1) = CUfCurrency::FromRaw(123, invalid);
  *source.PoleWlasneDoZapisu(0) = "x";
  source.DodajKodKreskowy("590");
  source.DodajKodKreskowy("591");

  const CTowarUni copy(source);
  EXPECT_EQ(copy.m_id, 7);
  EXPECT_EQ(copy.m_typ, rodzajOpakowanie);
  EXPECT_EQ(copy.m_nazwa, "Butelka");
  EXPECT_EQ(copy.m_vat, 2);
  EXPECT_EQ(copy.m_dataWaznosci, (UfDate{45000.0, false}));
  EXPECT_EQ(copy.m_okresWaznosci, -1);
  EXPECT_EQ(copy.Identyfikacja(), identNazwa);
  // 0x33 is kept and the bar-code flag joins it, set by the two DodajKodKreskowy calls on the
  // source.
  EXPECT_EQ(copy.m_pola, 0x33u | poleDodatkoweKody);
  EXPECT_EQ(copy.Cena(1), CUfCurrency::FromRaw(123, invalid));
  EXPECT_EQ(copy.PoleWlasne(0), "x");
  EXPECT_EQ(copy.LiczbaKodowKreskowych(), 2u);
  EXPECT_EQ(copy.TekstIdentyfikujacy(), "Butelka");
}

TEST(CTowarUni, AssignmentReplacesAnArrayOfAnotherSize) {
  TestConfig small;
  small.mapaCena = dob::unicore::MapPositions({{1, 1}});
  TestConfig large;
  large.mapaCena = dob::unicore::MapPositions({{1, 1}, {2, 2}, {3, 3}});
  CTowarUni target(&small);
  *target.CenaDoZapisu(0) = CUfCurrency(int64_t{1});
  CTowarUni source(&large);
  *source.CenaDoZapisu(2) = CUfCurrency(int64_t{9});
  // The target's one-price array gives way to the source's three, and the value 9 arrives as raw
  // 90000.
  target = source;
  EXPECT_EQ(target.LiczbaCen(), 3);
  EXPECT_EQ(target.Cena(2).GetRaw(), 90000);
}

TEST(CTowarUni, AssignmentReplacesSurplusBarCodesAndSelfAssignmentKeepsThem) {
  CTowarUni target;
  target.DodajKodKreskowy("a");
  target.DodajKodKreskowy("b");
  target.DodajKodKreskowy("c");
  CTowarUni source;
  source.DodajKodKreskowy("z");
  target = source;
  EXPECT_EQ(target.LiczbaKodowKreskowych(), 1u);
  EXPECT_EQ(target.PobierzKodKreskowy(), "z");

  // Self-assignment through a pointer round trip must leave the single bar code in place.
  source = *&source;
  EXPECT_EQ(source.LiczbaKodowKreskowych(), 1u);
}

TEST(CTowarUni, BarCodeListIgnoresEmptyCodesAndEmptiesInOrder) {
  CTowarUni towar;
  // An empty code is dropped without setting the bar-code flag in m_pola.
  towar.DodajKodKreskowy("");
  EXPECT_FALSE(towar.CzyKodyKreskowe());
  EXPECT_EQ(towar.m_pola, 0u);
  towar.DodajKodKreskowy("111");
  towar.DodajKodKreskowy("222");
  EXPECT_EQ(towar.m_pola, static_cast<uint32_t>(poleDodatkoweKody));
  // Codes come back first in, first out, with an empty text once the list is drained.
  EXPECT_EQ(towar.PobierzKodKreskowy(), "111");
  EXPECT_EQ(towar.PobierzKodKreskowy(), "222");
  EXPECT_EQ(towar.PobierzKodKreskowy(), "");
}

TEST(CTowarUni, IdentifyingTextFollowsTheIdentification) {
  CTowarUni towar;
  towar.m_kodPLU = "12";
  towar.m_kodKreskowy = "5901234";
  towar.m_nazwa = "Chleb";
  // 1 picks the PLU code, 2 the bar code and 4 the name; 3 and 0 pick none and give an empty text.
  const std::pair<int32_t, std::string> cases[] = {{1, "12"}, {2, "5901234"}, {4, "Chleb"}, {3, ""}, {0, ""}};
  for (const auto& [identification, text] : cases) {
    towar.UstawIdentyfikacje(identification);
    EXPECT_EQ(towar.TekstIdentyfikujacy(), text) << identification;
  }
}

TEST(CObrotTowaru, CopyCarriesKindCodeAndAmounts) {
  CObrotTowaru source;
  EXPECT_EQ(source.m_typ, rodzajTowar);
  source.m_typ = rodzajOpakowanie;
  source.m_idUF = "17";
  source.m_ilosc = CUfCurrency(int64_t{2});
  source.m_wartosc = CUfCurrency::FromRaw(45000, invalid);
  CObrotTowaru copy;
  copy = source;
  EXPECT_EQ(copy.m_typ, rodzajOpakowanie);
  EXPECT_EQ(copy.m_idUF, "17");
  EXPECT_EQ(copy.m_ilosc, CUfCurrency(int64_t{2}));
  EXPECT_EQ(copy.m_wartosc, CUfCurrency::FromRaw(45000, invalid));
  // The discount was never set on the source, so the copy keeps the default value.
  EXPECT_EQ(copy.m_rabat, CUfCurrency());
}
