// Receipts against the simulated Giga: the commands it took for each document, field by field, and the
// messages of the report.
#include "framework/schemas/receiptjournal.h"
#include "plugins/elemis/receipt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/os/linejournal.h"
#include "plugins/elemis/tests/printerfixture.h"

namespace plugelemis {
namespace {

using Texts = std::vector<std::string>;

// This is the report line for an unsettled price conflict (code 78), in the "type|number|text"
// form that print() builds.
constexpr const char* kConflict =
    "E|78|Wyst\xb9pi\xb3 konflikt cen - cena opakowania jest inna, ni\xbf zapisana w pami\xea" "ci drukarki";

// Only trailing spaces are dropped, because names travel padded to a fixed width.
std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A command split into its fields: goods line "30 quantity|price|VAT|packaging flag|its price|name",
// packaging line "84 quantity|price|name", payment "33 form|[card text|]amount"; the others as shown().
std::string fields(const sim::Command& c) {
  const std::string& d = c.data;
  const std::string unit(4, ' ');
  std::string text;
  // A goods line is 68 characters, and the four spaces at 9..12 mark this layout. Quantity takes
  // 0..8, price 13..22, VAT 23..24, packaging flag 25, packaging price 26..35, and the padded name
  // follows. Data of any other shape falls back to shown().
  if (c.number == kGoodsLine && d.size() == 68 && d.substr(9, 4) == unit) {
    text = "30 " + d.substr(0, 9) + "|" + d.substr(13, 10) + "|" + d.substr(23, 2) + "|" + d.substr(25, 1) + "|" +
           d.substr(26, 10) + "|" + trimmed(d.substr(36));
  } else if ((c.number == kIssuedPackaging || c.number == kReturnedPackaging) && d.size() == 55 &&
             d.substr(9, 4) == unit) {
    // A packaging line is 55 characters: the quantity, the four spaces, a ten-digit price and a
    // padded name from offset 23.
    text = std::to_string(c.number) + " " + d.substr(0, 9) + "|" + d.substr(13, 10) + "|" + trimmed(d.substr(23));
  } else if (c.number == kPayment && d.size() == 31 && (d[0] == '1' || d.substr(1, 20) == std::string(20, '0'))) {
    text = "33 " + d.substr(0, 1) + "|" + (d[0] == '1' ? trimmed(d.substr(1, 20)) + "|" : "") + d.substr(21);
  } else {
    return shown(c);
  }
  // A refused command keeps the printer's answer after its fields, as in shown().
  if (!c.refusal.empty()) text += " -> " + c.refusal;
  return text;
}

// In the cases, 'T' items become goods lines and 'O' items packaging; a negative packaging
// quantity is printed as returned packaging.
struct Item {
  char type;
  std::string name;
  double quantity;
  double price;
};

// Every item goes in with VAT rate 1, quantity to three decimals and price to two. Its value is
// quantity × price rounded to a hundredth; 2 × 3.50 gives 7.00.
std::string itemXml(int id, const Item& item) {
  return dob::text::format(
      "<Pozycja><Id>%d</Id><Ty>%c</Ty><Na>%s</Na><Va>1</Va><Il>%.3f</Il><CB>%.2f</CB><WB>%.2f</WB></Pozycja>\r\n",
      id, item.type, item.name.c_str(), item.quantity, item.price, std::round(item.quantity * item.price * 100) / 100);
}

// Cash and card amounts are passed as text, so cases can give negative or malformed amounts. The
// number defaults to "FV 1".
std::string header(const std::string& cash, const std::string& card, const std::string& number = "FV 1") {
  return "<Nag\xb3\xf3wek><Nu>" + number + "</Nu><ZG>" + cash + "</ZG><ZK>" + card + "</ZK></Nag\xb3\xf3wek>\r\n";
}

// The commands are those sent after prepare, in fields() form. An empty messages list means print
// must return 0, and a non-empty one means it must fail. setup runs before printing to script the
// printer or change settings.
struct Case {
  const char* what;
  std::vector<Item> items;
  std::string header;
  Texts commands;
  Texts messages = {};
  std::function<void(sim::Giga&, PrinterSettings&)> setup = nullptr;
};

const Item kBeer{'T', "Piwo", 2, 3.50};
const Item kBottles{'O', "Butelka", 2, 0.50};
const Item kJuice{'T', "Sok", 1, 4.00};

// Beer 2 × 3.50 with bottles 2 × 0.50 goes as one goods line with packaging flag 1 and price 50,
// paid 800. Six water with two bottles splits into 2 with packaging and 4 without, paid 700.
// Leftover or returned packaging goes apart as 84/85 or 96/97. Packaging names end in a six-digit
// price, and the text is cut so the whole fits 32 characters, as in "Butelka kolekcjonerska
// li1234567". The system number has its spaces turned to '_' and is cut to 17 characters.
const Case kCases[] = {
    {"attached by equal quantity", {kBeer, kBottles}, "",
     {"30 000002000|0000000350|01|1|0000000050|Piwo", "33 0|0000000800"}},
    {"equal quantity fails for the second packaging: attached by splitting",
     {{'T', "Chleb", 1, 2.00}, {'T', "Mleko", 5, 1.00}, {'O', "Butelka", 1, 0.50}, {'O', "Skrzynka", 1, 0.60}}, "",
     {"30 000001000|0000000200|01|1|0000000050|Chleb", "30 000001000|0000000100|01|1|0000000060|Mleko",
      "30 000004000|0000000100|01|0|0000000000|Mleko", "33 0|0000000810"}},
    {"split: 6 with 2", {{'T', "Woda", 6, 1.00}, kBottles}, "",
     {"30 000002000|0000000100|01|1|0000000050|Woda", "30 000004000|0000000100|01|0|0000000000|Woda",
      "33 0|0000000700"}},
    {"more packaging than goods: printed apart", {kJuice, kBottles}, "",
     {"30 000001000|0000000400|01|0|0000000000|Sok", "33 0|0000000400", "84 000002000|0000000050|Butelka000050",
      "85"}},
    {"packaging alone", {kBottles}, "", {"84 000002000|0000000050|Butelka000050", "85"}},
    {"returned packaging", {kJuice, {'O', "Butelka", -3, 0.50}}, "",
     {"30 000001000|0000000400|01|0|0000000000|Sok", "33 0|0000000400", "96 000003000|0000000050|Butelka000050",
      "97"}},
    {"a packaging name stays within 32 characters at 10000.00 and more",
     {kJuice, {'O', "Butelka kolekcjonerska limitowana", -1, 12345.67}}, "",
     {"30 000001000|0000000400|01|0|0000000000|Sok", "33 0|0000000400",
      "96 000001000|0001234567|Butelka kolekcjonerska li1234567", "97"}},
    {"a goods name is cut to 32 characters of the printer's set",
     {{'T', "Piwo jasne pe\xb3ne; eksport! 0,5l X", 1, 3.00}}, "",
     {"30 000001000|0000000300|01|0|0000000000|Piwo jasne pe\xb3ne. eksport. 0,5l", "33 0|0000000300"}},
    {"the system number", {kJuice}, header("0", "0", "FV 12/2007"),
     {"30 000001000|0000000400|01|0|0000000000|Sok", "86 FV_12/2007", "33 0|0000000400"}, {},
     [](sim::Giga&, PrinterSettings& s) { s.systemNumber = true; }},
    {"a system number of 17 characters at most", {kJuice}, header("0", "0", "Faktura VAT nr 12/2007/A"),
     {"30 000001000|0000000400|01|0|0000000000|Sok", "86 Faktura_VAT_nr_12", "33 0|0000000400"}, {},
     [](sim::Giga&, PrinterSettings& s) { s.systemNumber = true; }},
    {"clearing before printing", {kJuice, {'O', "Butelka", -1, 0.50}}, "",
     {"89", "30 000001000|0000000400|01|0|0000000000|Sok", "33 0|0000000400",
      "96 000001000|0000000050|Butelka000050", "97"}, {},
     [](sim::Giga&, PrinterSettings& s) { s.packagingClearing = kClearAlways; }},
    {"cash above the total", {{'T', "Kawa", 1, 42.10}}, header("50.00", "0"),
     {"30 000001000|0000004210|01|0|0000000000|Kawa", "33 0|0000005000"}},
    {"cash below the total pays the total", {{'T', "Kawa", 1, 42.10}}, header("40.00", "0"),
     {"30 000001000|0000004210|01|0|0000000000|Kawa", "33 0|0000004210"}},
    {"card", {{'T', "Kawa", 1, 42.10}}, header("0", "42.10"),
     {"30 000001000|0000004210|01|0|0000000000|Kawa", "33 1|Zap\xb3" "acono_kart\xb9|0000004210"}},
    {"negative cash and no card: refused before printing", {{'T', "Kawa", 1, 42.10}}, header("-1.00", "0"), {},
     {"E|Nieprawid\xb3owa kwota zap\xb3" "aty got\xf3wk\xb9 lub kart\xb9 - paragon nie zosta\xb3 wydrukowany"}},
    {"cash and card: refused before printing", {{'T', "Kawa", 1, 42.10}}, header("20.00", "22.10"), {},
     {"E|Paragon nie mo\xbf" "e by\xe6 zap\xb3" "acony jednocze\x9cnie got\xf3wk\xb9 i kart\xb9 - nie zosta\xb3 "
      "wydrukowany"}},
    {"goods below one unit", {{'T', "Ser", 0.5, 30.00}}, "",
     {"30 000000500|0000003000|01|0|0000000000|Ser", "33 0|0000001500"}},
    {"a zero price stops everything", {kJuice, {'T', "Woda", 1, 0}, kBeer}, "", {},
     {"E|Towar z zerow\xb9 cen\xb9 nie mo\xbf" "e by\xe6 zafiskalizowany|2"}},
    {"a zero packaging price too", {{'O', "Butelka", 1, 0}, kJuice}, "", {},
     {"E|Opakowanie z zerow\xb9 cen\xb9 nie mo\xbf" "e by\xe6 zafiskalizowany|1"}},
    {"a quantity beyond the printer's fields", {kJuice, {'T', "Woda", 3000000, 1.00}}, "", {},
     {"E|Towar o ilo\x9c" "ci lub cenie poza zakresem drukarki nie mo\xbf" "e by\xe6 zafiskalizowany (zakres "
      "warto\x9c" "ci: -99999.999 - 999999.999)|2"}},
    {"the highest quantity the printer's nine characters take", {{'T', "Woda", 999999.999, 0.01}}, "",
     {"30 999999999|0000000001|01|0|0000000000|Woda", "33 0|0001000000"}},
    {"a quantity one thousandth above: ten characters, refused", {{'T', "Woda", 1000000, 0.01}}, "", {},
     {"E|Towar o ilo\x9c" "ci lub cenie poza zakresem drukarki nie mo\xbf" "e by\xe6 zafiskalizowany (zakres "
      "warto\x9c" "ci: -99999.999 - 999999.999)|1"}},
    {"a returned packaging at the highest quantity", {kJuice, {'O', "Butelka", -999999.999, 0.01}}, header("0", "0"),
     {"30 000001000|0000000400|01|0|0000000000|Sok", "33 0|0000000400", "96 999999999|0000000001|Butelka000001",
      "97"}},
    {"the highest price the printer's 32 bits take", {{'T', "Sejf", 0.001, 21474836.47}}, "",
     {"30 000000001|2147483647|01|0|0000000000|Sejf", "33 0|0002147484"}},
    {"a price one hundredth above, refused", {{'T', "Sejf", 0.001, 21474836.48}}, "", {},
     {"E|Towar o ilo\x9c" "ci lub cenie poza zakresem drukarki nie mo\xbf" "e by\xe6 zafiskalizowany (zakres "
      "warto\x9c" "ci: -9999999.99 - 21474836.47)|1"}},
    {"price conflict: the memory is cleared and the receipt sent once more", {kBeer, kBottles}, "",
     {"30 000002000|0000000350|01|1|0000000050|Piwo -> E78", "91", "89",
      "30 000002000|0000000350|01|1|0000000050|Piwo", "33 0|0000000800"}, {},
     [](sim::Giga& printer, PrinterSettings&) { printer.rememberPackaging("Piwo", 40); }},
    {"price conflict after a line was printed", {{'T', "Chleb", 1, 2.00}, kBeer, kBottles}, "",
     {"30 000001000|0000000200|01|0|0000000000|Chleb", "30 000002000|0000000350|01|1|0000000050|Piwo -> E78", "39",
      "37", "89", "30 000001000|0000000200|01|0|0000000000|Chleb", "30 000002000|0000000350|01|1|0000000050|Piwo",
      "33 0|0000001000"}, {},
     [](sim::Giga& printer, PrinterSettings&) { printer.rememberPackaging("Piwo", 40); }},
    {"price conflict once more: reported", {kBeer, kBottles}, "",
     {"30 000002000|0000000350|01|1|0000000050|Piwo -> E78", "91", "89",
      "30 000002000|0000000350|01|1|0000000050|Piwo -> E78", "91"}, {kConflict},
     [](sim::Giga& printer, PrinterSettings&) { printer.refuseNext(kGoodsLine, 78, 2); }},
    {"price conflict without clearing: reported", {kBeer, kBottles}, "",
     {"30 000002000|0000000350|01|1|0000000050|Piwo -> E78", "91"}, {kConflict},
     [](sim::Giga& printer, PrinterSettings& s) {
       // The remembered price 40 differs from the bottles' 50, so the goods line is refused with
       // E78. With clearing set to never, only 91 follows and the conflict is reported.
       printer.rememberPackaging("Piwo", 40);
       s.packagingClearing = kClearNever;
     }},
    {"a conflict on a packaging line of its own", {kJuice, {'O', "Butelka", -1, 0.50}}, "",
     {"30 000001000|0000000400|01|0|0000000000|Sok", "33 0|0000000400",
      "96 000001000|0000000050|Butelka000050 -> E78", "91", "89", "96 000001000|0000000050|Butelka000050", "97"}, {},
     [](sim::Giga& printer, PrinterSettings&) { printer.rememberPackaging("Butelka000050", 60); }},
    {"cash with returned packaging: the buyer hands the document's cash, the printer gives the packaging back",
     {kJuice, {'O', "Butelka", -3, 0.50}}, header("2.50", "0"),
     {"30 000001000|0000000400|01|0|0000000000|Sok", "33 0|0000000400", "96 000003000|0000000050|Butelka000050",
      "97"}},
    {"cash above the amount due with packaging printed apart: the receipt's change is the document's",
     {kJuice, kBottles}, header("10.00", "0"),
     {"30 000001000|0000000400|01|0|0000000000|Sok", "33 0|0000000900", "84 000002000|0000000050|Butelka000050",
      "85"}},
    {"card with returned packaging: the card pays the receipt, the packaging is given back in cash",
     {kBeer, kBottles, {'O', "Skrzynka", -1, 2.00}}, header("-2.00", "8.00"),
     {"30 000002000|0000000350|01|1|0000000050|Piwo", "33 1|Zap\xb3" "acono_kart\xb9|0000000800",
      "96 000001000|0000000200|Skrzynka000200", "97"}},
    {"card for the amount due with returned packaging: refused before printing",
     {kBeer, kBottles, {'O', "Skrzynka", -1, 2.00}}, header("0", "6.00"), {},
     {"E|Kwota zap\xb3" "aty kart\xb9 (6,00) r\xf3\xbfni si\xea od sumy paragonu w drukarce (8,00): kart\xb9 "
      "p\xb3" "aci si\xea ca\xb3y paragon, a opakowania drukowane osobno rozlicza si\xea got\xf3wk\xb9 - paragon nie "
      "zosta\xb3 wydrukowany"}},
    {"card for the receipt and cash for the packaging printed apart", {kJuice, kBottles}, header("1.00", "4.00"),
     {"30 000001000|0000000400|01|0|0000000000|Sok", "33 1|Zap\xb3" "acono_kart\xb9|0000000400",
      "84 000002000|0000000050|Butelka000050", "85"}},
    {"card for the amount due with packaging printed apart: refused before printing", {kJuice, kBottles},
     header("0", "5.00"), {},
     {"E|Kwota zap\xb3" "aty kart\xb9 (5,00) r\xf3\xbfni si\xea od sumy paragonu w drukarce (4,00): kart\xb9 "
      "p\xb3" "aci si\xea ca\xb3y paragon, a opakowania drukowane osobno rozlicza si\xea got\xf3wk\xb9 - paragon nie "
      "zosta\xb3 wydrukowany"}},
    {"card for the receipt without the cash of the packaging printed apart: refused before printing",
     {kJuice, kBottles}, header("0", "4.00"), {},
     {"E|Zap\xb3" "ata got\xf3wk\xb9 nie pokrywa opakowa\xf1 wydanych osobno (1,00) - paragon nie zosta\xb3 "
      "wydrukowany"}},
    {"a split with a fractional remainder is paid what the printer totals",
     {{'T', "Ser", 2.5, 3.33}, kBottles}, header("9.33", "0"),
     {"30 000002000|0000000333|01|1|0000000050|Ser", "30 000000500|0000000333|01|0|0000000000|Ser",
      "33 0|0000000933"}},
    {"the same split paid by card", {{'T', "Ser", 2.5, 3.33}, kBottles}, header("0", "9.33"),
     {"30 000002000|0000000333|01|1|0000000050|Ser", "30 000000500|0000000333|01|0|0000000000|Ser",
      "33 1|Zap\xb3" "acono_kart\xb9|0000000933"}},
    {"a total beyond the printer's amount field: refused before printing",
     {{'T', "Sejf", 1000, 99999.99}}, "", {},
     {"E|Kwota zap\xb3" "aty poza zakresem drukarki - paragon nie zosta\xb3 wydrukowany (zakres warto\x9c" "ci: "
      "-9999999.99 - 21474836.47)"}},
    {"a refused payment is reported and the receipt cancelled", {kJuice}, "",
     {"30 000001000|0000000400|01|0|0000000000|Sok", "33 0|0000000400 -> E13", "39", "37"},
     {"E|13|Kwota zap\xb3" "aty mniejsza ni\xbf warto\x9c\xe6 paragonu"},
     [](sim::Giga& printer, PrinterSettings&) { printer.refuseNext(kPayment, 13); }},
    {"a refused system number is reported and the receipt cancelled", {kJuice}, header("0", "0", "FV 12/2007"),
     {"30 000001000|0000000400|01|0|0000000000|Sok", "86 FV_12/2007 -> E46", "39", "37"},
     {"E|46|Nieprawid\xb3owy numer systemowy"},
     [](sim::Giga& printer, PrinterSettings& s) {
       // The system number command is refused with 46. The receipt is then cancelled with 39 and
       // 37, and the code is reported with its text.
       printer.refuseNext(kSystemNumber, 46);
       s.systemNumber = true;
     }},
};

class ReceiptTest : public PrinterFixture {
protected:
  struct Printed {
    Texts commands;
    Texts messages;
    std::vector<sim::Document> documents;
    std::vector<std::chrono::milliseconds> waits;
  };

  // Prints a document on a printer of its own with a fresh report.
  Printed print(const Case& c) {
    // Every case gets its own printer and a link starting at 0, so packaging prices or documents
    // remembered by earlier cases can't reach it.
    sim::Giga printer;
    dob::sim::FakeLineDevice device(printer, *m_line);
    ElemisLink link(m_port, 0);
    PrinterSettings settings;
    settings.password = "000";
    settings.systemNumber = false;
    // setup runs after the defaults, so a case can turn on the system number, change clearing or
    // script refusals.
    if (c.setup) c.setup(printer, settings);
    ClearError("");
    std::string body;
    for (size_t i = 0; i < c.items.size(); ++i) body += itemXml(static_cast<int>(i + 1), c.items[i]);
    loadDocument("WydrukFiskalny", body + c.header);

    ReportCapture report;
    raport = &report.raport();
    ElemisOperations operations(link, settings);
    EXPECT_EQ(operations.prepare(), 0) << c.what;
    // Commands and clock sleeps are counted after prepare, so that only those of the printing
    // itself are compared.
    const size_t prepared = printer.commands().size();
    const size_t waited = m_clock.sleeps().size();
    const int result = ElemisReceipt(operations).print();
    // print's result must equal the error number left behind, and must be non-zero exactly when
    // the case expects messages.
    EXPECT_EQ(result, GetErrorNum()) << c.what;
    EXPECT_EQ(result != 0, !c.messages.empty()) << c.what;

    Printed printed;
    const std::vector<sim::Command> all = printer.commands();
    for (size_t i = prepared; i < all.size(); ++i) printed.commands.push_back(fields(all[i]));
    raport = nullptr;
    const std::string xml = report.file();
    // The messages come from this case's own report, in the same "type|number|text|ids" form as
    // numberedMessages.
    for (size_t at = xml.find("<Komunikat>"); at != std::string::npos; at = xml.find("<Komunikat>", at + 1)) {
      const std::string block = xml.substr(at, xml.find("</Komunikat>", at) - at);
      const Texts numbers = elementTexts(block, "Numer");
      std::string ids;
      for (const std::string& id : elementTexts(block, "Towar")) ids += "|" + id;
      printed.messages.push_back(elementTexts(block, "Typ").at(0) + "|" + (numbers.empty() ? "" : numbers[0] + "|") +
                                 elementTexts(block, "Tre\x9c\xe6").at(0) + ids);
    }
    printed.documents = printer.documents();
    m_line->setWriteHook(nullptr);  // the printer of this document goes
    const std::vector<std::chrono::milliseconds> sleeps = m_clock.sleeps();
    // Only the waits recorded after prepare are kept, starting from the count taken before
    // printing.
    printed.waits.assign(sleeps.begin() + static_cast<long>(waited), sleeps.end());
    // No pointer to this case's document data is left for the next case.
    sterUni = nullptr;
    return printed;
  }
};

// Every case is printed on a fresh printer, and both its commands and its report messages must
// match.
TEST_F(ReceiptTest, DocumentsAsThePrinterTakesThem) {
  for (const Case& c : kCases) {
    const Printed printed = print(c);
    EXPECT_EQ(printed.commands, c.commands) << c.what;
    EXPECT_EQ(printed.messages, c.messages) << c.what;
  }
}

// kCases[1] prints three goods lines, and each is preceded by one wait of kGoodsLineWaitMs. The
// printer totals 2.00 + 5.00 + 0.50 + 0.60 = 810, all of it paid. kCases[13] is the card payment,
// and the printer must mark its document as paid by card.
TEST_F(ReceiptTest, EveryGoodsLineWaitsFirstAndThePrinterTotalsWhatWasPaid) {
  const Printed printed = print(kCases[1]);
  EXPECT_EQ(printed.waits, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(kGoodsLineWaitMs)));
  ASSERT_EQ(printed.documents.size(), 1u);
  EXPECT_EQ(printed.documents[0].total, 810);
  EXPECT_EQ(printed.documents[0].paid, 810);
  const Printed card = print(kCases[13]);
  ASSERT_EQ(card.documents.size(), 1u);
  EXPECT_TRUE(card.documents[0].card);
}

// Payments of every form the printer takes, with packaging attached, printed apart and returned, and a split with
// a fractional remainder: what the printer's journal holds (the receipt, its payment, the packaging documents)
// is exactly the document - its amount due, and the card and cash it was paid with.
TEST_F(ReceiptTest, ThePrintersJournalHoldsExactlyTheDocumentsPayment) {
  // The document's value of an item: quantity x price rounded half away from zero to a hundredth.
  const auto value = [](const Item& item) {
    // The value is computed in whole thousandths and hundredths so double rounding can't creep in.
    // Cheese 2.5 × 3.33 gives 2500 × 333 = 832500, then (832500 + 500) / 1000 = 833. A crate of -1
    // × 2.00 gives -(200000 + 500) / 1000 = -200.
    const int64_t product = std::llround(item.quantity * 1000) * std::llround(item.price * 100);
    return product >= 0 ? (product + 500) / 1000 : -((-product + 500) / 1000);
  };
  const auto cents = [](const std::string& amount) { return std::llround(std::stod(amount) * 100); };
  const Item kCrate{'O', "Skrzynka", -1, 2.00};
  const Item kCheese{'T', "Ser", 2.5, 3.33};
  struct Row {
    const char* what;
    std::vector<Item> items;
    std::string cash, card;
  };
  const Row rows[] = {
      {"cash", {kJuice, {'T', "Kawa", 1, 42.10}}, "46.10", "0"},
      {"cash with change", {kJuice, {'T', "Kawa", 1, 42.10}}, "50.00", "0"},
      {"card", {kJuice, {'T', "Kawa", 1, 42.10}}, "0", "46.10"},
      {"no payment named", {kJuice, kCrate}, "0", "0"},
      {"cash, returned packaging", {kJuice, kCrate}, "2.00", "0"},
      {"cash with change, returned packaging", {kJuice, kCrate}, "5.00", "0"},
      {"card, returned packaging given back in cash", {kJuice, kCrate}, "-2.00", "4.00"},
      {"cash, packaging attached", {kBeer, kBottles}, "8.00", "0"},
      {"card, packaging attached", {kBeer, kBottles}, "0", "8.00"},
      {"cash, packaging printed apart", {kJuice, kBottles}, "5.00", "0"},
      {"card and cash for the packaging printed apart", {kJuice, kBottles}, "1.00", "4.00"},
      {"cash, split with a fractional remainder", {kCheese, kBottles}, "9.33", "0"},
      {"card, split with a fractional remainder", {kCheese, kBottles}, "0", "9.33"},
      {"card, attached and returned", {kBeer, kBottles, kJuice, kCrate}, "-2.00", "12.00"},
      {"cash, attached and returned", {kBeer, kBottles, kJuice, kCrate}, "10.00", "0"},
  };
  // No row may produce a report message. due is the sum of item values, and the packaging
  // documents' totals are added up by kind next to the single receipt.
  for (const Row& row : rows) {
    const Printed printed = print(Case{row.what, row.items, header(row.cash, row.card), {}});
    EXPECT_TRUE(printed.messages.empty()) << row.what << ": " << testing::PrintToString(printed.messages);
    int64_t due = 0;
    for (const Item& item : row.items) due += value(item);
    const sim::Document* receipt = nullptr;
    int64_t issued = 0;
    int64_t returned = 0;
    for (const sim::Document& document : printed.documents) {
      EXPECT_FALSE(document.cancelled) << row.what;
      if (document.kind == sim::Document::Kind::receipt) receipt = &document;
      if (document.kind == sim::Document::Kind::issuedPackaging) issued += document.total;
      if (document.kind == sim::Document::Kind::returnedPackaging) returned += document.total;
    }
    ASSERT_NE(receipt, nullptr) << row.what;
    EXPECT_EQ(receipt->total + issued - returned, due) << row.what;  // the whole document
    const int64_t cash = cents(row.cash);
    const int64_t card = cents(row.card);
    if (card > 0) {
      EXPECT_TRUE(receipt->card) << row.what;
      EXPECT_EQ(receipt->paid, card) << row.what;
      // Take "card, returned packaging given back in cash": due is 200, card 400, cash -200, and
      // 200 returned. That gives 400 - 200 - 200 = 0 on the left and 200 - 200 = 0 on the right.
      EXPECT_EQ(card + cash - due, -(issued - returned) + cash) << row.what;  // the document's change, in cash
    } else if (cash != 0) {
      EXPECT_FALSE(receipt->card) << row.what;
      // Take "cash with change, returned packaging": the receipt totals 400 and 200 comes back for
      // the crate. Cash of 500 makes paid 700, and the change 700 - 400 = 300 equals 500 - 200.
      EXPECT_EQ(receipt->paid + issued - returned, cash) << row.what;  // the buyer hands over the document's cash
      EXPECT_EQ(receipt->paid - receipt->total, cash - due) << row.what;  // and gets the document's change
    } else {
      // When neither amount is named, the payment is the receipt's own total.
      EXPECT_EQ(receipt->paid, receipt->total) << row.what;
    }
  }
}

// The receipt journal records each step of a receipt before it is taken; a run cut at any step leaves a journal
// that the next load settles as far as the printer can tell: a receipt still open was not paid (cancelled); a
// receipt whose payment was sent and which is no longer open stays unresolved, registered or not, for the printer
// keeps no word of it.
TEST_F(ReceiptTest, TheReceiptJournalRecordsEachStepAndTheNextLoadResolvesIt) {
  // fault scripts the printer before printing. printed and resolved are the whole journal read as
  // lines, and registered says whether the printer's single document stays uncancelled.
  struct Case {
    const char* what;
    std::function<void(sim::Giga&)> fault;
    Texts printed;    // the journal after the print
    Texts resolved;   // after the next load
    bool registered;  // the printer's receipt
  };
  const std::string started = "dokument PA 1";
  const std::string cancelled = "anulowany PA 1";
  const Case cases[] = {
      {"printed", nullptr, {started, "druk", "zaplata", "zarejestrowany"},
       {started, "druk", "zaplata", "zarejestrowany"}, true},
      {"the payment refused, the receipt cancelled", [](sim::Giga& p) { p.refuseNext(kPayment, 13); },
       {started, "druk", "zaplata", cancelled}, {started, "druk", "zaplata", cancelled}, false},
      {"the payment's answer lost, the printer took it", [](sim::Giga& p) { p.silenceNext(kPayment, true); },
       {started, "druk", "zaplata"}, {started, "druk", "zaplata"}, true},
      {"the payment lost before the printer took it", [](sim::Giga& p) { p.silenceNext(kPayment, false); },
       {started, "druk", "zaplata"}, {started, "druk", "zaplata", cancelled}, false},
      {"a goods line's answer lost", [](sim::Giga& p) { p.silenceNext(kGoodsLine, true); }, {started, "druk"},
       {started, "druk", cancelled}, false},
  };
  PrinterSettings settings;
  settings.password = "000";
  settings.systemNumber = false;
  settings.certification2007 = true;
  for (const Case& c : cases) {
    // Each case gets a fresh folder and printer, so journals and documents from earlier cases
    // don't carry over.
    TestFolder folder;
    sim::Giga printer;
    dob::sim::FakeLineDevice device(printer, *m_line);
    if (c.fault) c.fault(printer);
    std::error_code error;
    // The journal already holds the start line for "PA 1" when printing begins, and the print
    // appends its steps after it.
    ASSERT_TRUE(dob::schemas::receipt::Journal(folder / "paragon.stan").start("PA 1", error)) << error.message();
    loadDocument("WydrukFiskalny", itemXml(1, kJuice) + itemXml(2, {'T', "Kawa", 1, 42.10}));
    {
      ClearError("");
      ReportCapture report;
      raport = &report.raport();
      ElemisLink link(m_port, 0);
      // The first block prints through an ElemisOperations that keeps its journal in the folder.
      // The second block makes a new link and operations and only calls prepare, which is the load
      // that settles the journal.
      ElemisOperations operations(link, settings, getCurrentDate, ReceiptJournal(folder.path()));
      ASSERT_EQ(operations.prepare(), 0) << c.what;
      ElemisReceipt(operations).print();
      raport = nullptr;
    }
    EXPECT_EQ(dob::os::readLineJournal(folder / "paragon.stan"), c.printed) << c.what;
    {
      ClearError("");
      ReportCapture report;
      raport = &report.raport();
      ElemisLink link(m_port, 50);
      ElemisOperations operations(link, settings, getCurrentDate, ReceiptJournal(folder.path()));
      EXPECT_EQ(operations.prepare(), 0) << c.what;
      raport = nullptr;
    }
    EXPECT_EQ(dob::os::readLineJournal(folder / "paragon.stan"), c.resolved) << c.what;
    const std::vector<sim::Document> documents = printer.documents();
    // In every case the printer ends up with exactly one document and none left open. Its
    // cancelled flag must match registered, even where the journal leaves it unresolved at
    // "zaplata".
    ASSERT_EQ(documents.size(), 1u) << c.what;
    EXPECT_EQ(!documents[0].cancelled, c.registered) << c.what;
    EXPECT_FALSE(printer.documentOpen()) << c.what;
    m_line->setWriteHook(nullptr);
    sterUni = nullptr;
  }
}

// Documents earlier runs left unresolved, with no document open in the printer: one whose payment was never sent
// was not registered; one whose payment was sent keeps its state, the printer having no word of it.
TEST_F(ReceiptTest, TheLoadSettlesWhatThePrinterCanTellOfEveryUnresolvedDocument) {
  // The journal holds four documents, and no printer document is open. A and D stopped at "druk",
  // B at "zaplata" and C at "zarejestrowany". The load is expected to turn only A and D into
  // "anulowany". The printer ends with no documents, so the settling happens in the journal alone.
  TestFolder folder;
  sim::Giga printer;
  dob::sim::FakeLineDevice device(printer, *m_line);
  const dob::schemas::receipt::Journal journal(folder / "paragon.stan");
  std::error_code error;
  for (const auto& [identity, state] : {std::pair{"A", "druk"}, {"B", "zaplata"}, {"C", "zarejestrowany"},
                                        {"D", "druk"}}) {
    ASSERT_TRUE(journal.start(identity, error)) << error.message();
    ASSERT_TRUE(journal.record(state, error)) << error.message();
  }
  PrinterSettings settings;
  settings.password = "000";
  settings.certification2007 = true;
  ClearError("");
  ReportCapture report;
  raport = &report.raport();
  ElemisLink link(m_port, 0);
  ElemisOperations operations(link, settings, getCurrentDate, ReceiptJournal(folder.path()));
  EXPECT_EQ(operations.prepare(), 0);
  raport = nullptr;
  using dob::schemas::receipt::Document;
  EXPECT_EQ(journal.unconfirmed(), (std::vector<Document>{{"A", "anulowany"}, {"B", "zaplata"},
                                                          {"C", "zarejestrowany"}, {"D", "anulowany"}}));
  EXPECT_TRUE(printer.documents().empty());
}

// In the goods name the delimiter byte and characters outside the printer's set become '.', and
// the result is cut to 32 characters. The packaging name drops the delimiter, keeps the other
// characters, and is cut so that the six-digit price (raw 5000 shows as "000050") still fits
// within 32.
TEST_F(ReceiptTest, NamesAsThePrinterTakesThem) {
  CTowarDF item;
  item.Na = "\xa3\xf3" "d\x9f \xc0 Caf\xe9 50% [1/2] \"A\" 'B' #3=4";
  item.CB = CUfCurrency::FromRaw(5000);
  EXPECT_EQ(elemisGoodsName(item), "\xa3\xf3" "d\x9f . Caf. 50% .1.2. \"A\" 'B' #3");
  EXPECT_EQ(elemisPackagingName(item), "\xa3\xf3" "d\x9f  Caf\xe9 50% [1/2] \"A\" '000050");
  item.Na = "Butelka";
  EXPECT_EQ(elemisPackagingName(item), "Butelka000050");
}

}  // namespace
}  // namespace plugelemis
