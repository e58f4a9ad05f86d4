// The stand-in command library of the POSNET registers (libhlapi.h) over the simulated register of
// session.h. Parameters are checked as the register would check them: a name of 1 to 40 bytes, bar codes of
// at most 13 digits, amounts as whole numbers, VAT rates 0 to 6, flags 0 or 1; a bad one is
// POSNET_STATUS_BAD_PARAMETER with its position (the PLU is parameter 1).
#include "plugins/posnet/libhlapi.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "simulators/posnet/session.h"

// Gives each extern "C" entry point default visibility, so the shared library exports it even when
// the build hides symbols by default.
#define DOB_POSNET_EXPORT __attribute__((visibility("default")))

namespace {

using dob::sim::posnet::Goods;
using dob::sim::posnet::Package;
using dob::sim::posnet::PosnetRegister;
using dob::sim::posnet::Reading;
using dob::sim::posnet::RecordKind;
using dob::sim::posnet::RequestResult;
using dob::sim::posnet::Session;
using dob::sim::posnet::quoted;

// Checked only in POSS_PLUIns, where a larger rate fails as parameter 10.
constexpr uint32_t kHighestVat = 6;
// Fifteen nines stay far below the int64_t limit, so the accumulation in parseAmount cannot
// overflow.
constexpr size_t kLongestAmount = 15;
// Reported through POSG_CashRegStatusGet, where putText cuts it to POSNET_TEXT_SIZE - 1 bytes.
constexpr const char* kRegisterName = "POSNET (sim-posnet)";

// Joins arguments with ", ", giving for example "5, 0, 0"; the text goes to Session::command
// together with the function name.
std::string list(std::initializer_list<std::string> arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += (text.empty() ? "" : ", ") + argument;
  return text;
}

std::string n(uint32_t value) { return std::to_string(value); }

// Every POSS_ command reaches the register through here. Without a device or its session, the
// caller's request handle, when one was given, is set to null and NO_DEVICE returned. Otherwise
// Session::command gets the argument text, whether the command reads or changes the register, and
// the action that performs its checks and work on the register and the request's result.
POSNET_STATUS issue(POSNET_DEVICE device, POSNET_REQUEST* request, const char* function, const std::string& arguments,
                    Session::Effect effect, const Session::Action& action) {
  if (device == nullptr || device->session == nullptr) {
    if (request != nullptr) *request = nullptr;
    return POSNET_STATUS_NO_DEVICE;
  }
  return device->session->command(function, arguments, request, effect, action);
}

// Accepts only 1 to 15 decimal digits, with no sign, point or spaces: "1250" gives 1250, while
// "12.50", "-5" and "" fail.
bool parseAmount(const char* text, int64_t& value) {
  if (text == nullptr) return false;
  const size_t length = std::strlen(text);
  if (length == 0 || length > kLongestAmount) return false;
  value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// strlen counts bytes, so a name in multi-byte characters reaches kNameLength sooner than its
// character count suggests.
bool validName(const char* name) {
  return name != nullptr && name[0] != '\0' && std::strlen(name) <= dob::sim::posnet::kNameLength;
}

// Digits only, at most kBarcodeLength of them; a string with no characters passes.
bool validBarcode(std::string_view code) {
  return code.size() <= dob::sim::posnet::kBarcodeLength &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits at each newline and checks every piece: "590\nabc" fails on its second piece, while a
// trailing newline leaves an empty last piece that passes. A null list fails.
bool validBarcodeList(const char* list) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  for (;;) {
    const size_t end = rest.find('\n');
    if (!validBarcode(rest.substr(0, end))) return false;
    if (end == std::string_view::npos) return true;
    rest.remove_prefix(end + 1);
  }
}

bool isFlag(uint32_t value) { return value <= 1; }

// Caller buffers must hold POSNET_TEXT_SIZE bytes: longer text is cut to one less and a
// terminating NUL is always written. A null buffer is skipped, so callers may pass null for fields
// they do not want.
void putText(char* out, const std::string& text) {
  if (out == nullptr) return;
  const size_t length = std::min<size_t>(text.size(), POSNET_TEXT_SIZE - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// Writes a number through an optional out pointer, converting it to the field's type with
// static_cast.
template <typename Number>
void put(Number* out, uint64_t value) {
  if (out != nullptr) *out = static_cast<Number>(value);
}

// Newline-joins extra bar codes, the same layout validBarcodeList accepts on input.
std::string joined(const std::vector<std::string>& codes) {
  std::string text;
  for (const std::string& code : codes) text += (text.empty() ? "" : "\n") + code;
  return text;
}

// Ends a request whose results are read; the request's status, or POSNET_STATUS_NO_REQUEST when it holds
// no results of the kind asked for.
template <typename Fill>
POSNET_STATUS fetch(POSNET_REQUEST request, bool holdsResults, const char* function, Fill fill) {
  if (request == nullptr || request->session == nullptr) return POSNET_STATUS_NO_REQUEST;
  Session& session = *request->session;
  POSNET_STATUS status = request->status;
  // A request that succeeded but holds the wrong kind of result, such as a package read fetched
  // with POSG_PLURead, is reported as NO_REQUEST and nothing is filled.
  if (status == POSNET_STATUS_OK && !holdsResults) status = POSNET_STATUS_NO_REQUEST;
  if (status == POSNET_STATUS_OK) fill(request->result);
  // The outcome is noted before the request ends, so every fetch past the null check leaves one
  // note whatever its status.
  session.note(std::string(function) + "() = " + dob::sim::posnet::hexStatus(status));
  // The request is ended on every path past the null check, and the handle must not be used again
  // afterwards.
  session.endRequest(request);
  return status;
}

POSNET_STATUS startReading(POSNET_DEVICE device, POSNET_REQUEST* request, const char* function, RecordKind kind,
                           uint32_t context, uint32_t reserved1, uint32_t reserved2) {
  // Starts a record or statistics walk for one kind. The context check runs inside the action,
  // after the argument text has been handed on; any other context fails as parameter 1.
  return issue(device, request, function, list({n(context), n(reserved1), n(reserved2)}), Session::Effect::reads,
               [device, kind, context](PosnetRegister&, RequestResult&) -> POSNET_STATUS {
                 if (context != POSNET_CONTEXT_RECORDS && context != POSNET_CONTEXT_STATISTICS) {
                   return POSNET_STATUS_BAD_PARAMETER(1);
                 }
                 // The session keeps the walk's position, which later readNext calls move on.
                 device->session->startReading(
                     kind, context == POSNET_CONTEXT_RECORDS ? Reading::records : Reading::statistics);
                 return POSNET_STATUS_OK;
               });
}

// Each call asks the session for the next goods or package of the walk begun by startReading;
// their status is the command's status, and a found record lands in the result for the matching
// POSG_ reader.
POSNET_STATUS readNext(POSNET_DEVICE device, POSNET_REQUEST* request, const char* function, RecordKind kind,
                       Reading reading, const std::string& arguments) {
  return issue(device, request, function, arguments, Session::Effect::reads,
               [device, kind, reading](PosnetRegister&, RequestResult& result) {
                 return kind == RecordKind::goods ? device->session->nextGoods(reading, result)
                                                  : device->session->nextPackage(reading, result);
               });
}

// Shared by the goods and package price updates: the price is parameter 2 and must pass
// parseAmount before the register's changePrice sees it.
POSNET_STATUS updatePrice(POSNET_DEVICE device, POSNET_REQUEST* request, const char* function, RecordKind kind,
                          uint32_t plu, const char* price, uint32_t reserved) {
  return issue(device, request, function, list({n(plu), quoted(price), n(reserved)}), Session::Effect::changes,
               [kind, plu, price](PosnetRegister& reg, RequestResult&) {
                 int64_t amount = 0;
                 if (!parseAmount(price, amount)) return POSNET_STATUS_BAD_PARAMETER(2);
                 return reg.changePrice(kind, plu, amount);
               });
}

// Action for commands that need only a status; it writes nothing to the result, so POSG_Default,
// which fills nothing, is enough to end the request.
POSNET_STATUS succeed(PosnetRegister&, RequestResult&) { return POSNET_STATUS_OK; }

}  // namespace

extern "C" {

DOB_POSNET_EXPORT POSNET_STATUS POSS_VATGet(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved) {
  // Any status other than OK comes from Session::command, since the action itself only succeeds.
  return issue(device, request, "POSS_VATGet", n(reserved), Session::Effect::reads, succeed);
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_CashregStatusGet(POSNET_DEVICE device, POSNET_REQUEST* request,
                                                      uint32_t reserved) {
  // The logged-in state is copied into the result here and read out later by
  // POSG_CashRegStatusGet.
  return issue(device, request, "POSS_CashregStatusGet", n(reserved), Session::Effect::changes,
               [](PosnetRegister& reg, RequestResult& result) {
                 result.userLoggedIn = reg.readUserLoggedIn();
                 return POSNET_STATUS_OK;
               });
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_UserLogout(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved) {
  return issue(device, request, "POSS_UserLogout", n(reserved), Session::Effect::changes,
               [](PosnetRegister& reg, RequestResult&) {
                 reg.logout();
                 return POSNET_STATUS_OK;
               });
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_NEO_RepComm(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved) {
  // Reads nothing from the register; the action only succeeds.
  return issue(device, request, "POSS_NEO_RepComm", n(reserved), Session::Effect::reads, succeed);
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PackIns(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu,
                                             const char* name, const char* barcode, const char* price,
                                             const char* reservedText, uint32_t fixedPrice, uint32_t reserved1,
                                             uint32_t reserved2, uint32_t reserved3) {
  const std::string arguments = list({n(plu), quoted(name), quoted(barcode), quoted(price), quoted(reservedText),
                                      n(fixedPrice), n(reserved1), n(reserved2), n(reserved3)});
  return issue(device, request, "POSS_PackIns", arguments, Session::Effect::changes,
               [=](PosnetRegister& reg, RequestResult&) {
                 Package package;
                 package.plu = plu;
                 // Checks run in parameter order, so the first bad parameter is the one reported;
                 // reservedText, parameter 5, is not checked.
                 if (!validName(name)) return POSNET_STATUS_BAD_PARAMETER(2);
                 // A null bar code is refused here, before validBarcode builds a string_view from
                 // the pointer.
                 if (barcode == nullptr || !validBarcode(barcode)) return POSNET_STATUS_BAD_PARAMETER(3);
                 if (!parseAmount(price, package.price)) return POSNET_STATUS_BAD_PARAMETER(4);
                 if (!isFlag(fixedPrice)) return POSNET_STATUS_BAD_PARAMETER(6);
                 package.name = name;
                 package.barcode = barcode;
                 package.fixedPrice = fixedPrice == 1;
                 const POSNET_STATUS status = reg.programPackage(std::move(package));
                 // The session hears of the package only when the register accepted it.
                 if (status == POSNET_STATUS_OK) device->session->noteProgrammed(RecordKind::package, plu);
                 return status;
               });
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PLUIns(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu,
                                            const char* name, const char* barcode, const char* price,
                                            const char* reservedText, uint32_t packagePlu, uint32_t unit,
                                            uint32_t reserved1, uint32_t group, uint32_t vat, uint32_t reserved2,
                                            uint32_t fixedPrice, uint32_t reserved3, uint32_t reserved4,
                                            uint32_t reserved5, uint32_t reserved6, uint32_t reserved7) {
  const std::string arguments =
      list({n(plu), quoted(name), quoted(barcode), quoted(price), quoted(reservedText), n(packagePlu), n(unit),
            n(reserved1), n(group), n(vat), n(reserved2), n(fixedPrice), n(reserved3), n(reserved4), n(reserved5),
            n(reserved6), n(reserved7)});
  return issue(device, request, "POSS_PLUIns", arguments, Session::Effect::changes,
               [=](PosnetRegister& reg, RequestResult&) {
                 Goods goods;
                 goods.plu = plu;
                 // Checked in parameter order; packagePlu, group and the reserved values pass
                 // unchecked.
                 if (!validName(name)) return POSNET_STATUS_BAD_PARAMETER(2);
                 if (barcode == nullptr || !validBarcode(barcode)) return POSNET_STATUS_BAD_PARAMETER(3);
                 if (!parseAmount(price, goods.price)) return POSNET_STATUS_BAD_PARAMETER(4);
                 // Keeps unit within the 8-bit field POSG_PLURead writes back.
                 if (unit > UINT8_MAX) return POSNET_STATUS_BAD_PARAMETER(7);
                 if (vat > kHighestVat) return POSNET_STATUS_BAD_PARAMETER(10);
                 if (!isFlag(fixedPrice)) return POSNET_STATUS_BAD_PARAMETER(12);
                 goods.name = name;
                 goods.barcode = barcode;
                 goods.packagePlu = packagePlu;
                 goods.unit = unit;
                 goods.group = group;
                 goods.vat = vat;
                 goods.fixedPrice = fixedPrice == 1;
                 const POSNET_STATUS status = reg.programGoods(std::move(goods));
                 // Only an accepted record is noted to the session as programmed.
                 if (status == POSNET_STATUS_OK) device->session->noteProgrammed(RecordKind::goods, plu);
                 return status;
               });
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_BarcodeIns(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu,
                                                const char* barcodes, uint32_t reserved) {
  return issue(device, request, "POSS_BarcodeIns", list({n(plu), quoted(barcodes), n(reserved)}),
               Session::Effect::changes, [=](PosnetRegister& reg, RequestResult&) {
                 // The whole list is checked before the register sees any code, so a bad item
                 // fails parameter 2 and nothing is set.
                 if (!validBarcodeList(barcodes)) return POSNET_STATUS_BAD_PARAMETER(2);
                 // The session picks the record the codes belong to for this PLU, and the register
                 // then sets them.
                 return reg.setBarcodes(device->session->barcodeRecord(plu), plu, barcodes);
               });
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PluPriceUpdate(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu,
                                                    const char* price, uint32_t reserved) {
  return updatePrice(device, request, "POSS_PluPriceUpdate", RecordKind::goods, plu, price, reserved);
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PackPriceUpdate(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu,
                                                     const char* price, uint32_t reserved) {
  return updatePrice(device, request, "POSS_PackPriceUpdate", RecordKind::package, plu, price, reserved);
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PLUDel(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu,
                                            uint32_t reserved1, uint32_t reserved2, uint32_t reserved3) {
  // No parameter is checked here; the status is whatever deleteGoods returns.
  return issue(device, request, "POSS_PLUDel", list({n(plu), n(reserved1), n(reserved2), n(reserved3)}),
               Session::Effect::changes, [plu](PosnetRegister& reg, RequestResult&) { return reg.deleteGoods(plu); });
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PackDel(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu,
                                             uint32_t reserved1, uint32_t reserved2, uint32_t reserved3) {
  return issue(device, request, "POSS_PackDel", list({n(plu), n(reserved1), n(reserved2), n(reserved3)}),
               Session::Effect::changes,
               [plu](PosnetRegister& reg, RequestResult&) { return reg.deletePackage(plu); });
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PLUDelAll(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1,
                                               uint32_t reserved2) {
  // The reserved values are only passed on in the argument text; the register's status is returned
  // as it is.
  return issue(device, request, "POSS_PLUDelAll", list({n(reserved1), n(reserved2)}), Session::Effect::changes,
               [](PosnetRegister& reg, RequestResult&) { return reg.deleteAllGoods(); });
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PackDelAll(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1,
                                                uint32_t reserved2) {
  return issue(device, request, "POSS_PackDelAll", list({n(reserved1), n(reserved2)}), Session::Effect::changes,
               [](PosnetRegister& reg, RequestResult&) { return reg.deleteAllPackages(); });
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_CntxPLUInit(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t context,
                                                 uint32_t reserved1, uint32_t reserved2) {
  // context chooses records or statistics for the walk that POSS_PLURead or POSS_PLUStatRead then
  // follows.
  return startReading(device, request, "POSS_CntxPLUInit", RecordKind::goods, context, reserved1, reserved2);
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_CntxPackInit(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t context,
                                                  uint32_t reserved1, uint32_t reserved2) {
  return startReading(device, request, "POSS_CntxPackInit", RecordKind::package, context, reserved1, reserved2);
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PLURead(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1,
                                             uint32_t reserved2, uint32_t reserved3) {
  // Each record this finds is read with POSG_PLURead on the returned request.
  return readNext(device, request, "POSS_PLURead", RecordKind::goods, Reading::records,
                  list({n(reserved1), n(reserved2), n(reserved3)}));
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PackRead(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1,
                                              uint32_t reserved2) {
  return readNext(device, request, "POSS_PackRead", RecordKind::package, Reading::records,
                  list({n(reserved1), n(reserved2)}));
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PLUStatRead(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1,
                                                 uint32_t reserved2, uint32_t reserved3) {
  // The statistics are read with POSG_PLUStatRead, which fills the sold value and quantity.
  return readNext(device, request, "POSS_PLUStatRead", RecordKind::goods, Reading::statistics,
                  list({n(reserved1), n(reserved2), n(reserved3)}));
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PackStatRead(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1,
                                                  uint32_t reserved2, uint32_t reserved3) {
  return readNext(device, request, "POSS_PackStatRead", RecordKind::package, Reading::statistics,
                  list({n(reserved1), n(reserved2), n(reserved3)}));
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PLUStatClearAll(POSNET_DEVICE device, POSNET_REQUEST* request,
                                                     uint32_t reserved1, uint32_t reserved2, uint32_t reserved3) {
  return issue(device, request, "POSS_PLUStatClearAll", list({n(reserved1), n(reserved2), n(reserved3)}),
               Session::Effect::changes, [](PosnetRegister& reg, RequestResult&) {
                 // Succeeds whenever the session runs the action, since clearGoodsStatistics
                 // returns no status.
                 reg.clearGoodsStatistics();
                 return POSNET_STATUS_OK;
               });
}

DOB_POSNET_EXPORT POSNET_STATUS POSS_PackStatClearAll(POSNET_DEVICE device, POSNET_REQUEST* request,
                                                      uint32_t reserved1, uint32_t reserved2) {
  return issue(device, request, "POSS_PackStatClearAll", list({n(reserved1), n(reserved2)}), Session::Effect::changes,
               [](PosnetRegister& reg, RequestResult&) {
                 reg.clearPackageStatistics();
                 return POSNET_STATUS_OK;
               });
}

DOB_POSNET_EXPORT POSNET_STATUS POSG_Default(POSNET_REQUEST request) {
  // Ends any request without reading fields: holdsResults is true, so the request's own status
  // comes back.
  return fetch(request, true, "POSG_Default", [](const RequestResult&) {});
}

DOB_POSNET_EXPORT POSNET_STATUS POSG_CashRegStatusGet(POSNET_REQUEST request, uint8_t* mode, char* registerName,
                                                      uint16_t* userLoggedIn, uint8_t* flag1, uint8_t* flag2,
                                                      uint8_t* flag3, uint8_t* flag4, char* text1, char* text2,
                                                      char* text3, char* text4, char* text5) {
  // Mode and the four flags are 0 and the five texts empty; only userLoggedIn comes from the
  // register.
  return fetch(request, true, "POSG_CashRegStatusGet", [&](const RequestResult& result) {
    put(mode, 0);
    putText(registerName, kRegisterName);
    put(userLoggedIn, result.userLoggedIn ? 1 : 0);
    for (uint8_t* flag : {flag1, flag2, flag3, flag4}) put(flag, 0);
    for (char* text : {text1, text2, text3, text4, text5}) putText(text, "");
  });
}

DOB_POSNET_EXPORT POSNET_STATUS POSG_PLURead(POSNET_REQUEST request, uint16_t* plu, char* name, char* barcode,
                                             char* price, char* text, uint8_t* skip, uint8_t* packagePlu,
                                             uint8_t* unit, uint8_t* vat, uint8_t* flag1, uint8_t* fixedPrice,
                                             uint8_t* flag2, uint8_t* flag3, uint8_t* group, char* barcodes) {
  // Computed before fetch so a null request never reaches result; fetch then reports NO_REQUEST
  // itself.
  const bool holds = request != nullptr && request->result.goods.has_value();
  return fetch(request, holds, "POSG_PLURead", [&](const RequestResult& result) {
    const Goods& goods = *result.goods;
    put(plu, goods.plu);
    putText(name, goods.name);
    putText(barcode, goods.barcode);
    // The whole-number price goes out as decimal text, for example 349 becomes "349".
    putText(price, std::to_string(goods.price));
    putText(text, "");
    put(skip, goods.skip ? 1 : 0);
    put(packagePlu, goods.packagePlu);
    put(unit, goods.unit);
    put(vat, goods.vat);
    put(flag1, 0);
    put(fixedPrice, goods.fixedPrice ? 1 : 0);
    put(flag2, 0);
    put(flag3, 0);
    put(group, goods.group);
    // Extra bar codes are joined with newlines and cut to the buffer size like every other text.
    putText(barcodes, joined(goods.extraBarcodes));
  });
}

DOB_POSNET_EXPORT POSNET_STATUS POSG_PackRead(POSNET_REQUEST request, uint16_t* plu, char* name, char* barcode,
                                              char* price, char* text, uint8_t* fixedPrice) {
  // Needs a package in the result, so a goods result makes this NO_REQUEST.
  const bool holds = request != nullptr && request->result.package.has_value();
  return fetch(request, holds, "POSG_PackRead", [&](const RequestResult& result) {
    const Package& package = *result.package;
    put(plu, package.plu);
    putText(name, package.name);
    putText(barcode, package.barcode);
    putText(price, std::to_string(package.price));
    putText(text, "");
    put(fixedPrice, package.fixedPrice ? 1 : 0);
  });
}

DOB_POSNET_EXPORT POSNET_STATUS POSG_PLUStatRead(POSNET_REQUEST request, uint16_t* plu, char* value, char* quantity,
                                                 char* text1, char* text2) {
  // Record and statistics reads both fill the goods result, so this check accepts either walk's
  // result.
  const bool holds = request != nullptr && request->result.goods.has_value();
  return fetch(request, holds, "POSG_PLUStatRead", [&](const RequestResult& result) {
    put(plu, result.goods->plu);
    putText(value, std::to_string(result.goods->soldValue));
    putText(quantity, std::to_string(result.goods->soldQuantity));
    putText(text1, "");
    putText(text2, "");
  });
}

DOB_POSNET_EXPORT POSNET_STATUS POSG_PackStatRead(POSNET_REQUEST request, uint16_t* plu, char* issuedQuantity,
                                                  char* returnedQuantity, char* issuedValue, char* returnedValue,
                                                  char* text) {
  const bool holds = request != nullptr && request->result.package.has_value();
  return fetch(request, holds, "POSG_PackStatRead", [&](const RequestResult& result) {
    const Package& package = *result.package;
    put(plu, package.plu);
    // Quantities and values come from the package's statistics as decimal text, issued before
    // returned.
    putText(issuedQuantity, std::to_string(package.issuedQuantity));
    putText(returnedQuantity, std::to_string(package.returnedQuantity));
    putText(issuedValue, std::to_string(package.issuedValue));
    putText(returnedValue, std::to_string(package.returnedValue));
    putText(text, "");
  });
}

}  // extern "C"
