// A simulated POSNET register behind the stand-in libraries (libposnet.h, libhlapi.h): its goods and
// packages with their bar codes and sales statistics, its goods groups, and the user logged in at it.
// Each command of the libraries becomes one call here, answered with a status of libposnet.h.
//
// Rules the register keeps (where the calls leave them open, the simplest that makes the plug-in work):
//  - Goods PLU numbers run from 1 to `highestGoodsPlu` (4000), packages from 1 to `highestPackagePlu`
//    (100); another number is POSNET_STATUS_RECORD_NUMBER.
//  - A record with sales statistics that are not zero cannot be programmed again or deleted
//    (POSNET_STATUS_NONZERO_STATISTICS); deleting all goods or all packages is refused as a whole when one
//    of them has statistics, and deleting a package that a goods links to is POSNET_STATUS_LINKED_PACKAGE.
//  - Names are unique within goods and within packages (compared byte for byte); a bar code, main or
//    extra, names one record of either kind; a goods' linked package and group must exist.
//  - Programming a record again replaces it whole; its extra bar codes go with it.
//  - A record holds at most 10 bar codes (its bar code and the extra ones).
//  - After a logout the user still shows as logged in for `logoutReads` more status reads.
//
// The state file (`save`, `load`) is text, one line per setting or record, fields separated by TAB, texts
// with the bytes '\\', TAB, LF and CR written as \\, \t, \n and \r:
//   highest-goods-plu N | highest-package-plu N | groups 1-20,25 | user-logged-in 0|1 | logout-reads N |
//   address TEXT |
//   package PLU NAME BARCODE PRICE FIXED ISSUED-QUANTITY RETURNED-QUANTITY ISSUED-VALUE RETURNED-VALUE EXTRA...
//   goods PLU NAME BARCODE PRICE PACKAGE UNIT VAT FIXED GROUP SKIP SOLD-VALUE SOLD-QUANTITY EXTRA...
// Lines starting with '#' and empty lines are skipped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dob::sim::posnet {

inline constexpr size_t kNameLength = 40;
inline constexpr size_t kBarcodeLength = 13;
inline constexpr size_t kMostBarcodes = 10;

struct Goods {
  uint32_t plu = 0;
  std::string name;  // code page 1250
  std::string barcode;
  int64_t price = 0;  // hundredths
  uint32_t packagePlu = 0;  // 0: none
  uint32_t unit = 0;
  uint32_t vat = 0;
  bool fixedPrice = true;
  uint32_t group = 1;
  bool skip = false;  // read back with the skip flag set
  std::vector<std::string> extraBarcodes;
  int64_t soldValue = 0;     // hundredths
  int64_t soldQuantity = 0;  // thousandths
  bool operator==(const Goods&) const = default;
  bool hasStatistics() const { return soldValue != 0 || soldQuantity != 0; }
};

struct Package {
  uint32_t plu = 0;
  std::string name;
  std::string barcode;
  int64_t price = 0;
  bool fixedPrice = true;
  std::vector<std::string> extraBarcodes;
  int64_t issuedQuantity = 0;    // thousandths
  int64_t returnedQuantity = 0;  // thousandths
  int64_t issuedValue = 0;       // hundredths
  int64_t returnedValue = 0;     // hundredths
  bool operator==(const Package&) const = default;
  bool hasStatistics() const {
    return issuedQuantity != 0 || returnedQuantity != 0 || issuedValue != 0 || returnedValue != 0;
  }
};

// Records with the fields a test or the demo gives most often.
Goods goodsRecord(uint32_t plu, std::string name, int64_t price, std::string barcode = "");
Package packageRecord(uint32_t plu, std::string name, int64_t price, std::string barcode = "");

enum class RecordKind { goods, package };

class PosnetRegister {
public:
  PosnetRegister();

  uint32_t highestGoodsPlu = 4000;
  uint32_t highestPackagePlu = 100;
  std::set<uint32_t> groups;  // programmed groups (1 to 20)
  bool userLoggedIn = false;
  uint32_t logoutReads = 0;
  std::string address;  // the Ethernet address the register answers at; empty: any

  const std::map<uint32_t, Goods>& goods() const { return m_goods; }
  const std::map<uint32_t, Package>& packages() const { return m_packages; }
  const Goods* findGoods(uint32_t plu) const;
  const Package* findPackage(uint32_t plu) const;

  // Commands; each returns a status of libposnet.h.
  uint32_t programGoods(Goods goods);
  uint32_t programPackage(Package package);
  // Bar codes of a record: the list's first line is its bar code, every further non-empty line an extra one.
  uint32_t setBarcodes(RecordKind kind, uint32_t plu, std::string_view list);
  uint32_t changePrice(RecordKind kind, uint32_t plu, int64_t price);
  uint32_t deleteGoods(uint32_t plu);
  uint32_t deletePackage(uint32_t plu);
  uint32_t deleteAllGoods();
  uint32_t deleteAllPackages();
  void clearGoodsStatistics();
  void clearPackageStatistics();
  // A status read: whether a user is logged in (a logout in progress counts one read down).
  bool readUserLoggedIn();
  void logout();

  // Sales, for the tests and the demo (quantities in thousandths, values in hundredths).
  void sell(uint32_t plu, int64_t quantity, int64_t value);
  void issuePackage(uint32_t plu, int64_t quantity, int64_t value);
  void returnPackage(uint32_t plu, int64_t quantity, int64_t value);
  // Sets a goods' skip flag (the record is read back with it).
  void setSkip(uint32_t plu, bool skip);

  // The state file's text, and the register it describes (nullopt with `error` set when it is damaged).
  std::string save() const;
  static std::optional<PosnetRegister> load(std::string_view text, std::string& error);

private:
  bool barcodeTaken(const std::string& code, RecordKind kind, uint32_t plu) const;
  bool barcodesTaken(const std::vector<std::string>& codes, RecordKind kind, uint32_t plu) const;

  std::map<uint32_t, Goods> m_goods;
  std::map<uint32_t, Package> m_packages;
  bool m_logoutPending = false;
};

// Texts of the state file: the escaped form of a field, and back (nullopt for a bad escape).
std::string escapeField(std::string_view text);
std::optional<std::string> unescapeField(std::string_view text);

}  // namespace dob::sim::posnet
