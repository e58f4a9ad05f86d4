/*
 * Builds `count` goods records in memory, then writes them all with saveGoodsFile. The store
 * defaults supply only the VAT table, which turns each gross price into its net price.
 */
#include "bench/common/roadgoods.h"

#include <vector>

#include "host/goods.h"
#include "host/money.h"
#include "host/store.h"
#include "platform/text/codepage.h"

namespace dob::bench {

bool writeRoadGoods(const std::filesystem::path& file, int count, std::string& error) {
  const dob::host::HostStore lists = dob::host::HostStore::withDefaults();
  const DATE expiry = *dob::host::parseDate("2030-01-31");
  std::vector<dob::host::GoodsRecord> goods(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    dob::host::GoodsRecord& g = goods[static_cast<size_t>(i)];
    g.id = i + 1;
    g.plu = std::to_string(i + 1);
    // 5900000000000 plus i + 1 stays at thirteen digits for every count up to 99999.
    g.barcode = std::to_string(5900000000000LL + i + 1);
    g.name = dob::text::utf8ToCp1250("Towar żółty nr ") + std::to_string(i + 1);
    g.vatId = 1 + i % 2;
    g.unit = "szt.";
    g.expiry = expiry;
    g.groups = {1};
    dob::host::GoodsPrice& price = g.priceFor(1);
    // The gross price cycles every 5000 goods: i = 0 gives 10000, i = 4999 gives 509900, and i =
    // 5000 gives 10000 again.
    price.gross = 10000 + static_cast<int64_t>(i % 5000) * 100;
    price.net = dob::host::netFromGross(price.gross, dob::host::vatRateOf(lists.vat, g.vatId));
  }
  return dob::host::saveGoodsFile(file, goods, error);
}

}  // namespace dob::bench
