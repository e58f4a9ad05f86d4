/*
 * Receives a driver's sales import through two COM sinks that share one SalesState:
 * FiscalDocumentSink builds and saves fiscal documents, TurnoverSink builds and saves their sold
 * lines, and the free functions render and store both as CSV text. A document is opened by
 * DodajNowy, filled through the put_ setters and DodajVAT, and closed by Zapisz or Anuluj. A
 * turnover line takes the number of the document open when the line is started. Each saved line
 * first gets its net and VAT worked out from the host's goods and VAT rates where it came with its
 * gross value only. With a sales folder, a loose line is stored when it is saved, and a document's
 * lines are stored with the document when it is saved, renumbered to the folder's next number;
 * without a folder both stay in memory only.
 */
#include "host/sales.h"

#include <algorithm>

#include "framework/descriptor/goodsrules.h"
#include "host/comhelpers.h"
#include "host/csv.h"
#include "host/money.h"
#include "host/salesfolder.h"
#include "platform/os/faultpoint.h"
#include "platform/text/codepage.h"

namespace dob::host {

// ---- FiscalDocumentSink ----

namespace {

// The sums per VAT rate of the document's lines whose rate the host knows.
std::vector<DocumentVat> ratesOfLines(int32_t number, const std::vector<TurnoverRecord>& lines) {
  // Rates keep the order in which their first line appears. Lines of other documents and lines
  // without a host rate (vatId 0) add nothing, so two lines of rate 1 and one of rate 2 give two
  // entries.
  std::vector<DocumentVat> rates;
  for (const TurnoverRecord& line : lines) {
    if (line.document != number || line.vatId == 0) continue;
    auto rate = std::find_if(rates.begin(), rates.end(), [&](const DocumentVat& r) { return r.vatId == line.vatId; });
    if (rate == rates.end()) rate = rates.insert(rates.end(), DocumentVat{line.vatId});
    rate->net += line.net;
    rate->vat += line.vat;
    rate->gross += line.gross;
  }
  return rates;
}

// Totals the host works out itself: from the sums per VAT rate when the driver gave them, otherwise from the
// document's lines (their net and VAT known only for goods the host knows).
void computeTotals(FiscalDocument& document, const std::vector<TurnoverRecord>& lines) {
  // Every total is reset first, so totals the driver set through put_Netto, put_VAT or put_Brutto
  // are replaced.
  document.net = document.vat = document.gross = 0;
  // Without driver rates, gross counts every line of the document but net and VAT only the rated
  // ones: a line of 12.30 gross at a known rate (10.00 net, 2.30 VAT) and one of 5.00 of unknown
  // goods give gross 17.30, net 10.00 and VAT 2.30.
  if (document.rates.empty()) {
    document.rates = ratesOfLines(document.number, lines);
    for (const TurnoverRecord& line : lines)
      if (line.document == document.number) document.gross += line.gross;
    for (const auto& rate : document.rates) {
      document.net += rate.net;
      document.vat += rate.vat;
    }
    return;
  }
  // With rates from DodajVAT the lines are not read at all, and the totals are the sums of those
  // rates.
  for (const auto& rate : document.rates) {
    document.net += rate.net;
    document.vat += rate.vat;
    document.gross += rate.gross;
  }
}

// The goods a line names: by the identifying text the device knows it by, else by PLU code, of the line's kind.
const GoodsRecord* goodsOfLine(const std::vector<GoodsRecord>& goods, const TurnoverRecord& line) {
  // All goods are searched by device identifier before any are searched by PLU, so a match by
  // identifier wins over an earlier goods entry matching by PLU. An empty field never matches, and
  // goods of another kind are skipped even with the same code.
  for (std::string GoodsRecord::*field : {&GoodsRecord::deviceId, &GoodsRecord::plu}) {
    for (const GoodsRecord& g : goods)
      if (g.kind == line.kind && !(g.*field).empty() && sameGoodsCode(line.plu, g.*field)) return &g;
  }
  return nullptr;
}

// A line that came with its gross value only gets its net and VAT from the goods' rate. A line of a code the
// host's goods (when given) do not hold is marked, for the warning that names it.
void completeLine(TurnoverRecord& line, const SalesState& state) {
  const GoodsRecord* goods = goodsOfLine(state.goods, line);
  // Without a given goods list no line is marked unknown, even when it matches nothing.
  line.unknownGoods = state.goodsGiven && goods == nullptr;
  if (goods == nullptr) return;
  const HostEntry* rate = findEntry(state.vat, goods->vatId);
  // Found goods with no known rate mark the line only when it came with its gross value alone; a
  // line carrying its own net or VAT keeps them and is not marked.
  line.unknownVat = rate == nullptr && line.net == 0 && line.vat == 0 && line.gross != 0;
  if (rate == nullptr) return;
  // vatId is set whenever the rate is known, also for a line that keeps the driver's own net and
  // VAT, so ratesOfLines counts that line.
  line.vatId = rate->id;
  if (line.net == 0 && line.vat == 0 && line.gross != 0) {
    line.net = netFromGross(line.gross, rate->rate);
    // VAT is taken as the remainder, so net plus VAT always equals the gross the driver gave.
    line.vat = line.gross - line.net;
  }
}

// Notes the stored lines of `document` (0: a line of none) that matched no goods of the host, or goods without a
// VAT rate it knows.
void noteUnmatched(SalesState& state, int32_t document, const std::vector<TurnoverRecord>& lines) {
  const auto note = [&](const TurnoverRecord& line, std::vector<UnmatchedLine>& named, int64_t& count) {
    // Only the first kMostUnmatchedNamed lines are named, while the count keeps growing: the 11th
    // unmatched line raises the count to 11 and names nothing.
    if (named.size() < SalesState::kMostUnmatchedNamed) named.push_back({document, line.plu, line.kind});
    ++count;
  };
  for (const TurnoverRecord& line : lines) {
    if (line.document != document) continue;
    if (line.unknownGoods) note(line, state.unmatched, state.unmatchedCount);
    if (line.unknownVat) note(line, state.withoutVat, state.withoutVatCount);
  }
}

// '"00022" (document 1), packaging "7" (no document)' and how many more (UTF-8).
std::string namedLines(const std::vector<UnmatchedLine>& lines, int64_t count) {
  std::string named;
  for (const UnmatchedLine& line : lines) {
    // Codes are converted from code page 1250 for the UTF-8 warning, and packaging lines are
    // prefixed so they can be told apart from goods with the same code.
    named += std::string(named.empty() ? "" : ", ") + (line.kind == kGoodsKindOpakowanie ? "packaging " : "") + "\"" +
             dob::text::cp1250ToUtf8(line.plu) + "\" (" +
             (line.document == 0 ? std::string("no document") : "document " + std::to_string(line.document)) + ")";
  }
  // With 13 counted and 10 named, this adds " and 3 more"; nothing is added when every counted
  // line is named.
  const int64_t more = count - static_cast<int64_t>(lines.size());
  if (more > 0) named += " and " + std::to_string(more) + " more";
  return named;
}

}  // namespace

std::string linesWithoutVatWarning(const SalesState& state, const std::string& goodsFile) {
  // Each of the two paragraphs appears only when its count is above zero and ends with a line
  // feed, so the result is empty when every line was worked out.
  std::string warning;
  if (state.unmatchedCount > 0) {
    warning += "dobhost: warning: " + std::to_string(state.unmatchedCount) + " sales line(s) match no goods of " +
               goodsFile + ": " + namedLines(state.unmatched, state.unmatchedCount) +
               ". They are stored with net 0.00 and VAT 0.00, and their documents' sums per VAT rate leave them out; "
               "add the goods to the file (an 'import' writes the device's goods) and work out their VAT\n";
  }
  if (state.withoutVatCount > 0) {
    warning += "dobhost: warning: " + std::to_string(state.withoutVatCount) + " sales line(s) are of goods of " +
               goodsFile + " without a VAT rate of the [vat] list: " +
               namedLines(state.withoutVat, state.withoutVatCount) +
               ". They are stored with net 0.00 and VAT 0.00, and their documents' sums per VAT rate leave them out, "
               "so a document's net and VAT fall short of its gross; give those goods their rate in the file's VAT "
               "column (a register's own import gives its packaging none) and work out their VAT\n";
  }
  return warning;
}

bool sameGoodsCode(std::string_view lineCode, std::string_view goodsCode) {
  // Equal text matches at once, so codes that are not all digits must match exactly, case
  // included.
  if (lineCode == goodsCode) return true;
  const auto digits = [](std::string_view code) {
    return !code.empty() && code.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // A code with any non-digit, or an empty code, matches only by equal text.
  if (!digits(lineCode) || !digits(goodsCode)) return false;
  const auto significant = [](std::string_view code) {
    const size_t first = code.find_first_not_of('0');
    // Leading zeros are dropped, and a code of zeros alone becomes "0", so "00022" matches "22"
    // and "000" matches "0".
    return first == std::string_view::npos ? std::string_view("0") : code.substr(first);
  };
  return significant(lineCode) == significant(goodsCode);
}

template <class Change>
HRESULT FiscalDocumentSink::change(Change apply) {
  // Setters called with no document open fail with E_UNEXPECTED instead of answering through a
  // flag.
  if (!state_->openDocument) return E_UNEXPECTED;
  apply(*state_->openDocument);
  return S_OK;
}

HRESULT FiscalDocumentSink::DodajNowy(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (state_->openDocument) ++state_->cancelledDocuments;  // a document left open is dropped
  state_->openDocument.reset();
  // The open document is dropped before this check, so a refused start leaves no document open and
  // later turnover lines belong to no document. lastNumber is not raised, so every further start
  // is refused as well.
  if (state_->lastNumber >= kLastDocumentNumber) {
    state_->storeError = noNumberLeft(state_->folder);
    return putFlag(false, pVal);
  }
  state_->openDocument = FiscalDocument{};
  // The in-run number; storeDocument replaces it with the folder's number when a folder is used.
  state_->openDocument->number = ++state_->lastNumber;
  return putFlag(true, pVal);
}

HRESULT FiscalDocumentSink::Zapisz(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (!state_->openDocument) return putFlag(false, pVal);
  FiscalDocument document = std::move(*state_->openDocument);
  state_->openDocument.reset();
  // Totals are computed before storing, while the document's lines in turnover still carry the
  // in-run number that computeTotals matches on; storeNow renumbers them.
  if (document.hostComputes) computeTotals(document, state_->turnover);
  if (!state_->folder.empty()) {
    const StoreOutcome outcome = storeNow(document);
    // A hand-over stored earlier is answered as saved and a failed store as refused; in both cases
    // the document is neither noted nor kept in documents.
    if (outcome != StoreOutcome::Stored) return putFlag(outcome == StoreOutcome::AlreadyStored, pVal);
  }
  // Runs after storing, so it matches the lines by the number the folder gave them.
  noteUnmatched(*state_, document.number, state_->turnover);
  state_->documents.push_back(std::move(document));
  return putFlag(true, pVal);
}

// The document and its lines reach the files before the save is answered. A document that could not be stored
// (the save is refused, so that the driver keeps the sales) or whose hand-over an earlier run stored leaves
// nothing here.
StoreOutcome FiscalDocumentSink::storeNow(FiscalDocument& document) {
  const int32_t number = document.number;
  std::vector<TurnoverRecord> lines;
  std::vector<TurnoverRecord> others;
  // The document's lines are moved out of turnover. Only on success are they put back, so a
  // refused or already stored document leaves no lines behind.
  for (TurnoverRecord& line : state_->turnover) (line.document == number ? lines : others).push_back(std::move(line));
  const StoreOutcome outcome = storeDocument(state_->folder, document, lines, state_->storeError);
  if (outcome == StoreOutcome::Stored) {
    others.insert(others.end(), lines.begin(), lines.end());
    // lastNumber follows the folder's numbering, so the next DodajNowy numbers after it.
    state_->lastNumber = document.number;
  } else {
    // Undoes the raise made by DodajNowy, so the next document reuses this number.
    if (state_->lastNumber == number) --state_->lastNumber;
    if (outcome == StoreOutcome::AlreadyStored) ++state_->alreadyStored;
  }
  state_->turnover = std::move(others);
  return outcome;
}

HRESULT FiscalDocumentSink::Anuluj(VARIANT_BOOL* pVal) {
  // Lines already saved for the dropped document are not removed from turnover. With no document
  // open, the call still answers true.
  if (state_->openDocument) ++state_->cancelledDocuments;
  state_->openDocument.reset();
  return putFlag(true, pVal);
}

HRESULT FiscalDocumentSink::DodajVAT(std::int32_t idVATUf, CURRENCY crNetto, CURRENCY crVAT, CURRENCY crBrutto,
                                     VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (!state_->openDocument) return putFlag(false, pVal);
  // Rates are appended as given, a repeated vatId included. Any rate given makes computeTotals use
  // the rates instead of the lines.
  state_->openDocument->rates.push_back({idVATUf, crNetto.int64, crVAT.int64, crBrutto.int64});
  return putFlag(true, pVal);
}

// Each amount setter keeps the CURRENCY's raw 64-bit value, with its fixed scale of four decimal
// places.
HRESULT FiscalDocumentSink::put_Netto(CURRENCY v) { return change([v](FiscalDocument& d) { d.net = v.int64; }); }
HRESULT FiscalDocumentSink::put_VAT(CURRENCY v) { return change([v](FiscalDocument& d) { d.vat = v.int64; }); }
HRESULT FiscalDocumentSink::put_Brutto(CURRENCY v) { return change([v](FiscalDocument& d) { d.gross = v.int64; }); }
HRESULT FiscalDocumentSink::put_Zaplacono(CURRENCY v) { return change([v](FiscalDocument& d) { d.paid = v.int64; }); }
HRESULT FiscalDocumentSink::put_WartoscOpakWydanych(CURRENCY v) {
  return change([v](FiscalDocument& d) { d.packagingOut = v.int64; });
}
HRESULT FiscalDocumentSink::put_WartoscOpakZwroconych(CURRENCY v) {
  return change([v](FiscalDocument& d) { d.packagingBack = v.int64; });
}
HRESULT FiscalDocumentSink::put_Uwagi(BSTR v) {
  // Text is kept in code page 1250 and converted to UTF-8 only when it is written out.
  return change([v](FiscalDocument& d) { d.remarks = dob::com::cp1250FromBstr(v); });
}
HRESULT FiscalDocumentSink::put_Komentarz(BSTR v) {
  return change([v](FiscalDocument& d) { d.comment = dob::com::cp1250FromBstr(v); });
}
HRESULT FiscalDocumentSink::put_ObliczNettoVatBrutto(VARIANT_BOOL v) {
  // Any value other than VARIANT_FALSE counts as true.
  return change([v](FiscalDocument& d) { d.hostComputes = v != VARIANT_FALSE; });
}

// ---- TurnoverSink ----

template <class Change>
HRESULT TurnoverSink::change(Change apply) {
  if (!state_->openTurnover) return E_UNEXPECTED;
  apply(*state_->openTurnover);
  return S_OK;
}

HRESULT TurnoverSink::DodajNowy(BSTR bstrKodPLU, TYP_TOWARU Typ, VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  // Starting a new line drops the open one unsaved and counts it.
  if (state_->openTurnover) ++state_->cancelledTurnover;
  TurnoverRecord record;
  record.plu = dob::com::cp1250FromBstr(bstrKodPLU);
  record.kind = Typ;
  // The document is fixed here: a line started before its document's DodajNowy stays loose even if
  // it is saved while the document is open.
  record.document = state_->openDocument ? state_->openDocument->number : 0;
  state_->openTurnover = std::move(record);
  return putFlag(true, pVal);
}

HRESULT TurnoverSink::Zapisz(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (!state_->openTurnover) return putFlag(false, pVal);
  dob::os::faultPoint("host:line-received");
  // The line is completed before storing, so the stored line carries the worked-out net, VAT and
  // rate.
  completeLine(*state_->openTurnover, *state_);
  // A line outside any document is stored on its own; a document's lines are stored with the document.
  if (!state_->folder.empty() && state_->openTurnover->document == 0 &&
      !storeLooseLine(state_->folder, *state_->openTurnover, state_->storeError)) {
    // A loose line the folder refused is dropped, not kept in memory.
    state_->openTurnover.reset();
    return putFlag(false, pVal);
  }
  // Loose lines are noted here. A document's lines are noted only when their document is saved, so
  // lines of a cancelled or refused document are never counted.
  if (state_->openTurnover->document == 0) noteUnmatched(*state_, 0, {*state_->openTurnover});
  state_->turnover.push_back(std::move(*state_->openTurnover));
  state_->openTurnover.reset();
  return putFlag(true, pVal);
}

HRESULT TurnoverSink::Anuluj(VARIANT_BOOL* pVal) {
  if (state_->openTurnover) ++state_->cancelledTurnover;
  state_->openTurnover.reset();
  return putFlag(true, pVal);
}

HRESULT TurnoverSink::put_TypRabatProc(VARIANT_BOOL v) {
  return change([v](TurnoverRecord& r) { r.discountPercent = v != VARIANT_FALSE; });
}
HRESULT TurnoverSink::put_TypRabatOdCeny(VARIANT_BOOL v) {
  return change([v](TurnoverRecord& r) { r.discountFromPrice = v != VARIANT_FALSE; });
}
HRESULT TurnoverSink::put_RabatWart(CURRENCY v) { return change([v](TurnoverRecord& r) { r.discountValue = v.int64; }); }
HRESULT TurnoverSink::put_RabatProc(CURRENCY v) { return change([v](TurnoverRecord& r) { r.discountRate = v.int64; }); }
HRESULT TurnoverSink::put_JM(BSTR v) { return change([v](TurnoverRecord& r) { r.unit = dob::com::cp1250FromBstr(v); }); }
HRESULT TurnoverSink::put_Ilosc(CURRENCY v) { return change([v](TurnoverRecord& r) { r.quantity = v.int64; }); }
HRESULT TurnoverSink::put_CenaNetto(CURRENCY v) { return change([v](TurnoverRecord& r) { r.unitNet = v.int64; }); }
HRESULT TurnoverSink::put_CenaBrutto(CURRENCY v) { return change([v](TurnoverRecord& r) { r.unitGross = v.int64; }); }
HRESULT TurnoverSink::put_Netto(CURRENCY v) { return change([v](TurnoverRecord& r) { r.net = v.int64; }); }
HRESULT TurnoverSink::put_VAT(CURRENCY v) { return change([v](TurnoverRecord& r) { r.vat = v.int64; }); }
HRESULT TurnoverSink::put_Brutto(CURRENCY v) { return change([v](TurnoverRecord& r) { r.gross = v.int64; }); }
HRESULT TurnoverSink::put_Opis(BSTR v) {
  return change([v](TurnoverRecord& r) { r.description = dob::com::cp1250FromBstr(v); });
}

// ---- files ----

namespace {

std::string u(const std::string& cp1250) { return dob::text::cp1250ToUtf8(cp1250); }
// Boolean columns are written as "1" or "0".
const char* flag(bool value) { return value ? "1" : "0"; }

}  // namespace

std::string documentsText(const std::vector<FiscalDocument>& documents, bool withHeader) {
  std::string text = withHeader ? csvLine(kDocumentColumns) : std::string();
  for (const auto& d : documents) {
    std::vector<std::string> rates;
    // Each rate becomes "vatId:net:vat:gross", and joinList joins them into the single StawkiVAT
    // column.
    for (const auto& r : d.rates) {
      rates.push_back(std::to_string(r.vatId) + ":" + formatAmount(r.net) + ":" + formatAmount(r.vat) + ":" +
                      formatAmount(r.gross));
    }
    // The field order follows the dokumenty.csv columns listed in sales.h, and texts are converted
    // to UTF-8.
    text += csvLine({std::to_string(d.number), formatAmount(d.net), formatAmount(d.vat), formatAmount(d.gross),
                     formatAmount(d.paid), formatAmount(d.packagingOut), formatAmount(d.packagingBack), u(d.remarks),
                     u(d.comment), flag(d.hostComputes), joinList(rates)});
  }
  return text;
}

std::string turnoverText(const std::vector<TurnoverRecord>& turnover, bool withHeader) {
  std::string text = withHeader ? csvLine(kTurnoverColumns) : std::string();
  for (const auto& r : turnover) {
    // Follows the obroty.csv columns; the line's vatId and its unknownGoods and unknownVat marks
    // are not written.
    text += csvLine({std::to_string(r.document), u(r.plu), std::to_string(r.kind), formatAmount(r.quantity), u(r.unit),
                     formatAmount(r.unitNet), formatAmount(r.unitGross), formatAmount(r.net), formatAmount(r.vat),
                     formatAmount(r.gross), flag(r.discountPercent), flag(r.discountFromPrice),
                     formatAmount(r.discountValue), formatAmount(r.discountRate), u(r.description)});
  }
  return text;
}

bool storeLooseLine(const std::filesystem::path& folder, const TurnoverRecord& line, std::string& error) {
  const auto opened = SalesFolder::open(folder, SalesFolder::Use::Store, error);
  // A loose line takes the folder's last number without using up a new one, and the append carries
  // no document text and no hand-over comment.
  return opened && opened->append({opened->lastNumber(), turnoverText({line}, false), {}, {}}, error);
}

StoreOutcome storeDocument(const std::filesystem::path& folder, FiscalDocument& document,
                           std::vector<TurnoverRecord>& lines, std::string& error) {
  const auto opened = SalesFolder::open(folder, SalesFolder::Use::Store, error);
  if (!opened) return StoreOutcome::Failed;
  const std::string comment = u(document.comment);
  // Only a hand-over comment is checked against the folder, so any other comment never yields
  // AlreadyStored.
  const bool handOver = isHandOverComment(comment);
  bool held = false;
  if (handOver && !opened->holdsHandOver(comment, held, error)) return StoreOutcome::Failed;
  // This is checked before a number is taken, so a repeated hand-over uses up no number.
  if (held) return StoreOutcome::AlreadyStored;
  int32_t number = 0;
  if (!opened->nextNumber(number, error)) return StoreOutcome::Failed;
  // The folder's number is written into the document and its lines before their text is made, so
  // both files and the caller's records carry it.
  document.number = number;
  for (TurnoverRecord& line : lines) line.document = number;
  // The comment goes with the append only for hand-overs; for any other document that field is
  // empty.
  const SalesAppend stored{number, turnoverText(lines, false), documentsText({document}, false),
                           handOver ? comment : std::string()};
  return opened->append(stored, error) ? StoreOutcome::Stored : StoreOutcome::Failed;
}

}  // namespace dob::host
