#pragma once
// Status and message codes and the result type that every driver operation reports with.
//
// A status code is (kind << 28) | n: n is a message number in the low 28 bits, whose text is the string
// resource 5000 + n; the kind says how the host shows it. An operation code n (sent with KodOperacja) has
// the text 6001 + n. Messages of the device program arrive with their number plus 1000.

#include <cstdint>

namespace dob::status {

// Result type (RTCD), from best to worst. Wherever two are combined the numerically larger wins.
enum Rtcd : unsigned char {
  rtcdOk = 0,
  rtcdInformation = 1,
  rtcdWarning = 2,
  rtcdAborted = 4,
  rtcdError = 128,
};

constexpr unsigned char worseOf(unsigned char a, unsigned char b) { return a > b ? a : b; }
// An operation that failed or that the host aborted: its later steps do no more work.
constexpr bool failedOrAborted(unsigned char result) { return result == rtcdError || result == rtcdAborted; }

// Kind of a status code (the top four bits).
enum class Kind : uint32_t {
  plain = 0,
  information = 1,
  aborted = 2,
  warning = 4,
  error = 8,
};

constexpr uint32_t numberMask = 0x0FFFFFFFu;
constexpr int kindShift = 28;
constexpr int32_t statusTextBase = 5000;
constexpr int32_t operationTextBase = 6001;
constexpr int32_t deviceMessageOffset = 1000;

constexpr int32_t makeCode(Kind kind, uint32_t number) {
  return static_cast<int32_t>((static_cast<uint32_t>(kind) << kindShift) | (number & numberMask));
}
constexpr Kind kindOf(int32_t code) { return static_cast<Kind>(static_cast<uint32_t>(code) >> kindShift); }
constexpr uint32_t numberOf(int32_t code) { return static_cast<uint32_t>(code) & numberMask; }
// String resource id of a status code's text.
constexpr int32_t statusTextId(int32_t code) { return statusTextBase + static_cast<int32_t>(numberOf(code)); }
// String resource id of an operation code's text.
constexpr int32_t operationTextId(int32_t operationCode) { return operationTextBase + operationCode; }

// Codes the framework itself sends.
constexpr int32_t kodOczekiwanieNaGotowosc = 80;                    // operation "Oczekiwanie na gotowość"
constexpr int32_t kodStatusWykonywanie = makeCode(Kind::information, 5);  // status "..."

}  // namespace dob::status
