// The commands of the DSA 100S register that carry goods and packages, with their data. Numbers are decimal;
// a width with a zero pads with zeros on the left, texts without one with blanks on the right.
//   "4002" PLU(4) name(16) price(9) VAT(2) "0" "0000000" bar code(13): programs goods;
//   "4002" PLU(4), 16 blanks, nine zeros, "00", "1", seven zeros, 13 blanks: deletes goods;
//   "4060" PLU(4) price(9): changes a goods price;
//   "4018" PLU(2) price(5): programs a package or changes its price; with price "00000" deletes it.
// Prices are in hundredths. Host texts lose their control bytes; names pass the register's character table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "devbase/records.h"
#include "plugins/skeleton/changedname.h"
#include "plugins/skeleton/refusedgoods.h"

namespace plugdataprocess {

inline constexpr size_t kRegisterNameWidth = 16;
inline constexpr size_t kRegisterBarcodeWidth = 13;
inline constexpr size_t kRegisterPriceWidth = 9;
inline constexpr size_t kRegisterPackagePriceWidth = 5;

// The field of a goods (or package) the command would not carry: a price wider than its field, a VAT number beyond
// two digits, a bar code longer than 13 characters. A price change checks the price alone. Nothing when it lands.
// (A name longer than 16 characters is sent cut, with a warning.)
std::optional<dob::plugin::FieldRefusal> registerFieldRefusal(const CTowar& towar, bool package, bool priceOnly);
// The first character of a goods name the register holds otherwise: a control byte goes as a blank, a character its
// table lacks comes back as the one the register has on that code, or is shown as another beyond the table's codes.
// Nothing when the name lands as given.
std::optional<dob::plugin::NameChange> registerNameChange(const std::string& name);

std::string registerGoodsRecord(const CTowar& towar);
std::string registerGoodsDeletion(uint32_t plu);
std::string registerGoodsPrice(const CTowar& towar);
std::string registerPackageRecord(const CTowar& towar);
std::string registerPackageDeletion(uint32_t plu);

}  // namespace plugdataprocess
