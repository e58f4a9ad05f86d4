// The host's goods lists in files: a semicolon-separated UTF-8 text (see csv.h) with one goods record a line
// and these columns (any order; only Nazwa is required, missing columns read as empty):
//
//   Id            host id (a number; a record without one gets the next free id)
//   Kod           host symbol            KodPLU   PLU code            KodPask   bar code
//   KodOpak       PLU code of the record's packaging (a record of kind Opakowanie in the same list)
//   Typ           1 Towar, 2 Us\xB3uga, 4 Opakowanie, 8 Komplet (the number or the word; default 1)
//   Nazwa         name                   VAT      host VAT-rate id    JM        unit
//   Wagowy        1 when sold by weight  CenaOtwarta 1 for an open price
//   DataWaznosci  YYYY-MM-DD             OkresWaznosci  shelf life in days
//   Opis, Uwagi, SWW, Waluta             texts
//   CenaZakupuNetto, RabatProc, Stan     amounts ("12.34")       RabatTyp   a number 0-255
//   Ceny          prices by host price id: "1:12.30" (gross) or "1:12.30:10.00" (gross and net), several
//                 joined with '|'; a net price left out is worked out from the VAT rate
//   Grupy         host ids of the record's departments and groups, joined with '|'
//   KodyDodatkowe additional bar codes   PLUTandem, Tandem   lists joined with '|'
//   Inne1 ... Inne9  own fields by number
//   TowarUF       the record's id in the device (written by the goods import)
//
// Texts are code page 1250 in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/store.h"
#include "host/textfile.h"

namespace dob::host {

struct GoodsPrice {
  int32_t priceId = 0;
  int64_t gross = 0, net = 0, markup = 0, margin = 0, profit = 0;  // ten-thousandths
};

struct GoodsRecord {
  int32_t id = 0;
  uint8_t kind = 1;
  std::string symbol, plu, packagingPlu, barcode, name, unit, description, remarks, classification, currency;
  std::string deviceId;
  int32_t vatId = 0;
  bool weighed = false, openPrice = false;
  double expiry = 0;  // OLE date, 0 for none
  int16_t shelfLife = 0;
  int64_t purchaseNet = 0, discountPercent = 0, stock = 0;
  uint8_t discountKind = 0;
  std::vector<GoodsPrice> prices;
  std::vector<int32_t> groups;
  std::vector<std::string> extraBarcodes, pluTandems, tandems;
  std::map<int32_t, std::string> own;

  const GoodsPrice* price(int32_t priceId) const;
  GoodsPrice& priceFor(int32_t priceId);  // adds the price when missing
};

// "Towar", "Us\xB3uga", "Opakowanie", "Komplet" (code page 1250) or the number, for other kinds.
std::string goodsKindWord(uint8_t kind);

// Parses a goods file's text (UTF-8). `vat` gives the rates for net prices left out. False with `error`
// naming the line and column of the first fault; nothing is returned then.
bool parseGoods(std::string_view utf8, const std::vector<HostEntry>& vat, std::vector<GoodsRecord>& goods,
                std::string& error);
std::string goodsText(const std::vector<GoodsRecord>& goods);
// Reads a goods file in `encoding` (textfile.h): a file with a fault is refused whole, naming the line.
bool loadGoodsFile(const std::filesystem::path& file, const std::vector<HostEntry>& vat,
                   std::vector<GoodsRecord>& goods, std::string& error,
                   FileEncoding encoding = FileEncoding::Utf8);
// Writes a goods file in `encoding`, which loadGoodsFile reads back with the same encoding.
bool saveGoodsFile(const std::filesystem::path& file, const std::vector<GoodsRecord>& goods, std::string& error,
                   FileEncoding encoding = FileEncoding::Utf8);

// The net price of a gross one at a VAT rate (both in ten-thousandths), rounded half away from zero to 0.01.
int64_t netFromGross(int64_t gross, int64_t ratePercent);

}  // namespace dob::host
