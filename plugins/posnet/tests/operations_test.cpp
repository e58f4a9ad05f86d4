// The bar-code list a goods or a package is programmed with, and the host texts the library gets.
#include "plugins/posnet/operations.h"

#include <gtest/gtest.h>

#include "devbase/records.h"

namespace plugposnet {
namespace {

// Each case builds a goods ('T') or a package ('O') record with a main code and extraCodes added
// codes 101, 102 and so on. Goods are capped at kMostExtraBarcodes and packages get 0, which lists
// every code: eleven extra package codes all appear, while ten or eleven goods codes stop at 109
// and count as too many.
TEST(PosnetBarcodes, TheListTakesNineExtraCodesOfAGoodsAndEveryCodeOfAPackage) {
  struct Case {
    char type;
    const char* barcode;
    int extraCodes;
    std::string list;
    bool tooMany;
  };
  // Builds the tail of an expected list: codes(2) is "\n101\n102", so each code sits on its own
  // line.
  const auto codes = [](int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "\n" + std::to_string(100 + i);
    return text;
  };
  const Case cases[] = {
      {'T', "5900000000017", 0, "5900000000017", false},
      {'T', "5900000000017", 1, "5900000000017" + codes(1), false},
      {'T', "5900000000017", 9, "5900000000017" + codes(9), false},
      {'T', "5900000000017", 10, "5900000000017" + codes(9), true},
      {'T', "5900000000017", 11, "5900000000017" + codes(9), true},
      {'T', "", 2, codes(2), false},
      {'O', "5900000000109", 11, "5900000000109" + codes(11), false},
  };
  for (const Case& c : cases) {
    CTowar towar;
    towar.Ty() = c.type;
    // An empty main code leaves KK unset, and the expected list then opens with an empty line
    // before 101.
    if (*c.barcode != '\0') towar.KK() = c.barcode;
    for (int i = 1; i <= c.extraCodes; ++i) towar.DodajDK(std::to_string(100 + i));
    const bool goods = c.type == 'T';
    EXPECT_EQ(barcodeList(towar, goods ? kMostExtraBarcodes : 0), c.list) << c.type << " " << c.extraCodes;
    // Only goods are asked about too many codes; for packages the short circuit makes the
    // expectation false.
    EXPECT_EQ(goods && hasTooManyExtraBarcodes(towar), c.tooMany) << c.type << " " << c.extraCodes;
  }
}

TEST(PosnetBarcodes, HostTextsLoseTheirControlBytes) {
  CTowar towar;
  towar.KK() = "590\n0001";
  towar.DodajDK("12\r3");
  // The newline and carriage return inside the codes become spaces, so "\n" stays the only
  // separator in the list.
  EXPECT_EQ(barcodeList(towar, kMostExtraBarcodes), "590 0001\n12 3");
  // The tab becomes a space and the name is cut to 40 characters: "Piwo jasne " is 11, plus 29 of
  // the 40 x's.
  EXPECT_EQ(registerName("Piwo\tjasne " + std::string(40, 'x')), "Piwo jasne " + std::string(29, 'x'));
}

}  // namespace
}  // namespace plugposnet
