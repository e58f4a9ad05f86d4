/*
 * Prints a receipt document on the Elemis printer. readItems checks every item against the
 * printer's fields and sorts goods from packaging; chooseAttach and planGoodsLines decide which
 * issued packaging is printed on a goods line; planPayment fixes the payment form and amount
 * before anything is sent. print then runs up to three steps in order, each through finishStep:
 * goods lines with the payment, issued packaging printed apart, then returned packaging. The steps
 * share the link's pending code, which each transaction leaves behind and reportCode turns into an
 * error message. The journal marks printing, paying and registered around the payment.
 */
#include "plugins/elemis/receipt.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "framework/schemas/receiptjournal.h"
#include "platform/os/faultpoint.h"
#include "devbase/devbase.h"
#include "platform/os/clock.h"
#include "platform/text/format.h"
#include "plugins/skeleton/limittext.h"

namespace plugelemis {

namespace receipt = dob::schemas::receipt;

namespace {

// In these formats %s takes kGoodsWord or kPackagingWord, chosen by refuseItem.
constexpr const char* kZeroPrice = "%s z zerow\xb9 cen\xb9 nie mo\xbf" "e by\xe6 zafiskalizowany";
constexpr const char* kOutOfRange =
    "%s o ilo\x9c" "ci lub cenie poza zakresem drukarki nie mo\xbf" "e by\xe6 zafiskalizowany";
constexpr const char* kGoodsWord = "Towar";
constexpr const char* kPackagingWord = "Opakowanie";
constexpr const char* kNoMemory = "Brak potrzebnej pami\xea" "ci do wykonania operacji";
constexpr const char* kMixedPayment =
    "Paragon nie mo\xbf" "e by\xe6 zap\xb3" "acony jednocze\x9cnie got\xf3wk\xb9 i kart\xb9"
    " - nie zosta\xb3 wydrukowany";
constexpr const char* kNoPaymentForm = "Nieprawid\xb3owa kwota zap\xb3" "aty got\xf3wk\xb9 lub kart\xb9"
                                       " - paragon nie zosta\xb3 wydrukowany";
constexpr const char* kPaymentOutOfRange = "Kwota zap\xb3" "aty poza zakresem drukarki - paragon nie zosta\xb3"
                                           " wydrukowany";
// Takes the card amount, then the receipt total the printer computes, both as amountText gives
// them.
constexpr const char* kCardNotTotal =
    "Kwota zap\xb3" "aty kart\xb9 (%s) r\xf3\xbfni si\xea od sumy paragonu w drukarce (%s): kart\xb9 p\xb3" "aci si\xea"
    " ca\xb3y paragon, a opakowania drukowane osobno rozlicza si\xea got\xf3wk\xb9 - paragon nie zosta\xb3"
    " wydrukowany";
constexpr const char* kPackagingNotPaid =
    "Zap\xb3" "ata got\xf3wk\xb9 nie pokrywa opakowa\xf1 wydanych osobno (%s) - paragon nie zosta\xb3 wydrukowany";
// Left-aligned into the 20-character payment text of a card payment.
constexpr const char* kCardText = "Zap\xb3" "acono_kart\xb9";

// Names on goods and packaging lines are cut or padded to this width.
constexpr size_t kNameWidth = 32;
constexpr size_t kPaymentTextWidth = 20;
constexpr size_t kSystemNumberLength = 17;
// Sent between the quantity and the price field of every goods and packaging line.
const std::string kUnit(4, ' ');
// Fills the packaging part of a goods line without packaging: one flag digit and a 10-digit price,
// as long as "1" plus priceField.
const std::string kNoPackaging(11, '0');
// The eighteen Polish letters in code page 1250 and the punctuation a goods name may hold.
constexpr const char* kNameCharacters =
    "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf" ".,+-%()'\" =#";

// 0xC0 is not among kNameCharacters, so the delimiter never passes.
bool allowedInGoodsName(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) return true;
  // strchr also finds the terminating NUL, so without the zero test a NUL byte would count as
  // allowed.
  return byte != 0 && std::strchr(kNameCharacters, c) != nullptr;
}

// The printer's fields: a quantity of thousandths in 9 characters and an amount of hundredths in 10, a sign taking
// one of them, each a 32-bit number. A value wider than its field would shift the rest of the line, so it is refused
// with the field's bounds.
constexpr int64_t kLowestQuantity = -99999999;
constexpr int64_t kHighestQuantity = 999999999;
constexpr int64_t kLowestAmount = -999999999;
// The highest amount is set by the 32-bit cast in amountField: INT32_MAX already has 10 digits.
constexpr int64_t kHighestAmount = INT32_MAX;

bool fitsQuantityField(int64_t thousandths) { return thousandths >= kLowestQuantity && thousandths <= kHighestQuantity; }
bool fitsField(int64_t hundredths) { return hundredths >= kLowestAmount && hundredths <= kHighestAmount; }

// A quantity in thousandths (9 digits) and an amount in hundredths (10 digits).
std::string quantityField(int64_t tenThousandths) {
  // Division truncates toward zero: 12345 (1.2345) gives "000001234", -50 gives "-00000005", the
  // sign taking one digit.
  return dob::text::format("%09i", static_cast<int32_t>(tenThousandths / 10));
}
// 2656 hundredths give "0000002656".
std::string amountField(int64_t hundredths) { return dob::text::format("%010i", static_cast<int32_t>(hundredths)); }
// The price is truncated to hundredths: 265600 gives "0000002656".
std::string priceField(int64_t tenThousandths) { return amountField(tenThousandths / 100); }

// The result is always exactly `width` characters.
std::string leftAligned(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

// What the printer makes of a line of `quantity` at `price` (both in ten-thousandths, sent as thousandths and
// hundredths): the product rounded half away from zero to hundredths.
int64_t printerValue(int64_t quantity, int64_t price) {
  // Thousandths times hundredths gives hundred-thousandths; the 128-bit product keeps large lines
  // from overflowing. Quantity 15000 and price 19900 give 1500 × 199 = 298500.
  const __int128 product = static_cast<__int128>(quantity / 10) * (price / 100);
  // 298500 becomes (298500 + 500) / 1000 = 299, that is 2,99; -298500 becomes -299.
  const __int128 value = product >= 0 ? (product + 500) / 1000 : -((-product + 500) / 1000);
  return static_cast<int64_t>(value);
}

// A number of units of which `decimals` digits are after the `point`.
std::string decimalText(int64_t units, int decimals, char point) {
  long long scale = 1;
  for (int digit = 0; digit < decimals; ++digit) scale *= 10;
  // Working on the magnitude keeps the sign of values under one unit: -5 with two decimals gives
  // "-0,05".
  const long long magnitude = units < 0 ? -static_cast<long long>(units) : units;
  return dob::text::format("%s%lld%c%0*lld", units < 0 ? "-" : "", magnitude / scale, point, decimals,
                           magnitude % scale);
}

// An amount in hundredths as the receipt shows it ("26,56").
std::string amountText(int64_t hundredths) { return decimalText(hundredths, 2, ','); }

// The bounds of the quantity and amount fields, as a refusal states them.
std::string quantityBound() {
  // Gives "-99999.999" and "999999.999"; the amounts are "-9999999.99" and "21474836.47".
  return dob::plugin::rangeText(decimalText(kLowestQuantity, 3, '.'), decimalText(kHighestQuantity, 3, '.'));
}
std::string amountBound() {
  return dob::plugin::rangeText(decimalText(kLowestAmount, 2, '.'), decimalText(kHighestAmount, 2, '.'));
}

// An error message about one receipt item, followed by `bound` (the bounds of a value out of range); the error
// number becomes -1.
int refuseItem(const char* format, const CTowarDF& item, const std::string& bound = std::string()) {
  const std::string text = dob::text::format(format, item.Ty == 'T' ? kGoodsWord : kPackagingWord) + bound;
  CKomunikat message("E", text.c_str(), 0, true);
  message.DodajTowar(item.Id);
  // Without a report the message is lost, but the error number is still set.
  if (raport != nullptr) raport->DodajKomunikat(message);
  return SetErrorNum(-1);
}

}  // namespace

// The name is cut to 32 bytes before the filter, and goodsLine pads it back to 32.
std::string elemisGoodsName(const CTowarDF& item) {
  std::string name = item.Na.substr(0, kNameWidth);
  for (char& c : name) {
    if (!allowedInGoodsName(c)) c = '.';
  }
  return name;
}

std::string elemisPackagingName(const CTowarDF& item) {
  // The price in hundredths, at least six digits: 5000 (0.50) gives "000050".
  const std::string price = dob::text::format("%06i", static_cast<int32_t>(item.CB.GetRaw() / 100));
  const size_t room = kNameWidth > price.size() ? kNameWidth - price.size() : 0;
  // Only the delimiter leaves the name; the name is cut so that name and price fit 32 characters,
  // here 26 and 6.
  return withoutDelimiters(item.Na).substr(0, room) + price;
}

int ElemisReceipt::print() {
  // All planning is done before the first command, so a refusal or an allocation failure leaves
  // the printer untouched.
  try {
    if (const int result = readItems()) return result;
    m_attach = chooseAttach();
    planGoodsLines();
    if (const int result = planPayment()) return result;
  } catch (const std::bad_alloc&) {
    return SetError(kNoMemory);
  }
  // Clearing before any line runs only when the receipt holds packaging items.
  if (m_printer.settings().packagingClearing == kClearAlways && m_packagingItems > 0) clearPackagingMemory();
  if (m_hasGoods && GetErrorNum() == 0) finishStep([this] { return printGoodsLines(); });
  if (GetErrorNum() == 0 && m_attach == Attach::separately) finishStep([this] { return printPackaging(true); });
  if (GetErrorNum() == 0) finishStep([this] { return printPackaging(false); });
  return GetErrorNum();
}

int ElemisReceipt::readItems() {
  sterUni->TwIterReset();
  while (!sterUni->TwIterEmpty() && GetErrorNum() == 0) {
    const CTowarDF& item = sterUni->TwIterGetNextDF();
    // Quantities and prices are raw values in ten-thousandths.
    const int64_t quantity = item.Il.GetRaw();
    if (item.CB.GetRaw() == 0) return refuseItem(kZeroPrice, item);
    // A returned packaging's quantity goes out without its sign.
    const int64_t printedQuantity = item.Ty != 'T' && quantity < 0 ? -(quantity / 10) : quantity / 10;
    if (!fitsQuantityField(printedQuantity)) return refuseItem(kOutOfRange, item, quantityBound());
    if (!fitsField(item.CB.GetRaw() / 100)) return refuseItem(kOutOfRange, item, amountBound());
    m_items.push_back(&item);
    const Entry entry{item.CB.GetRaw(), quantity, item.WB.GetRaw(), false};
    if (item.Ty == 'T') {
      m_hasGoods = true;
      // Only whole units count: 2.5 adds 2.
      m_goodsUnits += quantity / 10000;
      m_goods.push_back(entry);
    } else {
      ++m_packagingItems;
      // Only issued packaging can be attached to goods; a packaging item of quantity zero is
      // counted for clearing but no step prints it.
      if (quantity > 0) {
        m_packagingUnits += quantity / 10000;
        m_packaging.push_back(entry);
      }
    }
  }
  return GetErrorNum();
}

ElemisReceipt::Attach ElemisReceipt::chooseAttach() {
  // No issued packaging, or more packaging units than goods units, leaves all packaging for its
  // own document.
  if (m_goodsUnits < m_packagingUnits || m_packagingUnits <= 0) return Attach::separately;
  // Goods 3 and 2 with packaging 2 match equally; goods 3 with packaging 2 only split.
  if (attachAll(true)) return Attach::equalQuantity;
  if (attachAll(false)) return Attach::splitting;
  return Attach::separately;
}

// Each packaging in turn takes the first free goods in item order, equal in quantity or at least
// as large; one packaging without goods fails the whole try.
bool ElemisReceipt::attachAll(bool equalOnly) {
  for (Entry& goods : m_goods) goods.taken = false;
  for (Entry& packaging : m_packaging) packaging.taken = false;
  for (Entry& packaging : m_packaging) {
    const auto goods = std::find_if(m_goods.begin(), m_goods.end(), [&](const Entry& g) {
      return !g.taken && (equalOnly ? g.quantity == packaging.quantity : g.quantity >= packaging.quantity);
    });
    if (goods == m_goods.end()) return false;
    goods->taken = true;
    packaging.taken = true;
  }
  return true;
}

void ElemisReceipt::planGoodsLines() {
  // attachAll left its own marks; the lines pair again in item order.
  for (Entry& packaging : m_packaging) packaging.taken = false;
  m_lines.clear();
  for (const CTowarDF* item : m_items) {
    if (item->Ty != 'T') continue;
    const int64_t quantity = item->Il.GetRaw();
    if (m_attach != Attach::splitting) {
      Entry* packaging = m_attach == Attach::equalQuantity ? firstFreePackaging(true, quantity) : nullptr;
      if (packaging != nullptr) packaging->taken = true;
      m_lines.push_back(Line{item, quantity, packaging});
      continue;
    }
    int64_t remaining = quantity;
    // Splitting: goods 5 with packaging 2 give a line of 2 carrying the packaging and a line of 3
    // without.
    if (Entry* packaging = firstFreePackaging(false, quantity)) {
      m_lines.push_back(Line{item, packaging->quantity, packaging});
      packaging->taken = true;
      remaining -= packaging->quantity;
    }
    if (remaining > 0) m_lines.push_back(Line{item, remaining, nullptr});
  }
}

int64_t ElemisReceipt::receiptTotal() const {
  int64_t total = 0;
  // Each line is rounded as the printer rounds it, so the sum equals the total the printer keeps;
  // packaging on a line adds its price times the line's quantity.
  for (const Line& line : m_lines) {
    total += printerValue(line.quantity, line.item->CB.GetRaw());
    if (line.packaging != nullptr) total += printerValue(line.quantity, line.packaging->price);
  }
  return total;
}

int64_t ElemisReceipt::packagingTotal(bool issued) const {
  // Issued packaging that rides on goods lines is already in receiptTotal.
  if (issued && m_attach != Attach::separately) return 0;
  int64_t total = 0;
  for (const CTowarDF* item : m_items) {
    const int64_t quantity = item->Il.GetRaw();
    if (item->Ty == 'T' || (issued ? quantity <= 0 : quantity >= 0)) continue;
    // Returned packaging is valued at its positive quantity.
    total += printerValue(issued ? quantity : -quantity, item->CB.GetRaw());
  }
  return total;
}

int ElemisReceipt::planPayment() {
  const CDokument& document = sterUni->GetDokument();
  // Cash and card come in hundredths after the division, like every other amount here.
  const int64_t cash = document.ZG.GetRaw() / 100;
  const int64_t card = document.ZK.GetRaw() / 100;
  if (!fitsField(cash) || !fitsField(card)) return SetError((kPaymentOutOfRange + amountBound()).c_str());
  const int64_t total = m_hasGoods ? receiptTotal() : 0;
  // The cash the packaging documents settle: taken for the issued packaging, given back for the returned.
  const int64_t settledApart = packagingTotal(true) - packagingTotal(false);
  // A card pays exactly the receipt total; cash beside it may only settle the packaging documents.
  if (card > 0) {
    if (card != total) {
      if (cash > 0) return SetError(kMixedPayment);
      return SetError(dob::text::format(kCardNotTotal, amountText(card).c_str(), amountText(total).c_str()).c_str());
    }
    if (cash < settledApart) {
      return SetError(dob::text::format(kPackagingNotPaid, amountText(settledApart).c_str()).c_str());
    }
    m_payment = Payment{true, total};
  } else if (card < 0) {
    return SetError(kNoPaymentForm);
  } else if (cash == 0) {
    m_payment = Payment{false, total};  // the document names no payment: the receipt is paid in cash
  } else {
    // Total 10,00, issued packaging apart 2,00, returned 0,50 and cash 20,00 give settledApart
    // 1,50, handed 18,50 and a payment of 18,50; cash under the total pays the total.
    const int64_t handed = cash - settledApart;  // what the buyer hands over for the receipt
    if (handed < 0) return SetError(kNoPaymentForm);
    m_payment = Payment{false, std::max(total, handed)};
  }
  // Sums of lines that each fit may still exceed the field, so the totals are checked only now.
  if (!fitsField(total) || !fitsField(m_payment.amount) || !fitsField(settledApart)) {
    return SetError((kPaymentOutOfRange + amountBound()).c_str());
  }
  return 0;
}

template <typename Step>
int ElemisReceipt::finishStep(Step step) {
  // A step that failed with an error number is not retried.
  if (step() != 0) return GetErrorNum();
  // handleLineCode leaves a price conflict pending and unreported for this test; the step runs
  // once more only when the clearing left no code.
  if (m_link.pendingCode() == kCodePriceConflict && m_printer.settings().packagingClearing == kClearOnConflict &&
      clearPackagingMemory() == 0 && m_link.pendingCode() == 0) {
    step();
  }
  // Whatever code is left, including one from the second run, is reported here.
  return m_link.reportCode();
}

ElemisReceipt::Entry* ElemisReceipt::firstFreePackaging(bool equalOnly, int64_t quantity) {
  for (Entry& packaging : m_packaging) {
    // Returns the first free packaging in list order, of equal quantity or of no more than the
    // goods' quantity.
    if (!packaging.taken && (equalOnly ? packaging.quantity == quantity : packaging.quantity <= quantity)) {
      return &packaging;
    }
  }
  return nullptr;
}

std::string ElemisReceipt::goodsLine(const Line& line) const {
  const CTowarDF& item = *line.item;
  // Quantity 9, blanks 4, price 10, Va two digits, packaging flag and price 11, name 32: 68
  // characters.
  return quantityField(line.quantity) + kUnit + priceField(item.CB.GetRaw()) + dob::text::format("%02i", item.Va) +
         (line.packaging != nullptr ? "1" + priceField(line.packaging->price) : kNoPackaging) +
         leftAligned(elemisGoodsName(item), kNameWidth);
}

// `lines` counts the lines the printer took; a code is handled with whether earlier lines were
// printed, for the abort.
bool ElemisReceipt::sendLine(int command, const std::string& data, int& lines, int& result) {
  result = m_link.transact(command, data);
  if (result != 0) return false;
  if (m_link.pendingCode() != 0) {
    result = handleLineCode(lines > 0);
    return false;
  }
  ++lines;
  return true;
}

int ElemisReceipt::printGoodsLines() {
  int lines = 0;
  int result = 0;
  if (!m_lines.empty()) {
    // The journal notes printing before the first line reaches the printer.
    if (const int error = m_printer.journal().record(receipt::kPrinting)) return error;
  }
  for (const Line& line : m_lines) {
    if (GetErrorNum() != 0) break;
    dob::os::sleepMs(kGoodsLineWaitMs);
    if (!sendLine(kGoodsLine, goodsLine(line), lines, result)) return result;
  }
  if (GetErrorNum() == 0 && lines > 0) {
    dob::os::faultPoint("elemis:lines-sent");
    // The payment follows only when at least one line was printed.
    return payReceipt();
  }
  return GetErrorNum();
}

int ElemisReceipt::payReceipt() {
  if (m_printer.settings().systemNumber) {
    // The document number loses the delimiter and is cut to 17 characters, its blanks becoming
    // underscores.
    std::string number = withoutDelimiters(sterUni->GetDokument().Nu).substr(0, kSystemNumberLength);
    std::replace(number.begin(), number.end(), ' ', '_');
    if (const int error = m_link.transact(kSystemNumber, number)) return error;
    if (m_link.pendingCode() != 0) {
      m_link.reportCode();
      // After a refused system number the printed lines are aborted.
      return m_printer.abortDocument(true);
    }
  }
  // Form "1" with the card text or "0" with twenty zeros, followed by the 10-digit amount.
  const std::string form = m_payment.card ? "1" + leftAligned(kCardText, kPaymentTextWidth)
                                          : "0" + std::string(kPaymentTextWidth, '0');
  // The paying state is recorded before the payment is sent; if recording fails, the receipt is
  // aborted unpaid.
  if (const int error = m_printer.journal().record(receipt::kPaying)) {
    m_printer.abortDocument(true);
    return error;
  }
  // A port error leaves the payment's outcome unknown: the journal says so until the next load asks the printer.
  if (const int error = m_link.transact(kPayment, form + amountField(m_payment.amount))) return error;
  if (m_link.pendingCode() == 0) {
    dob::os::faultPoint("elemis:paid");
    if (const int error = m_printer.journal().record(receipt::kRegistered)) return error;
    return GetErrorNum();
  }
  // A refused payment is reported and the open receipt aborted.
  m_link.reportCode();
  return m_printer.abortDocument(true);
}

int ElemisReceipt::printPackaging(bool issued) {
  int lines = 0;
  int result = 0;
  for (const CTowarDF* item : m_items) {
    if (GetErrorNum() != 0) break;
    const int64_t quantity = item->Il.GetRaw();
    if (item->Ty == 'T' || (issued ? quantity <= 0 : quantity >= 0)) continue;
    // Returned packaging goes out with its quantity made positive.
    const std::string data = quantityField(issued ? quantity : -quantity) + kUnit + priceField(item->CB.GetRaw()) +
                             leftAligned(elemisPackagingName(*item), kNameWidth);
    if (!sendLine(issued ? kIssuedPackaging : kReturnedPackaging, data, lines, result)) return result;
  }
  // The closing command follows only when at least one line was printed, and not after a refused
  // line.
  if (lines > 0) {
    if (const int error = m_link.transact(issued ? kIssuedPackagingEnd : kReturnedPackagingEnd, kByte0)) return error;
  }
  return GetErrorNum();
}

int ElemisReceipt::handleLineCode(bool linesPrinted) {
  const int code = m_link.pendingCode();
  // A price conflict stays unreported so that finishStep can clear packaging memory and retry.
  if (code != kCodePriceConflict) m_link.reportCode();
  if (const int result = m_printer.abortDocument(linesPrinted)) return result;
  // The abort may clear the pending code; putting it back lets finishStep still see the conflict.
  if (m_link.pendingCode() == 0) m_link.setPendingCode(code);
  return 0;
}

int ElemisReceipt::clearPackagingMemory() {
  if (const int error = m_link.transact(kClearPackaging, kByte1)) return error;
  // The status code 0xAA counts as success; any other code stays pending for the caller.
  if (m_link.pendingCode() == kCodeStatusAA) m_link.setPendingCode(0);
  return 0;
}

}  // namespace plugelemis
