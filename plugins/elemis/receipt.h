// The fiscal receipt of the Elemis Giga printer from the data file's document: goods lines (command 30) with
// the issued returnable packaging attached to them where the quantities allow it, or printed after the
// receipt as lines of its own (84, ended by 85); returned packaging as lines of its own (96, ended by 97); the
// system number (86) and the payment in cash or by card (33), which ends the receipt. A packaging price
// conflict (code 78) ends the document quietly and, as the configuration says, the packaging memory is
// cleared (89) and the document sent once more.
//
// The payment is what the printer totals (each line's quantity x price rounded half away from zero to a
// hundredth), worked out with the lines before anything is printed. The printer settles packaging printed apart
// (issued or returned) in documents of their own, in cash; so the printer's journal holds exactly the document's
// payment: cash hands over the document's cash less the packaging settled apart (the change the document gives
// back stays the change of the receipt), a card pays exactly the receipt's total, with the document's cash
// covering the packaging settled apart. A document the printer cannot record that way (a card amount other than
// the receipt's total, cash and card at once for the receipt, an amount beyond the printer's fields) is refused
// with a message before anything is printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/elemis/operations.h"

class CTowarDF;

namespace plugelemis {

// The wait before every goods line.
inline constexpr uint32_t kGoodsLineWaitMs = 50;

// Names as the printer takes them (code page 1250): a goods name cut to 32 characters, every character outside
// the printer's set replaced by '.'; a packaging name followed by its unit price in hundredths (at least six
// digits), cut so that the whole stays within 32 characters.
std::string elemisGoodsName(const CTowarDF& item);
std::string elemisPackagingName(const CTowarDF& item);

class ElemisReceipt {
public:
  explicit ElemisReceipt(ElemisOperations& printer) : m_printer(printer), m_link(printer.link()) {}

  // opWydrukFiskalny: prints the document of sterUni. Returns GetErrorNum().
  int print();

private:
  struct Entry {
    int64_t price = 0;     // CB, ten-thousandths
    int64_t quantity = 0;  // Il, ten-thousandths
    int64_t value = 0;     // WB, ten-thousandths
    bool taken = false;
  };
  enum class Attach { equalQuantity, splitting, separately };
  struct Payment {
    bool card = false;
    int64_t amount = 0;  // hundredths
  };
  // One goods line of the receipt: the item, the quantity it carries and the packaging attached to it.
  struct Line {
    const CTowarDF* item = nullptr;
    int64_t quantity = 0;  // ten-thousandths
    const Entry* packaging = nullptr;
  };

  int readItems();
  Attach chooseAttach();
  bool attachAll(bool equalOnly);
  // The goods lines, as the attach mode pairs goods and packaging.
  void planGoodsLines();
  // What the printer totals: the receipt, the issued packaging printed apart and the returned packaging
  // (hundredths).
  int64_t receiptTotal() const;
  int64_t packagingTotal(bool issued) const;
  // The payment of the receipt, or the error number of the refusal (reported).
  int planPayment();

  // The steps; each returns 0 or the error number.
  int printGoodsLines();
  // Sends a goods or packaging line and counts it. False when the step ends here, with `result` its outcome
  // (a port error, or the printer's code handled).
  bool sendLine(int command, const std::string& data, int& lines, int& result);
  std::string goodsLine(const Line& line) const;
  Entry* firstFreePackaging(bool equalOnly, int64_t quantity);
  int payReceipt();
  int printPackaging(bool issued);
  int handleLineCode(bool linesPrinted);
  int clearPackagingMemory();
  // After a step that ended without an error: the repetition on a price conflict, then the pending code.
  template <typename Step>
  int finishStep(Step step);

  ElemisOperations& m_printer;
  ElemisLink& m_link;
  std::vector<const CTowarDF*> m_items;  // the document's receipt items, in order
  std::vector<Entry> m_goods;
  std::vector<Entry> m_packaging;
  std::vector<Line> m_lines;
  Payment m_payment;
  bool m_hasGoods = false;
  int64_t m_goodsUnits = 0;
  int64_t m_packagingUnits = 0;
  int m_packagingItems = 0;
  Attach m_attach = Attach::separately;
};

}  // namespace plugelemis
