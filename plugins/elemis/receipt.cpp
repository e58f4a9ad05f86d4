#include "plugins/elemis/receipt.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "devbase/devbase.h"
#include "platform/os/clock.h"
#include "platform/text/format.h"

namespace plugelemis {

namespace {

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
constexpr const char* kCardText = "Zap\xb3" "acono_kart\xb9";

constexpr size_t kNameWidth = 32;
constexpr size_t kPaymentTextWidth = 20;
constexpr size_t kSystemNumberLength = 17;
const std::string kUnit(4, ' ');
const std::string kNoPackaging(11, '0');
// The eighteen Polish letters in code page 1250 and the punctuation a goods name may hold.
constexpr const char* kNameCharacters =
    "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf" ".,+-%()'\" =#";

bool allowedInGoodsName(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) return true;
  return byte != 0 && std::strchr(kNameCharacters, c) != nullptr;
}

bool fitsField(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// A quantity in thousandths (9 digits) and an amount in hundredths (10 digits).
std::string quantityField(int64_t tenThousandths) {
  return dob::text::format("%09i", static_cast<int32_t>(tenThousandths / 10));
}
std::string amountField(int64_t hundredths) { return dob::text::format("%010i", static_cast<int32_t>(hundredths)); }
std::string priceField(int64_t tenThousandths) { return amountField(tenThousandths / 100); }

std::string leftAligned(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

// quantity x price, both in ten-thousandths, in ten-thousandths (truncated toward zero).
int64_t productOf(int64_t quantity, int64_t price) {
  return static_cast<int64_t>(static_cast<__int128>(quantity) * price / 10000);
}

// An error message about one receipt item; the error number becomes -1.
int refuseItem(const char* format, const CTowarDF& item) {
  CKomunikat message("E", dob::text::format(format, item.Ty == 'T' ? kGoodsWord : kPackagingWord).c_str(), 0, true);
  message.DodajTowar(item.Id);
  if (raport != nullptr) raport->DodajKomunikat(message);
  return SetErrorNum(-1);
}

}  // namespace

std::string elemisGoodsName(const CTowarDF& item) {
  std::string name = item.Na.substr(0, kNameWidth);
  for (char& c : name) {
    if (!allowedInGoodsName(c)) c = '.';
  }
  return name;
}

std::string elemisPackagingName(const CTowarDF& item) {
  const std::string price = dob::text::format("%06i", static_cast<int32_t>(item.CB.GetRaw() / 100));
  const size_t room = kNameWidth > price.size() ? kNameWidth - price.size() : 0;
  return withoutDelimiters(item.Na).substr(0, room) + price;
}

int ElemisReceipt::print() {
  try {
    if (const int result = readItems()) return result;
    m_attach = chooseAttach();
    if (m_hasGoods) {
      if (const int result = checkPayment()) return result;
    }
  } catch (const std::bad_alloc&) {
    return SetError(kNoMemory);
  }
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
    const int64_t quantity = item.Il.GetRaw();
    if (item.CB.GetRaw() == 0) return refuseItem(kZeroPrice, item);
    if (!fitsField(quantity / 10) || !fitsField(item.CB.GetRaw() / 100)) return refuseItem(kOutOfRange, item);
    m_items.push_back(&item);
    const Entry entry{item.CB.GetRaw(), quantity, item.WB.GetRaw(), false};
    if (item.Ty == 'T') {
      m_hasGoods = true;
      m_goodsUnits += quantity / 10000;
      m_goods.push_back(entry);
    } else {
      ++m_packagingItems;
      if (quantity > 0) {
        m_packagingUnits += quantity / 10000;
        m_packaging.push_back(entry);
      }
    }
  }
  return GetErrorNum();
}

ElemisReceipt::Attach ElemisReceipt::chooseAttach() {
  if (m_goodsUnits < m_packagingUnits || m_packagingUnits <= 0) return Attach::separately;
  if (attachAll(true)) return Attach::equalQuantity;
  if (attachAll(false)) return Attach::splitting;
  return Attach::separately;
}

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

int ElemisReceipt::checkPayment() const {
  const CDokument& document = sterUni->GetDokument();
  const int64_t cash = document.ZG.GetRaw() / 100;
  const int64_t card = document.ZK.GetRaw() / 100;
  if (!fitsField(cash) || !fitsField(card)) return SetError(kPaymentOutOfRange);
  if (cash > 0 && card > 0) return SetError(kMixedPayment);
  if (!paymentFor(0)) return SetError(kNoPaymentForm);
  return 0;
}

std::optional<ElemisReceipt::Payment> ElemisReceipt::paymentFor(int64_t total) const {
  const CDokument& document = sterUni->GetDokument();
  const int64_t cash = document.ZG.GetRaw() / 100;
  const int64_t card = document.ZK.GetRaw() / 100;
  if (cash > 0 || (cash == 0 && card == 0)) return Payment{false, std::max(total, cash)};
  if (card > 0) return Payment{true, total};
  return std::nullopt;
}

template <typename Step>
int ElemisReceipt::finishStep(Step step) {
  if (step() != 0) return GetErrorNum();
  if (m_link.pendingCode() == kCodePriceConflict && m_printer.settings().packagingClearing == kClearOnConflict &&
      clearPackagingMemory() == 0 && m_link.pendingCode() == 0) {
    step();
  }
  return m_link.reportCode();
}

ElemisReceipt::Entry* ElemisReceipt::firstFreePackaging(bool equalOnly, int64_t quantity) {
  for (Entry& packaging : m_packaging) {
    if (!packaging.taken && (equalOnly ? packaging.quantity == quantity : packaging.quantity <= quantity)) {
      return &packaging;
    }
  }
  return nullptr;
}

std::string ElemisReceipt::goodsLine(const CTowarDF& item, int64_t quantity, const Entry* packaging) const {
  return quantityField(quantity) + kUnit + priceField(item.CB.GetRaw()) + dob::text::format("%02i", item.Va) +
         (packaging != nullptr ? "1" + priceField(packaging->price) : kNoPackaging) +
         leftAligned(elemisGoodsName(item), kNameWidth);
}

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
  for (Entry& packaging : m_packaging) packaging.taken = false;
  int lines = 0;
  int result = 0;
  int64_t total = 0;
  for (const CTowarDF* item : m_items) {
    if (GetErrorNum() != 0) break;
    if (item->Ty != 'T') continue;
    const int64_t quantity = item->Il.GetRaw();
    const int64_t price = item->CB.GetRaw();
    if (m_attach != Attach::splitting) {
      total += item->WB.GetRaw();
      Entry* packaging = m_attach == Attach::equalQuantity ? firstFreePackaging(true, quantity) : nullptr;
      if (packaging != nullptr) {
        total += packaging->value;
        packaging->taken = true;
      }
      dob::os::sleepMs(kGoodsLineWaitMs);
      if (!sendLine(kGoodsLine, goodsLine(*item, quantity, packaging), lines, result)) return result;
      continue;
    }
    int64_t remaining = quantity;
    if (Entry* packaging = firstFreePackaging(false, quantity)) {
      total += productOf(packaging->quantity, price) + packaging->value;
      dob::os::sleepMs(kGoodsLineWaitMs);
      if (!sendLine(kGoodsLine, goodsLine(*item, packaging->quantity, packaging), lines, result)) return result;
      packaging->taken = true;
      remaining -= packaging->quantity;
    }
    if (remaining > 0) {
      total += productOf(remaining, price);
      dob::os::sleepMs(kGoodsLineWaitMs);
      if (!sendLine(kGoodsLine, goodsLine(*item, remaining, nullptr), lines, result)) return result;
    }
  }
  if (GetErrorNum() == 0 && lines > 0) return payReceipt(total);
  return GetErrorNum();
}

int ElemisReceipt::payReceipt(int64_t total) {
  if (m_printer.settings().systemNumber) {
    std::string number = withoutDelimiters(sterUni->GetDokument().Nu).substr(0, kSystemNumberLength);
    std::replace(number.begin(), number.end(), ' ', '_');
    if (const int error = m_link.transact(kSystemNumber, number)) return error;
    if (m_link.pendingCode() != 0) {
      m_link.reportCode();
      return m_printer.abortDocument(true);
    }
  }
  const std::optional<Payment> payment = paymentFor(total / 100);
  if (!payment) {  // refused before the first line; kept so that no receipt is ever left open
    SetError(kNoPaymentForm);
    return m_printer.abortDocument(true);
  }
  const std::string form = payment->card ? "1" + leftAligned(kCardText, kPaymentTextWidth)
                                         : "0" + std::string(kPaymentTextWidth, '0');
  if (const int error = m_link.transact(kPayment, form + amountField(payment->amount))) return error;
  if (m_link.pendingCode() == 0) return GetErrorNum();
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
    const std::string data = quantityField(issued ? quantity : -quantity) + kUnit + priceField(item->CB.GetRaw()) +
                             leftAligned(elemisPackagingName(*item), kNameWidth);
    if (!sendLine(issued ? kIssuedPackaging : kReturnedPackaging, data, lines, result)) return result;
  }
  if (lines > 0) {
    if (const int error = m_link.transact(issued ? kIssuedPackagingEnd : kReturnedPackagingEnd, kByte0)) return error;
  }
  return GetErrorNum();
}

int ElemisReceipt::handleLineCode(bool linesPrinted) {
  const int code = m_link.pendingCode();
  if (code != kCodePriceConflict) m_link.reportCode();
  if (const int result = m_printer.abortDocument(linesPrinted)) return result;
  if (m_link.pendingCode() == 0) m_link.setPendingCode(code);
  return 0;
}

int ElemisReceipt::clearPackagingMemory() {
  if (const int error = m_link.transact(kClearPackaging, kByte1)) return error;
  if (m_link.pendingCode() == kCodeStatusAA) m_link.setPendingCode(0);
  return 0;
}

}  // namespace plugelemis
