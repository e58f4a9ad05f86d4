/*
 * Formats the lines sent to the Sharp register and splits the lines it sends back into string
 * fields. Writers build fixed-width fields with dob::text::format. Each reader walks the line with
 * a FieldReader whose cursor only moves forward. Any step that fails ends the && chain, so a
 * reader returns nothing unless the whole line matches its layout, up to the end. Code fields are
 * written by pluCodeField or barcodeCodeField and read back by readCodeField.
 */
#include "plugins/sharp/lines.h"

#include "devbase/convert.h"
#include "platform/text/format.h"
#include "plugins/sharp/protocol.h"
#include "plugins/skeleton/hosttext.h"

namespace plugsharp {

namespace {

// Walks a received line field by field.
class FieldReader {
public:
  // Keeps a reference, so the content must outlive the reader; each reader below uses it only
  // inside its own call.
  explicit FieldReader(const std::string& content) : m_text(content) {}

  // Exactly `width` characters.
  bool fixed(size_t width, std::string& out) {
    // m_at only grows by widths already checked, so it never passes the size and this subtraction
    // cannot wrap.
    if (m_text.size() - m_at < width) return false;
    out = m_text.substr(m_at, width);
    m_at += width;
    return true;
  }
  // '"', exactly `width` characters, '"'.
  bool quoted(size_t width, std::string& out) { return separator('"') && fixed(width, out) && separator('"'); }
  // The characters up to the next ',' (not taken) or the end of the line: 1 to `most` of them.
  bool field(size_t most, std::string& out) {
    // find gives npos when no ',' follows, and min turns that into the line's end. For "05,1500"
    // read from 3 with most 8, end is 7 and the field is "1500". An empty field fails.
    const size_t end = std::min(m_text.find(',', m_at), m_text.size());
    if (end == m_at || end - m_at > most) return false;
    out = m_text.substr(m_at, end - m_at);
    m_at = end;
    return true;
  }
  bool separator(char c = ',') {
    // Also fails at the end of the line, so a missing separator is told apart from a wrong one.
    if (m_at >= m_text.size() || m_text[m_at] != c) return false;
    ++m_at;
    return true;
  }
  bool atEnd() const { return m_at == m_text.size(); }

private:
  const std::string& m_text;
  size_t m_at = 0;
};

// Stops at the first non-digit: "12A" gives "12" and "A1" gives "".
std::string leadingDigits(const std::string& text) {
  size_t end = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return text.substr(0, end);
}

}  // namespace

std::string lineSafe(std::string text) { return dob::plugin::withoutControlBytes(std::move(text), '"'); }

// PLU 42 gives "00000000000042".
std::string pluCodeField(uint32_t plu) { return dob::text::format("%014u", plu); }

std::string barcodeCodeField(const std::string& barcode) {
  // Making the code safe comes before the cut to 13 characters.
  const std::string code = lineSafe(barcode).substr(0, kBarcodeWidth);
  // A code of 6 to 13 characters is sent as '1' followed by the code right-aligned in 13
  // characters.
  if (code.size() >= kShortestBarcodeField) return dob::text::format("1%013s", code.c_str());
  const std::string digits = leadingDigits(code);
  // A shorter code keeps only its leading digits, at most five, read as a number: "123" gives
  // "00000000000123" and "ABC" gives all zeros.
  return dob::text::format("%014u", static_cast<unsigned>(digits.empty() ? 0 : std::stoul(digits)));
}

std::string goodsRecordLine(const std::string& codeField, const CUfCurrency& price, const std::string& name,
                            int department) {
  // The name has a fixed place in the line, so a quote in it stays: only the bytes that would end the line go.
  const std::string deviceName = internal2dev(dob::plugin::withoutControlBytes(name), sharpEncoding(), kNameWidth);
  // Department 3 becomes "03"; the price text fills the eight-character field.
  return dob::text::format("%s,%08s,%-16s,\"%02d\",\"0\"", codeField.c_str(), price.GetString(2).c_str(),
                           deviceName.c_str(), department);
}

std::string goodsDeletionLine(const std::string& codeField) {
  // The code field between the two '-' takes the 16-character name place: 14 + 2 = kNameWidth.
  return dob::text::format("%s,00000000,-%s-,\"00\",\"0\"", codeField.c_str(), codeField.c_str());
}

std::string packagingRecordLine(uint32_t plu, const CUfCurrency& price) {
  // PLU 5 gives "05".
  return dob::text::format("%02u,%08s", plu, price.GetString(2).c_str());
}

std::string packagingDeletionLine(uint32_t plu) { return dob::text::format("%02u,00000000", plu); }

ReceivedCode readCodeField(const std::string& field) {
  ReceivedCode received;
  // Only a leading '1' marks a bar code; the first character is dropped either way.
  received.barcode = !field.empty() && field[0] == '1';
  const std::string code = field.size() > 1 ? field.substr(1) : std::string();
  const size_t first = code.find_first_not_of('0');
  // "10000000590123" gives a bar code "590123"; "00000000000042" gives "42"; a field of zeros
  // gives "".
  received.code = first == std::string::npos ? std::string() : code.substr(first);
  return received;
}

std::optional<DepartmentLine> readDepartmentLine(const std::string& content) {
  FieldReader fields(content);
  DepartmentLine line;
  std::string filler;
  // Layout: two characters, 8, 16, a quoted 3 and the quoted 2 kept as status, 39 characters in
  // all.
  if (fields.fixed(2, line.number) && fields.separator() && fields.fixed(8, filler) && fields.separator() &&
      fields.fixed(16, filler) && fields.separator() && fields.quoted(3, filler) && fields.separator() &&
      fields.quoted(2, line.status) && fields.atEnd()) {
    return line;
  }
  return std::nullopt;
}

std::optional<GoodsLine> readGoodsLine(const std::string& content) {
  FieldReader fields(content);
  GoodsLine line;
  std::string code;
  std::string unused;
  // The layout goodsRecordLine writes: 14-character code, 8-character price, 16-character name,
  // quoted department, then one quoted character that is dropped.
  if (fields.fixed(kCodeFieldWidth, code) && fields.separator() && fields.fixed(8, line.price) &&
      fields.separator() && fields.fixed(kNameWidth, line.name) && fields.separator() &&
      fields.quoted(2, line.department) && fields.separator() && fields.quoted(1, unused) && fields.atEnd()) {
    line.code = readCodeField(code);
    return line;
  }
  return std::nullopt;
}

std::optional<PackagingLine> readPackagingLine(const std::string& content) {
  FieldReader fields(content);
  PackagingLine line;
  // Unlike the goods price, the packaging price is a free-width field of 1 to 8 characters.
  if (fields.fixed(2, line.plu) && fields.separator() && fields.field(8, line.price) && fields.atEnd()) return line;
  return std::nullopt;
}

std::optional<GoodsSalesLine> readGoodsSalesLine(const std::string& content) {
  FieldReader fields(content);
  GoodsSalesLine line;
  std::string code;
  // Value and quantity have no fixed width, only a limit of 14 and 10 characters.
  if (fields.fixed(kCodeFieldWidth, code) && fields.separator() && fields.field(14, line.value) &&
      fields.separator() && fields.field(10, line.quantity) && fields.atEnd()) {
    line.code = readCodeField(code);
    return line;
  }
  return std::nullopt;
}

std::optional<PackagingSalesLine> readPackagingSalesLine(const std::string& content) {
  FieldReader fields(content);
  PackagingSalesLine line;
  // After the PLU come two value and quantity pairs, stored in order in index 0 and 1.
  if (fields.fixed(2, line.plu) && fields.separator() && fields.field(14, line.value[0]) && fields.separator() &&
      fields.field(10, line.quantity[0]) && fields.separator() && fields.field(14, line.value[1]) &&
      fields.separator() && fields.field(10, line.quantity[1]) && fields.atEnd()) {
    return line;
  }
  return std::nullopt;
}

}  // namespace plugsharp
