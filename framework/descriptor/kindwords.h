// Device kinds and the Polish words that name them: the registry's kind folders ("Kasy fiskalne"), the @typ of
// a descriptor's driver ("Kasa fiskalna") and the messages ("kasy fiskalnej").
//
// The words are string resources 7110 to 7137 of every driver (code page 1250). When the resource chain lacks
// one, its usual text is used, so that registry paths and descriptor lookups never depend on which string
// tables happen to be loaded.
#pragma once

#include "platform/os/wintypes.h"

#include <string>

// Device kinds (the low byte of a kind value).
inline constexpr LONG kDeviceKindCashRegister = 1;
inline constexpr LONG kDeviceKindFiscalPrinter = 2;
inline constexpr LONG kDeviceKindScale = 8;
inline constexpr LONG kDeviceKindBarcodeReader = 16;

// Grammatical cases of RodzajSlowo.
inline constexpr int kCaseNominative = 0;
inline constexpr int kCaseGenitive = 2;
inline constexpr int kCaseAccusative = 3;
inline constexpr int kCaseLocative = 5;

// Letter-case modes of RodzajSlowoWielkosc.
inline constexpr int kWordLower = 0;
inline constexpr int kWordUpper = 1;
inline constexpr int kWordCapitalised = 2;

// The string id of the word for a device kind (low byte of `deviceKind`) in a case and number; 0 for any
// other kind, case, or the accusative plural.
UINT RodzajSlowo(LONG deviceKind, int grammaticalCase, bool plural);

// Puts a code page 1250 word into a letter case: 0 all lower, 1 all upper (Polish letters included), 2 the
// first letter made a capital when it is "a" to "z" (the rest unchanged); any other mode leaves it.
std::string RodzajSlowoWielkosc(std::string word, int mode);

// The word of RodzajSlowo put into the letter case; empty when there is no such word. Returns `word`.
std::string& SlowoRodzaju(std::string& word, LONG deviceKind, int grammaticalCase, bool plural, int mode);
std::string SlowoRodzaju(LONG deviceKind, int grammaticalCase, bool plural, int mode);

namespace dob::descriptor {
// The usual text of a device-kind word (ids 7110 to 7137), code page 1250; empty for any other id.
std::string builtinKindWord(UINT id);
}  // namespace dob::descriptor
