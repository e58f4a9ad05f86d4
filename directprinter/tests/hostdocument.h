// A host's sales document for the tests of the document reader: header, positions, VAT rows and personnel
// (with DobDokument2 or without), answered from plain values.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <vector>

#include "directprinter/document.h"
#include "interfaces/mocks/DobDokVAT.h"
#include "interfaces/mocks/DobDokument.h"
#include "interfaces/mocks/DobDokument2.h"
#include "interfaces/mocks/DobPersonel.h"
#include "interfaces/mocks/DobPozycje.h"
#include "platform/com/bstr.h"

namespace directprintertest {

// CY is fixed point with four decimals, so cents are multiplied by 100. For example, 450 cents
// becomes 45000, that is 4.5000.
inline CY money(int64_t cents) {
  CY value;
  value.int64 = cents * 100;
  return value;
}

struct HostPosition {
  std::string name;
  int32_t vat = 1;
  int64_t quantity = 1000;  // thousandths
  int64_t price = 100;      // cents, before and after the discount
  int64_t value = 100;
  uint8_t kind = 1;
  int64_t vatPercent = 2300;
  int64_t priceBefore = -1;  // before the discount; -1: as after it
  int64_t valueBefore = -1;
  std::string unit = "szt";
};

struct HostVatRow {
  int32_t vat;
  int64_t net, tax, gross;
};

// A sales document as a host offers it: header, positions, VAT rows and personnel, with DobDokument2 or without.
class HostDocument {
 public:
  // Without DobDokument2 the document does not hand out the cash and card getters, just as a host
  // without that interface.
  explicit HostDocument(bool offersDocument2 = true) {
    using ::testing::_;
    if (offersDocument2) document.answerAlso<DobDokument2>(&document2);
    // Each getter hands out the same mock through `hand`, so the reader sees one object per set
    // for the whole document.
    ON_CALL(document, get_Pozycje(_)).WillByDefault([this](DobPozycje** out) { return hand(positions, out); });
    ON_CALL(document, get_DokVAT(_)).WillByDefault([this](DobDokVAT** out) { return hand(rows, out); });
    ON_CALL(document, get_Personel(_)).WillByDefault([this](DobPersonel** out) { return hand(personnel, out); });
    ON_CALL(document, get_NumerPelny(_)).WillByDefault([this](BSTR* out) { return text(number, out); });
    ON_CALL(document, get_WartoscNetto(_)).WillByDefault([this](CY* out) { return amount(net, out); });
    ON_CALL(document, get_WartoscVAT(_)).WillByDefault([this](CY* out) { return amount(tax, out); });
    ON_CALL(document, get_WartoscBrutto(_)).WillByDefault([this](CY* out) { return amount(gross, out); });
    ON_CALL(document, get_WartoscOpakWydanych(_)).WillByDefault([this](CY* out) { return amount(issued, out); });
    ON_CALL(document, get_WartoscOpakZwroconych(_)).WillByDefault([this](CY* out) { return amount(returned, out); });
    ON_CALL(document, get_Zaplacono(_)).WillByDefault([this](CY* out) { return amount(paid, out); });
    ON_CALL(document2, get_ZaplaconoGotowka(_)).WillByDefault([this](CY* out) { return amount(cash, out); });
    ON_CALL(document2, get_ZaplaconoKarta(_)).WillByDefault([this](CY* out) { return amount(card, out); });
    ON_CALL(personnel, get_Id(_)).WillByDefault([](int32_t* out) { *out = 7; return S_OK; });
    ON_CALL(personnel, get_Imie(_)).WillByDefault([](BSTR* out) { return text("Jan", out); });
    ON_CALL(personnel, get_Nazwisko(_)).WillByDefault([](BSTR* out) { return text("Kowalski", out); });

    // Pierwszy and Nastepny only move `cursor`. CzyOstatni reports true once the cursor is past
    // the last item, immediately for an empty list.
    ON_CALL(positions, Pierwszy()).WillByDefault([this] { cursor = 0; return S_OK; });
    ON_CALL(positions, Nastepny()).WillByDefault([this] { ++cursor; return S_OK; });
    ON_CALL(positions, get_CzyOstatni(_)).WillByDefault([this](VARIANT_BOOL* out) {
      *out = cursor >= items.size() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
    ON_CALL(positions, get_Nazwa(_)).WillByDefault([this](BSTR* out) { return text(item().name, out); });
    ON_CALL(positions, get_Typ(_)).WillByDefault([this](TYP_TOWARU* out) { *out = item().kind; return S_OK; });
    ON_CALL(positions, get_VAT(_)).WillByDefault([this](int32_t* out) { *out = item().vat; return S_OK; });
    ON_CALL(positions, get_VATProc(_)).WillByDefault([this](CY* out) { return amount(item().vatPercent, out); });
    ON_CALL(positions, get_JM(_)).WillByDefault([this](BSTR* out) { return text(item().unit, out); });
    ON_CALL(positions, get_Ilosc(_)).WillByDefault([this](CY* out) {
      // Thousandths become four-decimal CY by multiplying by 10, so 1000 becomes 10000, that is
      // 1.0000.
      out->int64 = item().quantity * 10;
      return S_OK;
    });
    ON_CALL(positions, get_CenaBruttoPoRabacie(_)).WillByDefault([this](CY* out) { return amount(item().price, out); });
    ON_CALL(positions, get_CenaBruttoPrzedRabatem(_)).WillByDefault([this](CY* out) {
      // A negative price before the discount falls back to the price after it, so the position
      // shows no discount.
      return amount(item().priceBefore < 0 ? item().price : item().priceBefore, out);
    });
    ON_CALL(positions, get_WartoscBruttoPoRabacie(_)).WillByDefault([this](CY* out) { return amount(item().value, out); });
    ON_CALL(positions, get_WartoscBruttoPrzedRabatem(_)).WillByDefault([this](CY* out) {
      return amount(item().valueBefore < 0 ? item().value : item().valueBefore, out);
    });

    ON_CALL(rows, Pierwszy()).WillByDefault([this] { rowCursor = 0; return S_OK; });
    ON_CALL(rows, Nastepny()).WillByDefault([this] { ++rowCursor; return S_OK; });
    ON_CALL(rows, get_CzyOstatni(_)).WillByDefault([this](VARIANT_BOOL* out) {
      *out = rowCursor >= vatRows.size() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
    // `at` throws if a row is read once the cursor is past the last one.
    ON_CALL(rows, get_VAT(_)).WillByDefault([this](int32_t* out) { *out = vatRows.at(rowCursor).vat; return S_OK; });
    ON_CALL(rows, get_WartoscNetto(_)).WillByDefault([this](CY* out) { return amount(vatRows.at(rowCursor).net, out); });
    ON_CALL(rows, get_WartoscVAT(_)).WillByDefault([this](CY* out) { return amount(vatRows.at(rowCursor).tax, out); });
    ON_CALL(rows, get_WartoscBrutto(_)).WillByDefault([this](CY* out) {
      return amount(vatRows.at(rowCursor).gross, out);
    });
  }

  // Fields are read at the shared `cursor`, which only Pierwszy and Nastepny move. Reading after
  // the end throws out_of_range.
  const HostPosition& item() const { return items.at(cursor); }

  std::string number = "PA/1/2024";
  // All amounts are in cents; `paid` may exceed the amount due, and the printer records the
  // difference as change.
  int64_t net = 0, tax = 0, gross = 0, issued = 0, returned = 0, paid = 0, cash = 0, card = 0;
  std::vector<HostPosition> items;
  std::vector<HostVatRow> vatRows;
  size_t cursor = 0;
  size_t rowCursor = 0;
  ::testing::NiceMock<dob::mocks::MockDobDokument> document;
  ::testing::NiceMock<dob::mocks::MockDobDokument2> document2;
  ::testing::NiceMock<dob::mocks::MockDobPozycje> positions;
  ::testing::NiceMock<dob::mocks::MockDobDokVAT> rows;
  ::testing::NiceMock<dob::mocks::MockDobPersonel> personnel;

 private:
  template <class Interface, class Mock>
  static HRESULT hand(Mock& mock, Interface** out) {
    // Every handed-out pointer carries its own reference, so the reader's Release leaves the count
    // balanced. The mocks stay owned by HostDocument, which must outlive the reader's use of them.
    mock.AddRef();
    *out = &mock;
    return S_OK;
  }
  static HRESULT text(const std::string& value, BSTR* out) {
    *out = dob::com::bstrFromCp1250(value);
    return S_OK;
  }
  static HRESULT amount(int64_t cents, CY* out) {
    *out = money(cents);
    return S_OK;
  }
};

// A shop's receipt: bread, discounted butter, water by the bottle, a bottle issued and a crate returned; paid
// 20.00 of 17.08 due, partly by card.
inline void shopDocument(HostDocument& host) {
  host.number = "PA/15/2024";
  // The fields are name, VAT id, quantity, price, value, kind, VAT percent, price and value before
  // discount, and unit. Butter costs 719 after the discount, from 799 before. The crate's negative
  // quantity and value make it a returned package.
  host.items = {
      {"Chleb \xBFytni", 1, 1000, 450, 450, 1, 500},
      {"Mas\xB3o", 2, 2000, 719, 1438, 1, 2300, 799, 1598},
      {"Woda 0,5 l", 3, 6000, 120, 720, 1, 800, -1, -1, "but"},
      {"Butelka zwrotna", 0x4A4D4120, 2000, 50, 100, kTypOpakowanieZwrotne, 2300},
      {"Skrzynka", 1, -1000, 1000, -1000, kTypOpakowanieZwrotne, 2300},
  };
  // In each row net plus tax equals gross, e.g. 429 + 21 = 450. The row grosses sum to 450 + 1438
  // + 720 = 2608, the document gross. Packages have no VAT row.
  host.vatRows = {{1, 429, 21, 450}, {2, 1169, 269, 1438}, {3, 667, 53, 720}};
  host.gross = 2608;
  host.issued = 100;
  host.returned = 1000;
  host.paid = 2000;
  host.cash = 1000;
  host.card = 708;
}

}  // namespace directprintertest
