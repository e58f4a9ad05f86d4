#include "host/sales.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/comhelpers.h"
#include "host/csv.h"
#include "host/money.h"
#include "platform/os/faultpoint.h"
#include "platform/os/files.h"
#include "platform/text/codepage.h"

namespace dob::host {

// ---- FiscalDocumentSink ----

namespace {

// The sums per VAT rate of the document's lines whose rate the host knows.
std::vector<DocumentVat> ratesOfLines(int32_t number, const std::vector<TurnoverRecord>& lines) {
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
  document.net = document.vat = document.gross = 0;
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
  for (const auto& rate : document.rates) {
    document.net += rate.net;
    document.vat += rate.vat;
    document.gross += rate.gross;
  }
}

// The goods a line names: by the identifying text the device knows it by, else by PLU code, of the line's kind.
const GoodsRecord* goodsOfLine(const std::vector<GoodsRecord>& goods, const TurnoverRecord& line) {
  for (std::string GoodsRecord::*field : {&GoodsRecord::deviceId, &GoodsRecord::plu}) {
    for (const GoodsRecord& g : goods)
      if (g.kind == line.kind && !(g.*field).empty() && g.*field == line.plu) return &g;
  }
  return nullptr;
}

// A line that came with its gross value only gets its net and VAT from the goods' rate.
void completeLine(TurnoverRecord& line, const SalesState& state) {
  const GoodsRecord* goods = goodsOfLine(state.goods, line);
  if (goods == nullptr) return;
  const HostEntry* rate = findEntry(state.vat, goods->vatId);
  if (rate == nullptr) return;
  line.vatId = rate->id;
  if (line.net == 0 && line.vat == 0 && line.gross != 0) {
    line.net = netFromGross(line.gross, rate->rate);
    line.vat = line.gross - line.net;
  }
}

}  // namespace

template <class Change>
HRESULT FiscalDocumentSink::change(Change apply) {
  if (!state_->openDocument) return E_UNEXPECTED;
  apply(*state_->openDocument);
  return S_OK;
}

HRESULT FiscalDocumentSink::DodajNowy(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (state_->openDocument) ++state_->cancelledDocuments;  // a document left open is dropped
  state_->openDocument = FiscalDocument{};
  state_->openDocument->number = ++state_->lastNumber;
  return putFlag(true, pVal);
}

HRESULT FiscalDocumentSink::Zapisz(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (!state_->openDocument) return putFlag(false, pVal);
  FiscalDocument document = std::move(*state_->openDocument);
  state_->openDocument.reset();
  if (document.hostComputes) computeTotals(document, state_->turnover);
  if (!state_->folder.empty()) {
    const StoreOutcome outcome = storeNow(document);
    if (outcome != StoreOutcome::Stored) return putFlag(outcome == StoreOutcome::AlreadyStored, pVal);
  }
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
  for (TurnoverRecord& line : state_->turnover) (line.document == number ? lines : others).push_back(std::move(line));
  const StoreOutcome outcome = storeDocument(state_->folder, document, lines, state_->storeError);
  if (outcome == StoreOutcome::Stored) {
    others.insert(others.end(), lines.begin(), lines.end());
    state_->lastNumber = document.number;
  } else {
    if (state_->lastNumber == number) --state_->lastNumber;
    if (outcome == StoreOutcome::AlreadyStored) ++state_->alreadyStored;
  }
  state_->turnover = std::move(others);
  return outcome;
}

HRESULT FiscalDocumentSink::Anuluj(VARIANT_BOOL* pVal) {
  if (state_->openDocument) ++state_->cancelledDocuments;
  state_->openDocument.reset();
  return putFlag(true, pVal);
}

HRESULT FiscalDocumentSink::DodajVAT(std::int32_t idVATUf, CURRENCY crNetto, CURRENCY crVAT, CURRENCY crBrutto,
                                     VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (!state_->openDocument) return putFlag(false, pVal);
  state_->openDocument->rates.push_back({idVATUf, crNetto.int64, crVAT.int64, crBrutto.int64});
  return putFlag(true, pVal);
}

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
  return change([v](FiscalDocument& d) { d.remarks = dob::com::cp1250FromBstr(v); });
}
HRESULT FiscalDocumentSink::put_Komentarz(BSTR v) {
  return change([v](FiscalDocument& d) { d.comment = dob::com::cp1250FromBstr(v); });
}
HRESULT FiscalDocumentSink::put_ObliczNettoVatBrutto(VARIANT_BOOL v) {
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
  if (state_->openTurnover) ++state_->cancelledTurnover;
  TurnoverRecord record;
  record.plu = dob::com::cp1250FromBstr(bstrKodPLU);
  record.kind = Typ;
  record.document = state_->openDocument ? state_->openDocument->number : 0;
  state_->openTurnover = std::move(record);
  return putFlag(true, pVal);
}

HRESULT TurnoverSink::Zapisz(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (!state_->openTurnover) return putFlag(false, pVal);
  dob::os::faultPoint("host:line-received");
  completeLine(*state_->openTurnover, *state_);
  // A line outside any document is stored on its own; a document's lines are stored with the document.
  if (!state_->folder.empty() && state_->openTurnover->document == 0 &&
      !storeLooseLine(state_->folder, *state_->openTurnover, state_->storeError)) {
    state_->openTurnover.reset();
    return putFlag(false, pVal);
  }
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
const char* flag(bool value) { return value ? "1" : "0"; }

bool appendFile(const std::filesystem::path& file, const std::string& header, const std::string& lines,
                std::string& error) {
  std::error_code ec;
  std::string text;
  if (std::filesystem::exists(file, ec)) {
    const auto existing = dob::os::readWholeFile(file, ec);
    if (!existing) return error = file.string() + ": " + ec.message(), false;
    text = *existing;
    if (!text.empty() && text.back() != '\n') text += '\n';
  } else {
    text = header;
  }
  text += lines;
  if (!dob::os::writeWholeFile(file, text, ec)) return error = file.string() + ": " + ec.message(), false;
  return true;
}

const std::vector<std::string> kDocumentColumns = {"Nr",   "Netto",     "VAT",        "Brutto",   "Zaplacono", "OpakWydane",
                                                   "OpakZwrocone", "Uwagi", "Komentarz", "ObliczHost", "StawkiVAT"};
const std::vector<std::string> kTurnoverColumns = {"Dokument", "KodPLU", "Typ", "Ilosc", "JM", "CenaNetto", "CenaBrutto",
                                                   "Netto", "VAT", "Brutto", "RabatProcentowy", "RabatOdCeny",
                                                   "RabatWart", "RabatProc", "Opis"};

}  // namespace

std::string documentsText(const std::vector<FiscalDocument>& documents, bool withHeader) {
  std::string text = withHeader ? csvLine(kDocumentColumns) : std::string();
  for (const auto& d : documents) {
    std::vector<std::string> rates;
    for (const auto& r : d.rates) {
      rates.push_back(std::to_string(r.vatId) + ":" + formatAmount(r.net) + ":" + formatAmount(r.vat) + ":" +
                      formatAmount(r.gross));
    }
    text += csvLine({std::to_string(d.number), formatAmount(d.net), formatAmount(d.vat), formatAmount(d.gross),
                     formatAmount(d.paid), formatAmount(d.packagingOut), formatAmount(d.packagingBack), u(d.remarks),
                     u(d.comment), flag(d.hostComputes), joinList(rates)});
  }
  return text;
}

std::string turnoverText(const std::vector<TurnoverRecord>& turnover, bool withHeader) {
  std::string text = withHeader ? csvLine(kTurnoverColumns) : std::string();
  for (const auto& r : turnover) {
    text += csvLine({std::to_string(r.document), u(r.plu), std::to_string(r.kind), formatAmount(r.quantity), u(r.unit),
                     formatAmount(r.unitNet), formatAmount(r.unitGross), formatAmount(r.net), formatAmount(r.vat),
                     formatAmount(r.gross), flag(r.discountPercent), flag(r.discountFromPrice),
                     formatAmount(r.discountValue), formatAmount(r.discountRate), u(r.description)});
  }
  return text;
}

namespace {

// "Odbiór sprzedaży nr " in code page 1250: how a register driver names the sales of one hand-over.
constexpr std::string_view kHandOverPrefix = "Odbi\xF3r sprzeda\xBFy nr ";

// Stores into one sales folder take turns, also across processes: a lock file in the folder, held for the
// read-modify-write of the two files (short; a second store waits for it).
class FolderTurn {
 public:
  explicit FolderTurn(const std::filesystem::path& folder) {
    fd_ = ::open((folder / ".sprzedaz.lck").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;

 private:
  int fd_ = -1;
};

// A file of the folder as a table; an absent file gives an empty table.
bool readTable(const std::filesystem::path& file, CsvTable& table, bool& exists, std::string& error) {
  std::error_code ec;
  exists = std::filesystem::exists(file, ec);
  if (!exists) return true;
  const auto text = dob::os::readWholeFile(file, ec);
  if (!text) return error = file.string() + ": " + ec.message(), false;
  if (!parseCsv(*text, table, error)) return error = file.string() + ": " + error, false;
  return true;
}

std::string tableText(const CsvTable& table) {
  std::string text = csvLine(table.columns);
  for (const auto& row : table.rows) text += csvLine(row);
  return text;
}

bool writeFile(const std::filesystem::path& file, const std::string& text, std::string& error) {
  std::error_code ec;
  if (dob::os::writeWholeFile(file, text, ec)) return true;
  error = file.string() + ": " + ec.message();
  return false;
}

int32_t numberOf(const CsvTable& table, size_t row, std::string_view column) {
  return parseInt(CsvRecord(table, row).text(column)).value_or(0);
}

}  // namespace

bool storeLooseLine(const std::filesystem::path& folder, const TurnoverRecord& line, std::string& error) {
  const FolderTurn turn(folder);
  CsvTable turnover;
  bool exists = false;
  if (!readTable(folder / "obroty.csv", turnover, exists, error)) return false;
  if (!exists) turnover.columns = kTurnoverColumns;
  return writeFile(folder / "obroty.csv", tableText(turnover) + turnoverText({line}, false), error);
}

bool isHandOverComment(const std::string& comment) {
  return comment.size() > kHandOverPrefix.size() && comment.compare(0, kHandOverPrefix.size(), kHandOverPrefix) == 0;
}

StoreOutcome storeDocument(const std::filesystem::path& folder, FiscalDocument& document,
                           std::vector<TurnoverRecord>& lines, std::string& error) {
  const FolderTurn turn(folder);
  CsvTable documents;
  CsvTable turnover;
  bool documentsExist = false;
  bool turnoverExists = false;
  if (!readTable(folder / "dokumenty.csv", documents, documentsExist, error) ||
      !readTable(folder / "obroty.csv", turnover, turnoverExists, error)) {
    return StoreOutcome::Failed;
  }
  int32_t lastStored = 0;
  for (size_t row = 0; row < documents.rows.size(); ++row) {
    if (isHandOverComment(document.comment) && CsvRecord(documents, row).text("Komentarz") == u(document.comment))
      return StoreOutcome::AlreadyStored;
    lastStored = std::max(lastStored, numberOf(documents, row, "Nr"));
  }
  document.number = lastStored + 1;
  for (TurnoverRecord& line : lines) line.document = document.number;
  // Lines of a document that a store cut short never got its line in dokumenty.csv: they go.
  if (!turnoverExists) turnover.columns = kTurnoverColumns;
  if (const auto owner = turnover.columnIndex("Dokument")) {
    std::erase_if(turnover.rows, [&](const std::vector<std::string>& row) {
      return parseInt(row[*owner]).value_or(0) > lastStored;
    });
  }
  std::string turnoverFile = tableText(turnover) + turnoverText(lines, false);
  if (!writeFile(folder / "obroty.csv", turnoverFile, error)) return StoreOutcome::Failed;
  dob::os::faultPoint("host:lines-stored");
  if (!documentsExist) documents.columns = kDocumentColumns;
  std::string documentsFile = tableText(documents) + documentsText({document}, false);
  if (!writeFile(folder / "dokumenty.csv", documentsFile, error)) return StoreOutcome::Failed;
  dob::os::faultPoint("host:document-stored");
  return StoreOutcome::Stored;
}

bool appendSales(const std::filesystem::path& folder, const SalesState& state, std::string& error) {
  return appendFile(folder / "dokumenty.csv", csvLine(kDocumentColumns), documentsText(state.documents, false), error) &&
         appendFile(folder / "obroty.csv", csvLine(kTurnoverColumns), turnoverText(state.turnover, false), error);
}

}  // namespace dob::host
