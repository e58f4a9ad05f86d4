// The operations that a data file may name, with the plug-in export that carries out each.
#pragma once

#include <string>

enum class EmptyListCheck { None, Towary, Usuwanie, Fiskalizacja, Polaczenie };

struct OperationRow {
  const char* name;    // operacja attribute, code page 1250, compared byte for byte
  const char* symbol;  // plug-in export
  EmptyListCheck check;
  bool printer;        // a printer operation: receipt items, header and dates
  bool keepsGoods;     // goods records of the data file are kept for the plug-in
  bool keepsItems;     // receipt items are kept for the plug-in
};

inline constexpr int kOperationCount = 17;
const OperationRow* operationTable();  // kOperationCount rows, in dispatch order
const OperationRow* findOperation(const std::string& name);  // nullptr for an unknown name

inline constexpr const char* kOpDriverInit = "opDriverInit";
inline constexpr const char* kOpDriverFree = "opDriverFree";
