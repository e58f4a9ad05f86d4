/*
 * Builds the DSA 100S command strings for goods and packages, and checks beforehand whether a
 * field would overflow its fixed width, so that a refused goods can be reported instead of sent.
 */
#include "plugins/dataprocess/registerrecords.h"

#include "platform/text/format.h"
#include "plugins/dataprocess/protocol.h"

namespace plugdataprocess {

std::optional<dob::plugin::FieldRefusal> registerFieldRefusal(const CTowar& towar, bool package, bool priceOnly) {
  using dob::plugin::FieldFault;
  using dob::plugin::FieldRefusal;
  using dob::plugin::highestText;
  // The price text from GetString(2) must fit its field: 9 characters for goods, 5 for packages.
  if (towar.Ce(0).GetString(2).size() > (package ? kRegisterPackagePriceWidth : kRegisterPriceWidth)) {
    return FieldRefusal{"Cena", FieldFault::tooWide, 0, highestText(package ? "999.99" : "9999999.99")};
  }
  // Packages and price changes carry neither VAT nor a bar code, so only the price is checked for
  // them.
  if (package || priceOnly) return std::nullopt;
  // VAT fills a two-digit field, so only 0 to 99 fits.
  if (towar.Va() < 0 || towar.Va() > 99) return FieldRefusal{"VAT", FieldFault::tooWide, 0, highestText("99")};
  // Refused only when longer than 13; registerGoodsRecord would otherwise cut it to 13 without a
  // word.
  if (towar.KK().size() > kRegisterBarcodeWidth) return FieldRefusal{"Kod kreskowy", FieldFault::tooWide, kRegisterBarcodeWidth};
  return std::nullopt;
}

std::optional<dob::plugin::NameChange> registerNameChange(const std::string& name) {
  return dob::plugin::nameChangeThrough(name, registerEncoding());
}

std::string registerGoodsRecord(const CTowar& towar) {
  const std::string name = internal2dev(withoutControlBytes(towar.Na()), registerEncoding(), kRegisterNameWidth);
  const std::string barcode = withoutControlBytes(towar.KK()).substr(0, kRegisterBarcodeWidth);
  // The single digit after VAT is 0 here and 1 in registerGoodsDeletion; that flag alone tells
  // programming from deletion.
  return dob::text::format("4002%04u%-16s%09s%02d%d%07d%-13s", towar.KP(), name.c_str(),
                           towar.Ce(0).GetString(2).c_str(), towar.Va(), 0, 0, barcode.c_str());
}

std::string registerGoodsDeletion(uint32_t plu) {
  // The goods record's layout with empty texts and price, so only the PLU and the deletion flag
  // carry meaning.
  return dob::text::format("4002%04u%16s%09s00%d%07d%13s", plu, "", "", 1, 0, "");
}

std::string registerGoodsPrice(const CTowar& towar) {
  return dob::text::format("4060%04u%09s", towar.KP(), towar.Ce(0).GetString(2).c_str());
}

std::string registerPackageRecord(const CTowar& towar) {
  // The package PLU takes two digits, matching kHighestPackagePlu.
  return dob::text::format("4018%02u%05s", towar.KP(), towar.Ce(0).GetString(2).c_str());
}

// An empty price pads to "00000", which the register takes as a deletion.
std::string registerPackageDeletion(uint32_t plu) { return dob::text::format("4018%02u%05s", plu, ""); }

}  // namespace plugdataprocess
