// The data lines of the ER-A227P: the lines the computer sends (goods and packaging records and their
// deletions) and the readers of the lines the register sends. Contents only: the link (protocol.h) adds and
// drops the check and CR. Fields are separated by ','; a quoted field is '"', the field, '"'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/currency/currency.h"

namespace plugsharp {

inline constexpr size_t kCodeFieldWidth = 14;
inline constexpr size_t kNameWidth = 16;
inline constexpr size_t kBarcodeWidth = 13;
// Bar codes shorter than this go out as numbers, like PLU codes.
inline constexpr size_t kShortestBarcodeField = 6;

// A host code made fit for a line: bytes below 0x20 (CR among them) and '"' become spaces.
std::string lineSafe(std::string text);

// The goods code field: a PLU code as 14 digits.
std::string pluCodeField(uint32_t plu);
// The goods code field of a bar code: '1' and the code right-aligned in 13 characters padded with '0' when
// it has 6 characters or more (longer ones are cut to 13), else the code read as a number in 14 digits.
std::string barcodeCodeField(const std::string& barcode);

// Goods record: code field, price (hundredths in 8 characters padded with '0'), name (16 characters of the
// register's set, cut or padded with spaces; a quote stays, a byte below 0x20 becomes a space), department in two
// digits quoted, "0" quoted.
std::string goodsRecordLine(const std::string& codeField, const CUfCurrency& price, const std::string& name,
                            int department);
// Goods deletion: code field, eight '0', '-' code field '-', "00" quoted, "0" quoted.
std::string goodsDeletionLine(const std::string& codeField);
// Packaging record: PLU code in two digits, price in 8 characters; the deletion has the price 0.
std::string packagingRecordLine(uint32_t plu, const CUfCurrency& price);
std::string packagingDeletionLine(uint32_t plu);

// A received code field: '1' first marks a bar code; the 13 characters after the first without their
// leading '0' are the code.
struct ReceivedCode {
  bool barcode = false;
  std::string code;
};
ReceivedCode readCodeField(const std::string& field);

// The readers give nothing when a separator is not where the line's layout puts it (or a field is longer
// than its width).
struct DepartmentLine {
  std::string number;  // 2
  std::string status;  // the last quoted field (2)
};
std::optional<DepartmentLine> readDepartmentLine(const std::string& content);

struct GoodsLine {
  ReceivedCode code;
  std::string price;       // 8, hundredths
  std::string name;        // 16, the register's set
  std::string department;  // 2
};
std::optional<GoodsLine> readGoodsLine(const std::string& content);

struct PackagingLine {
  std::string plu;    // 2
  std::string price;  // up to 8, hundredths
};
std::optional<PackagingLine> readPackagingLine(const std::string& content);

struct GoodsSalesLine {
  ReceivedCode code;
  std::string value;     // up to 14, hundredths
  std::string quantity;  // up to 10
};
std::optional<GoodsSalesLine> readGoodsSalesLine(const std::string& content);

struct PackagingSalesLine {
  std::string plu;  // 2
  std::string value[2];
  std::string quantity[2];
};
std::optional<PackagingSalesLine> readPackagingSalesLine(const std::string& content);

}  // namespace plugsharp
