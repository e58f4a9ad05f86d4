/*
 * Checks the text that OpisTowaru builds for a record: the kind word, then in parentheses the
 * fields the mask selects in a fixed order, and always a trailing blank. It also checks CzyCyfry,
 * which accepts only ASCII digits and gives true for an empty string.
 */
#include "registerserver/core/opistowaru.h"

#include <gtest/gtest.h>

TEST(OpisTowaru, NamesTheKindAndTheFieldsOfTheSet) {
  CTowarUni towar;
  towar.m_kodPLU = "12";
  towar.m_nazwa = "Chleb";
  EXPECT_EQ(OpisTowaru(towar, kOpisKoduINazwy), "Towar (kod PLU '12', nazwa 'Chleb') ");
  // The trailing blank lets a message follow the description directly, with no separator of its
  // own.
  EXPECT_EQ(OpisTowaru(towar, kOpisKoduINazwy) + "ma kod PLU spoza dopuszczalnego zakresu",
            "Towar (kod PLU '12', nazwa 'Chleb') ma kod PLU spoza dopuszczalnego zakresu");
}

TEST(OpisTowaru, EveryFieldInItsOrder) {
  CTowarUni towar;
  towar.m_typ = rodzajUsluga;
  towar.m_symbol = "S";
  towar.m_kodPLU = "1";
  towar.m_kodOpakowania = "O";
  towar.m_kodKreskowy = "590";
  towar.m_nazwa = "N";
  towar.m_vat = 2;
  towar.m_grupa = -1;
  EXPECT_EQ(OpisTowaru(towar, 0x3BF),
            "Us\xb3uga (symbol 'S', kod PLU '1', kod opakowania 'O', kod kreskowy '590', nazwa 'N', cena 0.00, "
            "kod VAT w urz\xb9" "dzeniu 2, dzia\xb3 w urz\xb9" "dzeniu -1) ");
}

TEST(OpisTowaru, WithoutFieldsOnlyTheKindWordAndABlank) {
  CTowarUni towar;
  towar.m_typ = rodzajKomplet;
  EXPECT_EQ(OpisTowaru(towar, 0), "Komplet ");
  // The kind bit alone adds no parenthesised part.
  EXPECT_EQ(OpisTowaru(towar, poleTyp), "Komplet ");
  towar.m_typ = 3;
  // Kind 3 has no word, so the blank is all that remains.
  EXPECT_EQ(OpisTowaru(towar, 0), " ");
  towar.m_typ = rodzajOpakowanie;
  EXPECT_EQ(OpisTowaru(towar, kOpisZKodemOpakowania), "Opakowanie (symbol '', kod PLU '', kod opakowania '', nazwa '') ");
}

TEST(CzyCyfry, OnlyDigits) {
  EXPECT_TRUE(CzyCyfry(""));
  EXPECT_TRUE(CzyCyfry("0123456789"));
  EXPECT_FALSE(CzyCyfry("12a"));
  EXPECT_FALSE(CzyCyfry(" 1"));
  // A byte above 0x7F is never taken as a digit.
  EXPECT_FALSE(CzyCyfry("\xb9"));
}
