/*
 * Turns a document file's text into a PrinterDocument and offers it to fiscal-printer drivers as
 * COM objects. parseDocument reads the [document] key lines with readHeaderKey, passes the text
 * after [positions] to the CSV reader, builds each DocumentPosition with readPosition, and then
 * fills in the totals, VAT rows and default dates with workOutTotals. Every failure goes through
 * one Failure, which writes "line N: ..." into the caller's error string. HostDocument,
 * HostPositions, HostVatRows and HostPersonnel share one read-only PrinterDocument through
 * shared_ptr; the position and VAT-row objects each keep their own cursor under their own mutex.
 * HostDocument writes the driver's registration answer into a shared DocumentOutcome and its
 * ledger, and documentIdentity builds these objects over a document for a moment to take the
 * identity a driver would read.
 */
#include "host/document.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <optional>

#include "framework/documents/handedover.h"
#include "framework/schemas/receiptjournal.h"
#include "host/comhelpers.h"
#include "host/csv.h"
#include "host/goods.h"
#include "host/money.h"
#include "platform/os/files.h"
#include "platform/text/codepage.h"

namespace dob::host {

namespace {

// Every text field of a PrinterDocument is held in code page 1250, so every string taken from the
// UTF-8 file passes through here.
std::string cp(std::string_view utf8) { return dob::text::utf8ToCp1250(utf8); }

// The largest amount of a document: what the host's money type (CURRENCY, ten-thousandths in 64 bits) holds.
constexpr int64_t kLargestAmount = std::numeric_limits<int64_t>::max();

// a x b / divisor (ten-thousandths), rounded half away from zero to 0.01; none when the result does not fit the
// money type.
std::optional<int64_t> scaledInCents(int64_t a, int64_t b, int64_t divisor) {
  // Two int64 ten-thousandth values can overflow 64 bits when multiplied, so the product and the
  // rounding step are both held in 128 bits.
  const __int128 product = static_cast<__int128>(a) * b;
  const __int128 step = static_cast<__int128>(divisor) * 100;
  __int128 cents = product / step;
  const __int128 rest = product % step;
  // Rounds half away from zero. For 2.5000 x 1.9900: the product is 497,500,000, the step is
  // 1,000,000, cents is 497 and rest is 500,000. Twice the rest reaches the step, so cents becomes
  // 498 and the result is 49800, which is 4.98.
  if (2 * (rest < 0 ? -rest : rest) >= step) cents += product < 0 ? -1 : 1;
  const __int128 result = cents * 100;
  // The range is kept symmetric, so a result the money type holds can also be negated.
  if (result > kLargestAmount || result < -kLargestAmount) return std::nullopt;
  return static_cast<int64_t>(result);
}

// A product of two amounts in ten-thousandths, rounded half away from zero to 0.01.
std::optional<int64_t> productInCents(int64_t a, int64_t b) { return scaledInCents(a, b, 10000); }

// Adds to a total; false when the sum does not fit the money type.
bool addTo(int64_t& total, int64_t value) {
  // The int64 minimum is refused as well. A total that passes can then always be negated without
  // overflow, as the returned packaging is at 211 and 227.
  return !__builtin_add_overflow(total, value, &total) && total != std::numeric_limits<int64_t>::min();
}

// The day goes through text and parseDate, so it gets the same conversion as a date stated in the
// file. A failed parse gives 0.
DATE today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return parseDate(text).value_or(0);
}

// Holds a reference to the caller's error string, so that string must outlive the Failure.
class Failure {
 public:
  explicit Failure(std::string& error) : error_(error) {}
  // Always returns false, so `return fail.at(...)` both records the message and ends the calling
  // step.
  bool at(int line, const std::string& what) {
    error_ = "line " + std::to_string(line) + ": " + what;
    return false;
  }

 private:
  std::string& error_;
};

struct HeaderFields {
  bool cashGiven = false, cardGiven = false;
};

// Handles one "key = value" line of [document]. It returns false only after fail.at has set the
// error; the two lambdas set the field together with its "given" or "stated" flag.
bool readHeaderKey(const std::string& key, const std::string& value, int line, PrinterDocument& d,
                   HeaderFields& given, Failure& fail) {
  auto amount = [&](int64_t& field, bool& flag, bool negativeAllowed) {
    const auto parsed = parseAmount(value);
    if (!parsed || (*parsed < 0 && !negativeAllowed)) return fail.at(line, key + ": '" + value + "' is not an amount");
    field = *parsed;
    flag = true;
    return true;
  };
  auto date = [&](DATE& field, bool& stated) {
    const auto parsed = parseDate(value);
    if (!parsed) return fail.at(line, key + ": '" + value + "' is not a date (YYYY-MM-DD)");
    field = *parsed;
    stated = true;
    return true;
  };
  // A key given twice keeps its last value; only the date and payment keys record that they were
  // given.
  if (key == "number") d.number = cp(value);
  else if (key == "place") d.place = cp(value);
  else if (key == "comment") d.comment = cp(value);
  else if (key == "type") {
    if (value == "receipt") d.type = kDocumentReceipt;
    else if (value == "invoice") d.type = kDocumentInvoice;
    else return fail.at(line, "type: expected receipt or invoice");
  } else if (key == "issued") {
    return date(d.issued, d.stated.issued);
  } else if (key == "sold") {
    return date(d.sold, d.stated.sold);
  } else if (key == "due") {
    return date(d.due, d.stated.due);
  } else if (key == "cashier") {
    // Splits the name at its first space. "Anna Maria Nowak" gives the first name "Anna" and the
    // surname "Maria Nowak"; a name with no space gives an empty surname.
    const std::string name = cp(value);
    const size_t space = name.find(' ');
    d.cashierFirstName = name.substr(0, space);
    d.cashierSurname = space == std::string::npos ? std::string() : trimmed(name.substr(space + 1));
  } else if (key == "paidCash") {
    return amount(d.paidCash, given.cashGiven, true);  // below 0: cash given back to the buyer
  } else if (key == "paidCard") {
    return amount(d.paidCard, given.cardGiven, false);
  } else if (key == "buyer") {
    std::vector<std::string> parts = splitList(value);
    // Pads a buyer line with fewer than five parts with empty strings and drops any parts past the
    // fifth, so the five indexes below are always valid.
    parts.resize(5);
    d.buyerName = cp(trimmed(parts[0]));
    d.buyerStreet = cp(trimmed(parts[1]));
    d.buyerCity = cp(trimmed(parts[2]));
    d.buyerPostcode = cp(trimmed(parts[3]));
    d.buyerNip = cp(trimmed(parts[4]));
  } else {
    return fail.at(line, "unknown key '" + key + "'");
  }
  return true;
}

// One position line: the values given, then what the host works out.
bool readPosition(const CsvRecord& record, size_t index, const std::vector<HostEntry>& vat, DocumentPosition& p,
                  Failure& fail) {
  // Fills one DocumentPosition from a CSV row. It checks the required columns, the id, the kind
  // and the VAT id, then works out the discounted price, the values in ten-thousandths and the net
  // and VAT split. A false return means the error is already set.
  const int line = record.line();
  auto required = [&](const char* column) -> std::optional<std::string> {
    std::string text = trimmed(record.text(column));
    // The comma operator records the error through fail.at, drops its false, and then yields
    // nullopt.
    if (text.empty()) return fail.at(line, std::string("column ") + column + " is required"), std::nullopt;
    return text;
  };
  auto amountOf = [&](const char* column, const std::string& text) -> std::optional<int64_t> {
    const auto value = parseAmount(text);
    if (!value) fail.at(line, std::string("column ") + column + ": '" + text + "' is not an amount");
    return value;
  };
  const auto name = required("Nazwa");
  const auto vatText = required("VAT");
  const auto quantityText = required("Ilosc");
  const auto priceText = required("Cena");
  if (!name || !vatText || !quantityText || !priceText) return false;
  p.name = cp(*name);
  p.code = cp(trimmed(record.text("Kod")));
  p.unit = cp(trimmed(record.text("JM")));
  p.description = cp(trimmed(record.text("Opis")));
  const std::string idText = trimmed(record.text("Id"));
  // A row with no Id takes its 0-based row index plus one, so the first data row gets 1.
  const auto id = idText.empty() ? std::optional<int32_t>(static_cast<int32_t>(index) + 1) : parseInt(idText);
  if (!id) return fail.at(line, "column Id: '" + idText + "' is not a number");
  p.id = *id;
  const std::string kind = trimmed(record.text("Typ"));
  // An empty Typ means goods (1); only the number and the word forms listed here are accepted.
  if (kind.empty() || kind == "1" || kind == "Towar") p.kind = 1;
  else if (kind == "4" || kind == "Opakowanie") p.kind = 4;
  else return fail.at(line, "column Typ: expected 1 (Towar) or 4 (Opakowanie)");
  const auto vatId = parseInt(*vatText);
  // A Typ that is not a number and a number missing from the host's list both end in the same
  // message.
  const HostEntry* rate = vatId ? findEntry(vat, *vatId) : nullptr;
  if (rate == nullptr) return fail.at(line, "column VAT: '" + *vatText + "' is not a VAT id of the [vat] list");
  p.vatId = *vatId;
  p.vatRate = rate->rate;
  const auto quantity = amountOf("Ilosc", *quantityText);
  const auto price = amountOf("Cena", *priceText);
  if (!quantity || !price) return false;
  // Only the price must not be negative. The quantity may be, which at 211 is how returned
  // packaging is told apart.
  if (*price < 0) return fail.at(line, "column Cena: a price is not negative");
  p.quantity = *quantity;
  p.grossPriceBefore = *price;
  p.grossPrice = *price;
  const std::string percent = trimmed(record.text("Rabat"));
  const std::string off = trimmed(record.text("RabatKwota"));
  // The two discount columns exclude each other. With neither, the price after the discount equals
  // the price before it.
  if (!percent.empty() && !off.empty()) return fail.at(line, "give Rabat or RabatKwota, not both");
  if (!percent.empty()) {
    const auto value = amountOf("Rabat", percent);
    if (!value) return false;
    // Rabat is in ten-thousandths of a percent, so 1,000,000 is 100%.
    if (*value < 0 || *value > 1000000) return fail.at(line, "column Rabat: a percentage from 0 to 100");
    p.percentDiscount = true;
    p.discountPercent = *value;
    // For a price of 10.00 (100000) and Rabat 15 (150000), 100000 x 850000 / 1000000 rounds to
    // 85000, which is 8.50. Because the factor is at most 1, the result cannot exceed the price.
    p.grossPrice = scaledInCents(*price, 1000000 - *value, 1000000).value_or(0);  // never more than the price
  } else if (!off.empty()) {
    const auto value = amountOf("RabatKwota", off);
    if (!value) return false;
    // The amount off may equal the whole price, which gives a price of zero.
    if (*value < 0 || *value > *price) return fail.at(line, "column RabatKwota: from 0 to the price");
    p.priceDiscount = true;
    p.grossPrice = *price - *value;
  }
  // This is the discount on the unit price, not on the position's value.
  p.discountValue = p.grossPriceBefore - p.grossPrice;
  const auto grossBefore = productInCents(p.quantity, p.grossPriceBefore);
  const auto gross = productInCents(p.quantity, p.grossPrice);
  // Only the gross values are checked here. The net values are derived from them and the VAT is
  // their difference, so both stay within the gross in size.
  if (!grossBefore || !gross) {
    return fail.at(line, "the value (Ilosc x Cena) is beyond the largest amount " + formatAmount(kLargestAmount));
  }
  p.grossBefore = *grossBefore;
  p.gross = *gross;
  p.netPriceBefore = netFromGross(p.grossPriceBefore, p.vatRate);
  p.netPrice = netFromGross(p.grossPrice, p.vatRate);
  p.netBefore = netFromGross(p.grossBefore, p.vatRate);
  p.net = netFromGross(p.gross, p.vatRate);
  // VAT is taken as gross minus net, so net plus VAT always equals the gross exactly.
  p.vatBefore = p.grossBefore - p.netBefore;
  p.vat = p.gross - p.net;
  return true;
}

// The document's totals. The gross, net and VAT totals and the sums per VAT rate are those of the goods alone;
// the packaging issued and returned has values of its own, and the amount due is the goods plus the packaging
// issued less the packaging returned. False when a total does not fit the money type.
bool workOutTotals(PrinterDocument& d, const HeaderFields& given) {
  // Keyed by VAT id, so vatRows comes out in ascending VAT id order, with one row per id that has
  // goods.
  std::map<int32_t, DocumentVatRow> rows;
  bool fits = true;
  for (const DocumentPosition& p : d.positions) {
    if (p.kind == 4) {
      // Packaging with a positive quantity adds to the packaging issued. Any other quantity has a
      // gross of zero or below, which is negated into the returned total, so both totals stay
      // positive.
      fits = fits && (p.quantity > 0 ? addTo(d.packagingIssued, p.gross) : addTo(d.packagingReturned, -p.gross));
      continue;
    }
    DocumentVatRow& row = rows[p.vatId];
    row.vatId = p.vatId;
    row.rate = p.vatRate;
    // Only the gross is summed per rate; each row's net is worked out once from that sum below.
    fits = fits && addTo(row.gross, p.gross);
  }
  d.gross = d.net = d.vat = 0;
  for (auto& [id, row] : rows) {
    // The net comes from each row's summed gross, not from the positions' nets. The document's net
    // can therefore differ by rounding from the sum of the positions' net values.
    row.net = netFromGross(row.gross, row.rate);
    row.vat = row.gross - row.net;
    // Once fits is false, the && stops any further addition. The totals are then left partial, but
    // the document is refused anyway.
    fits = fits && addTo(d.gross, row.gross) && addTo(d.net, row.net) && addTo(d.vat, row.vat);
    d.vatRows.push_back(row);
  }
  // For example, goods of 100.00, packaging issued of 2.00 and packaging returned of 0.50 give an
  // amount due of 101.50.
  d.amountDue = d.gross;
  fits = fits && addTo(d.amountDue, d.packagingIssued) && addTo(d.amountDue, -d.packagingReturned);
  // Only when neither payment key was given. If one was given, the other stays 0.
  if (!given.cashGiven && !given.cardGiven) d.paidCash = d.amountDue;
  // The payments are summed in 128 bits and checked here, so get_Zaplacono can add them in 64
  // bits.
  const __int128 paid = static_cast<__int128>(d.paidCash) + d.paidCard;
  fits = fits && paid <= kLargestAmount && paid >= -kLargestAmount;
  // The sale and payment dates follow the issue date, so the issue date is settled first.
  if (!d.stated.issued) d.issued = today();
  if (!d.stated.sold) d.sold = d.issued;
  if (!d.stated.due) d.due = d.issued;
  return fits;
}

}  // namespace

bool parseDocument(std::string_view utf8, const std::vector<HostEntry>& vat, PrinterDocument& document,
                   std::string& error) {
  // Resets the output first, so nothing from an earlier parse carries over into this one.
  document = PrinterDocument{};
  Failure fail(error);
  HeaderFields given;
  enum class Section { None, Document, Positions } section = Section::None;
  size_t positionsStart = std::string_view::npos;
  int positionsLine = 0;
  int line = 0;
  // Reads line by line only until [positions]; the CSV reader handles the rest of the text.
  for (size_t at = 0; at < utf8.size() && section != Section::Positions;) {
    const size_t end = std::min(utf8.find('\n', at), utf8.size());
    const std::string text = trimmed(utf8.substr(at, end - at));
    ++line;
    at = end + 1;
    // Blank lines and lines starting with # or ; are skipped in the [document] part; they still
    // count toward the line numbers.
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    if (text == "[document]") {
      section = Section::Document;
    } else if (text == "[positions]") {
      section = Section::Positions;
      // When [positions] is the last line with no newline, at is one past the end. Clamping it
      // keeps the substr below from throwing.
      positionsStart = std::min(at, utf8.size());
      positionsLine = line;
    } else if (section != Section::Document) {
      // A key line before any [document] header is refused.
      return fail.at(line, "expected [document] or [positions]");
    } else {
      const size_t eq = text.find('=');
      if (eq == std::string::npos) return fail.at(line, "expected key = value");
      if (!readHeaderKey(trimmed(text.substr(0, eq)), trimmed(text.substr(eq + 1)), line, document, given, fail))
        return false;
    }
  }
  if (positionsStart == std::string_view::npos) {
    error = "no [positions] section";
    return false;
  }
  CsvTable table;
  std::string csvError;
  if (!parseCsv(utf8.substr(positionsStart), table, csvError)) {
    error = "[positions]: " + csvError;
    return false;
  }
  // The CSV reader counts lines from the start of its own text; adding the [positions] line turns
  // them into lines of the whole file for the error messages.
  for (int& row : table.lineOfRow) row += positionsLine;
  // A document with no position rows is refused, with the error placed at the [positions] line.
  if (table.rows.empty()) return fail.at(positionsLine, "the document has no positions");
  for (size_t i = 0; i < table.rows.size(); ++i) {
    DocumentPosition position;
    if (!readPosition(CsvRecord(table, i), i, vat, position, fail)) return false;
    document.positions.push_back(std::move(position));
  }
  if (!workOutTotals(document, given)) {
    return fail.at(positionsLine,
                   "the document's totals are beyond the largest amount " + formatAmount(kLargestAmount));
  }
  return true;
}

namespace {

// What a driver reads of the document through the host's objects (framework/documents/handedover.h).
dob::schemas::receipt::HandedOver handedOverOf(const PrinterDocument& document,
                                               const std::optional<dob::documents::DocumentDates>& dates) {
  // The objects share the document for the time of the reading alone.
  const std::shared_ptr<const PrinterDocument> shared(std::shared_ptr<const PrinterDocument>(), &document);
  // `shared` has no owner, so nothing keeps the document alive. None of these objects may outlive
  // this call, and they get a fresh DocumentOutcome of their own.
  const dob::com::ComPtr<HostDocument> host =
      makeObject<HostDocument, DobDokument>(shared, std::make_shared<DocumentOutcome>());
  // The host's own objects answer every call: only a document past the host's memory could fail.
  std::optional<dob::schemas::receipt::HandedOver> read =
      dob::documents::handedOver(*host, dates, std::numeric_limits<long>::max());
  if (!read) throw std::bad_alloc();
  return *read;
}

}  // namespace

// The identity read with no dates passed in.
std::string documentIdentity(const PrinterDocument& document) { return handedOverOf(document, std::nullopt).identity; }

// The same reading with `dates` passed to handedOver in place of no dates.
std::string documentIdentity(const PrinterDocument& document, const dob::documents::DocumentDates& dates) {
  return handedOverOf(document, dates).identity;
}

// If the file states only the issue date, all three dates come from the document. If it states
// only the sale date, that one comes from the document and the issue and payment dates come from
// `otherwise`. If it states none, all three come from `otherwise`.
dob::documents::DocumentDates statedOr(const PrinterDocument& document, const dob::documents::DocumentDates& otherwise) {
  // A sale or payment date left out follows the issue date: the file's own where it states that one.
  const bool issued = document.stated.issued;
  return {issued ? document.issued : otherwise.issued, issued || document.stated.sold ? document.sold : otherwise.sold,
          issued || document.stated.due ? document.due : otherwise.due};
}

OutcomeLedger documentAnswer(const std::filesystem::path& ledger, int32_t device, const std::filesystem::path& file,
                             const PrinterDocument& document) {
  // The file path is made absolute, so the ledger entry does not depend on the working directory.
  return OutcomeLedger{ledger, device, document.number, std::filesystem::absolute(file),
                       formatAmount(document.amountDue), documentIdentity(document), std::nullopt};
}

bool loadDocumentFile(const std::filesystem::path& file, const std::vector<HostEntry>& vat, PrinterDocument& document,
                      std::string& error, FileEncoding encoding) {
  std::string text;
  // Read errors stay as readHostTextFile wrote them; only parse errors get the file name put in
  // front.
  if (!readHostTextFile(file, encoding, text, error)) return false;
  if (!parseDocument(text, vat, document, error)) {
    error = file.string() + ": " + error;
    return false;
  }
  return true;
}

// ---- HostDocument ----

HostDocument::HostDocument(std::shared_ptr<const PrinterDocument> document, std::shared_ptr<DocumentOutcome> outcome)
    : document_(std::move(document)), outcome_(std::move(outcome)) {}

// The id is always 1, and get_IdMagazynu and get_NumerDokumentu always give 0.
HRESULT HostDocument::get_Id(std::int32_t* pVal) { return putValue(1, pVal); }
HRESULT HostDocument::get_Typ(std::uint8_t* pVal) { return putValue(document_->type, pVal); }
HRESULT HostDocument::get_IdMagazynu(std::int32_t* pVal) { return putValue(0, pVal); }
HRESULT HostDocument::get_MiejsceWystawienia(BSTR* pVal) { return putText(document_->place, pVal); }
HRESULT HostDocument::get_DataWystawienia(DATE* pVal) { return putValue(document_->issued, pVal); }
HRESULT HostDocument::get_DataSprzedazy(DATE* pVal) { return putValue(document_->sold, pVal); }
// The receipt date and the modification date (get_DataModyfikacji) both give the issue date.
HRESULT HostDocument::get_DataOtrzymania(DATE* pVal) { return putValue(document_->issued, pVal); }
HRESULT HostDocument::get_NumerDokumentu(std::int32_t* pVal) { return putValue(0, pVal); }
HRESULT HostDocument::get_NumerPelny(BSTR* pVal) { return putText(document_->number, pVal); }
HRESULT HostDocument::get_WartoscNetto(CURRENCY* pVal) { return putCurrency(document_->net, pVal); }
HRESULT HostDocument::get_WartoscVAT(CURRENCY* pVal) { return putCurrency(document_->vat, pVal); }
HRESULT HostDocument::get_WartoscBrutto(CURRENCY* pVal) { return putCurrency(document_->gross, pVal); }
HRESULT HostDocument::get_PozostaloDoZaplaty(CURRENCY* pVal) {
  // For example, 101.50 due, 50.00 in cash and 20.00 by card leave 31.50. A paidCash below 0
  // raises what is left, and any result below zero gives 0.
  const __int128 left = static_cast<__int128>(document_->amountDue) - document_->paidCash - document_->paidCard;
  return putCurrency(left > 0 ? static_cast<int64_t>(left) : 0, pVal);
}
HRESULT HostDocument::get_RazemDoZaplaty(CURRENCY* pVal) { return putCurrency(document_->amountDue, pVal); }
HRESULT HostDocument::get_Koszt(CURRENCY* pVal) { return putCurrency(0, pVal); }
HRESULT HostDocument::get_Zaplacono(CURRENCY* pVal) {
  return putCurrency(document_->paidCash + document_->paidCard, pVal);  // its sum fits: the file was refused else
}
HRESULT HostDocument::get_TerminPlatnosci(DATE* pVal) { return putValue(document_->due, pVal); }
HRESULT HostDocument::get_PodstawaWydania(BSTR* pVal) { return putText(std::string(), pVal); }
HRESULT HostDocument::get_DataModyfikacji(DATE* pVal) { return putValue(document_->issued, pVal); }
HRESULT HostDocument::get_WartoscOpakWydanych(CURRENCY* pVal) { return putCurrency(document_->packagingIssued, pVal); }
HRESULT HostDocument::get_WartoscOpakZwroconych(CURRENCY* pVal) {
  return putCurrency(document_->packagingReturned, pVal);
}
HRESULT HostDocument::get_Waluta(BSTR* pVal) { return putText("PLN", pVal); }
HRESULT HostDocument::get_IloscPozycji(std::int32_t* pVal) {
  return putValue(static_cast<int32_t>(document_->positions.size()), pVal);
}
HRESULT HostDocument::get_Uwagi(BSTR* pVal) { return putText(std::string(), pVal); }
HRESULT HostDocument::get_Komentarz(BSTR* pVal) { return putText(document_->comment, pVal); }
HRESULT HostDocument::get_StsRejFisk(std::uint8_t* pVal) {
  // Taken under the outcome's mutex, because ZarejestrowanoFiskalnie writes registered from
  // another thread.
  const std::lock_guard<std::mutex> guard(outcome_->mutex);
  return putValue(outcome_->registered ? 1 : 0, pVal);
}
HRESULT HostDocument::get_Pozycje(DobPozycje** pVal) {
  if (pVal == nullptr) return E_POINTER;
  // Each call makes a new object with its own cursor over the same document, so two enumerations
  // do not disturb each other.
  return dob::com::createObject<HostPositions>(pVal, document_);
}
HRESULT HostDocument::get_DokVAT(DobDokVAT** pVal) {
  if (pVal == nullptr) return E_POINTER;
  return dob::com::createObject<HostVatRows>(pVal, document_);
}
HRESULT HostDocument::get_Personel(DobPersonel** pVal) {
  if (pVal == nullptr) return E_POINTER;
  return dob::com::createObject<HostPersonnel>(pVal, document_);
}
HRESULT HostDocument::ZarejestrowanoFiskalnie(VARIANT_BOOL bTakNie) {
  const std::lock_guard<std::mutex> guard(outcome_->mutex);
  // Every call is counted, also one whose answer then fails to store, and registered takes the new
  // answer either way.
  ++outcome_->registrations;
  outcome_->registered = bTakNie != VARIANT_FALSE;
  std::error_code error;
  // The lock is held through the store, so concurrent answers are stored one at a time and
  // storeError always describes the latest one.
  if (storeOutcome(outcome_->ledger, outcome_->registered, error)) {
    outcome_->storeError.clear();
    return S_OK;
  }
  outcome_->storeError = outcome_->ledger.file.string() + ": " + error.message();
  return STG_E_WRITEFAULT;
}

HRESULT HostDocument::get_ZaplaconoGotowka(CURRENCY* pVal) { return putCurrency(document_->paidCash, pVal); }
HRESULT HostDocument::get_ZaplaconoKarta(CURRENCY* pVal) { return putCurrency(document_->paidCard, pVal); }
HRESULT HostDocument::get_NazwaOdbiorcy(BSTR* pVal) { return putText(document_->buyerName, pVal); }
HRESULT HostDocument::get_UlicaOdbiorcy(BSTR* pVal) { return putText(document_->buyerStreet, pVal); }
HRESULT HostDocument::get_MiastoOdbiorcy(BSTR* pVal) { return putText(document_->buyerCity, pVal); }
HRESULT HostDocument::get_KodPocztowyOdbiorcy(BSTR* pVal) { return putText(document_->buyerPostcode, pVal); }
HRESULT HostDocument::get_PanstwoOdbiorcy(BSTR* pVal) { return putText("Polska", pVal); }
HRESULT HostDocument::get_TelefonOdbiorcy(BSTR* pVal) { return putText(std::string(), pVal); }
HRESULT HostDocument::get_FaxOdbiorcy(BSTR* pVal) { return putText(std::string(), pVal); }
HRESULT HostDocument::get_NIPOdbiorcy(BSTR* pVal) { return putText(document_->buyerNip, pVal); }

// ---- HostPositions ----

template <class Value, class Out>
HRESULT HostPositions::field(Value DocumentPosition::*member, Out* out) {
  // Checks the output pointer before taking the lock, then reads the position under the cursor
  // while the lock is held.
  if (out == nullptr) return E_POINTER;
  const std::lock_guard<std::mutex> guard(mutex_);
  if (cursor_ >= document_->positions.size()) return E_FAIL;
  const Value& value = document_->positions[cursor_].*member;
  // Chooses the conversion at compile time from the output type; integer outputs go through
  // putValue.
  if constexpr (std::is_same_v<Out, BSTR>) {
    return putText(value, out);
  } else if constexpr (std::is_same_v<Out, CURRENCY>) {
    return putCurrency(value, out);
  } else if constexpr (std::is_same_v<Out, VARIANT_BOOL>) {
    return putFlag(value, out);
  } else {
    return putValue(value, out);
  }
}

HRESULT HostPositions::Pierwszy() {
  const std::lock_guard<std::mutex> guard(mutex_);
  cursor_ = 0;
  return S_OK;
}
HRESULT HostPositions::Nastepny() {
  const std::lock_guard<std::mutex> guard(mutex_);
  // The cursor stops at the position count, so repeated calls past the end leave it there.
  if (cursor_ < document_->positions.size()) ++cursor_;
  return S_OK;
}
HRESULT HostPositions::get_CzyOstatni(VARIANT_BOOL* pVal) {
  const std::lock_guard<std::mutex> guard(mutex_);
  // True only once the cursor is past the last position, not while it is on it. A loop is
  // therefore Pierwszy, then reading while this is false, then Nastepny.
  return putFlag(cursor_ >= document_->positions.size(), pVal);
}
HRESULT HostPositions::get_Id(std::int32_t* pVal) { return field(&DocumentPosition::id, pVal); }
HRESULT HostPositions::get_Kod(BSTR* pVal) { return field(&DocumentPosition::code, pVal); }
HRESULT HostPositions::get_Typ(TYP_TOWARU* pVal) { return field(&DocumentPosition::kind, pVal); }
HRESULT HostPositions::get_Nazwa(BSTR* pVal) { return field(&DocumentPosition::name, pVal); }
HRESULT HostPositions::get_JM(BSTR* pVal) { return field(&DocumentPosition::unit, pVal); }
HRESULT HostPositions::get_Ilosc(CURRENCY* pVal) { return field(&DocumentPosition::quantity, pVal); }
HRESULT HostPositions::get_CenaNettoPrzedRabatem(CURRENCY* pVal) { return field(&DocumentPosition::netPriceBefore, pVal); }
HRESULT HostPositions::get_CenaNettoPoRabacie(CURRENCY* pVal) { return field(&DocumentPosition::netPrice, pVal); }
HRESULT HostPositions::get_CenaBruttoPrzedRabatem(CURRENCY* pVal) {
  return field(&DocumentPosition::grossPriceBefore, pVal);
}
HRESULT HostPositions::get_CenaBruttoPoRabacie(CURRENCY* pVal) { return field(&DocumentPosition::grossPrice, pVal); }
HRESULT HostPositions::get_VATProc(CURRENCY* pVal) { return field(&DocumentPosition::vatRate, pVal); }
HRESULT HostPositions::get_VAT(std::int32_t* pVal) { return field(&DocumentPosition::vatId, pVal); }
HRESULT HostPositions::get_WartoscNettoPoRabacie(CURRENCY* pVal) { return field(&DocumentPosition::net, pVal); }
HRESULT HostPositions::get_WartoscNettoPrzedRabatem(CURRENCY* pVal) { return field(&DocumentPosition::netBefore, pVal); }
HRESULT HostPositions::get_WartoscVATPoRabacie(CURRENCY* pVal) { return field(&DocumentPosition::vat, pVal); }
HRESULT HostPositions::get_WartoscVATPrzedRabatem(CURRENCY* pVal) { return field(&DocumentPosition::vatBefore, pVal); }
HRESULT HostPositions::get_WartoscBruttoPoRabacie(CURRENCY* pVal) { return field(&DocumentPosition::gross, pVal); }
HRESULT HostPositions::get_WartoscBruttoPrzedRabatem(CURRENCY* pVal) {
  return field(&DocumentPosition::grossBefore, pVal);
}
// Always zero, and it does not look at the cursor, so it succeeds even past the end.
HRESULT HostPositions::get_Koszt(CURRENCY* pVal) { return putCurrency(0, pVal); }
HRESULT HostPositions::get_Opis(BSTR* pVal) { return field(&DocumentPosition::description, pVal); }
HRESULT HostPositions::get_TypRabatProc(VARIANT_BOOL* pVal) { return field(&DocumentPosition::percentDiscount, pVal); }
HRESULT HostPositions::get_TypRabatOdCeny(VARIANT_BOOL* pVal) { return field(&DocumentPosition::priceDiscount, pVal); }
HRESULT HostPositions::get_RabatWart(CURRENCY* pVal) { return field(&DocumentPosition::discountValue, pVal); }
HRESULT HostPositions::get_RabatProc(CURRENCY* pVal) { return field(&DocumentPosition::discountPercent, pVal); }

// ---- HostVatRows ----

const DocumentVatRow* HostVatRows::row() const {
  // Takes no lock of its own; every caller already holds mutex_. It returns null once the cursor
  // is at the row count.
  return cursor_ < document_->vatRows.size() ? &document_->vatRows[cursor_] : nullptr;
}

HRESULT HostVatRows::Pierwszy() {
  const std::lock_guard<std::mutex> guard(mutex_);
  cursor_ = 0;
  return S_OK;
}
HRESULT HostVatRows::Nastepny() {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (cursor_ < document_->vatRows.size()) ++cursor_;
  return S_OK;
}
HRESULT HostVatRows::get_CzyOstatni(VARIANT_BOOL* pVal) {
  const std::lock_guard<std::mutex> guard(mutex_);
  return putFlag(row() == nullptr, pVal);
}
HRESULT HostVatRows::get_VAT(std::int32_t* pVal) {
  const std::lock_guard<std::mutex> guard(mutex_);
  // The E_FAIL past the last row is the same rule HostPositions::field applies to positions.
  return row() ? putValue(row()->vatId, pVal) : E_FAIL;
}
HRESULT HostVatRows::get_VATProc(CURRENCY* pVal) {
  const std::lock_guard<std::mutex> guard(mutex_);
  return row() ? putCurrency(row()->rate, pVal) : E_FAIL;
}
HRESULT HostVatRows::get_WartoscNetto(CURRENCY* pVal) {
  const std::lock_guard<std::mutex> guard(mutex_);
  return row() ? putCurrency(row()->net, pVal) : E_FAIL;
}
HRESULT HostVatRows::get_WartoscVAT(CURRENCY* pVal) {
  const std::lock_guard<std::mutex> guard(mutex_);
  return row() ? putCurrency(row()->vat, pVal) : E_FAIL;
}
HRESULT HostVatRows::get_WartoscBrutto(CURRENCY* pVal) {
  const std::lock_guard<std::mutex> guard(mutex_);
  return row() ? putCurrency(row()->gross, pVal) : E_FAIL;
}

// ---- HostPersonnel ----

HRESULT HostPersonnel::get_Id(std::int32_t* pVal) { return putValue(1, pVal); }
// The first name and surname are the two halves readHeaderKey split from the cashier line;
// HostPersonnel::get_Id always gives 1.
HRESULT HostPersonnel::get_Imie(BSTR* pVal) { return putText(document_->cashierFirstName, pVal); }
HRESULT HostPersonnel::get_Nazwisko(BSTR* pVal) { return putText(document_->cashierSurname, pVal); }

}  // namespace dob::host
