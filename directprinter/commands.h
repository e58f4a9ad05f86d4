// The printer's command frames and replies.
//
// A command frame is ESC 'P', the body (decimal parameters separated by ';', the two-character mnemonic, the
// data fields), for most commands a check code (two upper-case hexadecimal digits: 0xFF XOR every body byte),
// and ESC '\'. Amounts are written with '.' and exactly 2 decimals (money) or 3 (quantities); text fields end with
// CR, lists of amounts with '/'. Texts the host gave (goods names, units, the document number, cashier names,
// footer lines, the terminal designation) lose every control byte before they are written, so no host text can
// end a frame or start another command; the free texts are then cut to their field's length and their Polish
// letters replaced through the thread's character table (context.h). Model-dependent parts of a frame (the
// terminal trailer of THERMAL and temo, the INNOVA package mnemonics, units and discounts) follow the thread's
// current configuration at the moment the frame is built.
//
// A reply frame starts with ESC and is complete at the first '\' (it is taken to at most
// CPrtclReceiveStream::kLongestReply bytes). Its content is read field by field; missing or malformed fields keep
// their initial values and never fail the reply.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "directprinter/prtclparts.h"
#include "framework/currency/currency.h"

struct CPozycjaDokumentu;

inline constexpr char kEsc = 0x1B;
inline constexpr char kCr = 0x0D;

// 0xFF XOR every byte of the body.
uint8_t computeCheckCode(std::string_view body);
// The text without its control bytes (0x00 to 0x1F and 0x7F).
std::string frameSafeText(std::string_view text);
// The number of "$l" frames built on this thread since the last receipt-start command was created.
int32_t receiptLineNumber();

// A date and time of the computer, as the clock-setting frame takes it.
using LocalTimeSource = std::function<std::tm()>;
std::tm localTimeNow();

// ---- Commands -------------------------------------------------------------------------------------------------

class CThermalCommand : public CPrtclSendStream {
 public:
  // The first numeric parameter and whether the frame ends with a check code.
  explicit CThermalCommand(int32_t parameter = 0, bool checked = true) : m_check(checked), m_parameter(parameter) {}

  // The frame's body as built (between ESC 'P' and the check code); empty before the first build.
  std::string body() const;

  bool m_check;
  int32_t m_parameter;

 protected:
  int32_t writeFrameStart() override;
  int32_t writeBody() override;
  int32_t writeFrameEnd() override;
  // Writes the body into m_stream.
  virtual void buildBody() = 0;

  // ---- Field writers ----
  // A host text: control bytes removed, cut to `limit` characters (0: no limit), converted when asked.
  void writeText(std::string_view value, size_t limit, bool converted);
  // An amount with '.' and `decimals` decimals (a leading '-' when negative).
  void writeAmount(const CUfCurrency& value, int decimals);
  // Two digits, zero-padded.
  void twoDigits(int value);
  // The terminal designation, CR, a blank and CR, for THERMAL and temo; nothing for the INNOVA models.
  void terminalTail();

 private:
  size_t m_length = 0;  // of the text before the check code
};

// "#v"
class CVersionCommand final : public CThermalCommand {
 protected:
  void buildBody() override;
};

// 1, "#e": the printer reports errors through the error request.
class CErrorModeCommand final : public CThermalCommand {
 public:
  CErrorModeCommand() : CThermalCommand(1) {}

 protected:
  void buildBody() override;
};

// 0 or 1, "#a": non-fiscal documents printed on the receipt roll.
class CNonFiscalCopyCommand final : public CThermalCommand {
 public:
  explicit CNonFiscalCopyCommand(bool onOriginal) : CThermalCommand(onOriginal ? 1 : 0) {}

 protected:
  void buildBody() override;
};

// "0#s": the number of the printer's last error.
class CErrorRequestCommand final : public CThermalCommand {
 protected:
  void buildBody() override;
};

// "0#c", without a check code.
class CClockReadCommand final : public CThermalCommand {
 public:
  CClockReadCommand() : CThermalCommand(0, false) {}

 protected:
  void buildBody() override;
};

// yy;mm;dd;hh;mi;ss "$c" and the terminal trailer, with the computer's local time when the frame is built.
class CClockSetCommand final : public CThermalCommand {
 public:
  explicit CClockSetCommand(LocalTimeSource now = localTimeNow) : m_now(std::move(now)) {}

 protected:
  void buildBody() override;

 private:
  LocalTimeSource m_now;
};

// "0$h", or "0;1$h#<number>" CR with a transaction number. Creating one starts the line numbers again.
class CReceiptStartCommand final : public CThermalCommand {
 public:
  explicit CReceiptStartCommand(std::optional<std::string> transactionNumber = std::nullopt);

 protected:
  void buildBody() override;

 private:
  std::optional<std::string> m_number;
};

// A receipt line ("$l", numbered on this thread) or, in package mode, a package line ("6$d", "10$d", "6;1$d",
// "10;1$d" with the package's number).
class CReceiptLineCommand final : public CThermalCommand {
 public:
  explicit CReceiptLineCommand(const CPozycjaDokumentu& position) : m_position(position) {}
  CReceiptLineCommand(const CPozycjaDokumentu& position, int32_t packageNumber)
      : m_position(position), m_packageNumber(packageNumber) {}

 protected:
  void buildBody() override;

 private:
  void receiptLine();
  void packageLine();

  const CPozycjaDokumentu& m_position;
  std::optional<int32_t> m_packageNumber;
};

// The cashier as the receipt ends print them.
struct CKasjerParagonu {
  std::string nazwisko;
  std::string imie;
};

// "$x": the receipt end with payments.
class CReceiptEndPaymentsCommand final : public CThermalCommand {
 public:
  struct Amounts {
    CUfCurrency gross, cash, card, issuedPackages, returnedPackages, change;
  };
  // `lines`: up to 4 texts in order (an empty one leaves its slot empty).
  CReceiptEndPaymentsCommand(std::string terminal, CKasjerParagonu cashier, Amounts amounts,
                             std::vector<std::string> lines);

 protected:
  void buildBody() override;

 private:
  std::string m_terminal;
  CKasjerParagonu m_cashier;
  Amounts m_amounts;
  std::vector<std::string> m_lines;
};

// "$y": the receipt end of THERMAL and temo, with the package entries.
class CReceiptEndThermalCommand final : public CThermalCommand {
 public:
  struct Package {
    CUfCurrency amount;
    CUfCurrency quantity;
  };
  struct Data {
    CUfCurrency gross, issuedPackages, returnedPackages;
    std::vector<Package> issued, returned;
    std::string transactionNumber;
  };
  // `lines`: up to 3 texts in order.
  CReceiptEndThermalCommand(std::string terminal, CKasjerParagonu cashier, Data data, std::vector<std::string> lines);

 protected:
  void buildBody() override;

 private:
  std::string m_terminal;
  CKasjerParagonu m_cashier;
  Data m_data;
  std::vector<std::string> m_lines;
};

// 1;0 "$e": the zero receipt end of the INNOVA models.
class CZeroReceiptEndCommand final : public CThermalCommand {
 public:
  CZeroReceiptEndCommand(std::string terminal, CKasjerParagonu cashier);

 protected:
  void buildBody() override;

 private:
  std::string m_terminal;
  CKasjerParagonu m_cashier;
};

// "0$e" and the terminal trailer.
class CReceiptCancelCommand final : public CThermalCommand {
 protected:
  void buildBody() override;
};

// "#r" and the terminal trailer.
class CDailyReportCommand final : public CThermalCommand {
 protected:
  void buildBody() override;
};

// yy;mm;dd;yy;mm;dd;m "#o" and the terminal trailer: the first and last day (local time), mode 0 full, 1 short.
class CPeriodicReportCommand final : public CThermalCommand {
 public:
  CPeriodicReportCommand(std::time_t from, std::time_t to, int32_t mode);

 protected:
  void buildBody() override;

 private:
  std::time_t m_from;
  std::time_t m_to;
};

// n "$d", without a check code: 1 opens the drawer.
class CDrawerCommand final : public CThermalCommand {
 public:
  explicit CDrawerCommand(int32_t n) : CThermalCommand(n, false) {}

 protected:
  void buildBody() override;
};

// 0 "#b" starts the goods check, 1 "#b" checks one goods item (its name and VAT rate symbol), 2 "#b" with the
// terminal trailer ends it.
class CGoodsCheckCommand final : public CThermalCommand {
 public:
  static CGoodsCheckCommand start() { return CGoodsCheckCommand(0, {}, 0); }
  static CGoodsCheckCommand item(std::string name, uint8_t rate) { return CGoodsCheckCommand(1, std::move(name), rate); }
  static CGoodsCheckCommand end() { return CGoodsCheckCommand(2, {}, 0); }

 protected:
  void buildBody() override;

 private:
  CGoodsCheckCommand(int32_t step, std::string name, uint8_t rate)
      : CThermalCommand(step), m_name(std::move(name)), m_rate(rate) {}

  std::string m_name;
  uint8_t m_rate;
};

// ---- Replies --------------------------------------------------------------------------------------------------

// A reply frame: ESC first, complete at the first '\'.
class CThermalReply : public CPrtclReceiveStream {
 protected:
  bool isFrameStart(uint8_t byte) const override { return byte == static_cast<uint8_t>(kEsc); }
  bool acceptByte(uint8_t) const override { return true; }
  bool isComplete() const override { return m_count > 1 && m_last == '\\'; }
  // The read position after ESC 'P' (not checked).
  int32_t parseHeader() override;
  int32_t parseContent() override;
  virtual void parseFields() = 0;

  // ---- Field readers over the collected text, from the read position ----
  void skip(size_t count);
  // With a width: that many characters (leading separators dropped); else up to the next separator.
  std::string readTextField(size_t width = 0);
  // Separators skipped, an optional '-', digits; the character after them is consumed. 0 without digits; a
  // field after the end of the text is not read (nothing changes).
  void readIntField(int32_t& value);

  char m_separator = ' ';

 private:
  std::string m_text;
  size_t m_position = 0;
};

// The identification: the printer's type text and its firmware version.
class CVersionReply final : public CThermalReply {
 public:
  std::string m_type;
  std::string m_version;

 protected:
  void parseFields() override;
};

// The printer's clock: six fields, the year below 50 in 2000 to 2049, else in 1950 to 1999.
class CClockReply final : public CThermalReply {
 public:
  int32_t m_fields[6] = {};
  // The date and time, when the fields make one.
  std::optional<std::tm> m_time;

 protected:
  void parseFields() override;
};

// The printer's last error number (0 when missing); the reply's further fields do not count.
class CStatusReply final : public CThermalReply {
 public:
  int32_t m_error = 0;

 protected:
  void parseFields() override;
};
