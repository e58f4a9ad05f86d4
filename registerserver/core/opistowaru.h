// The goods description that every goods message of the universal drivers begins with, and the digit test
// of the goods checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "registerserver/core/towaruni.h"

// Description sets of the goods messages (goods field flags).
inline constexpr uint32_t kOpisTowaru = 0x213;           // kind, PLU code, name, symbol
inline constexpr uint32_t kOpisZKodemKreskowym = 0x21B;  // and bar code
inline constexpr uint32_t kOpisBezNazwy = 0x203;         // kind, PLU code, symbol
inline constexpr uint32_t kOpisZKodemOpakowania = 0x217; // and packaging code
inline constexpr uint32_t kOpisZCena = 0x233;            // and price
inline constexpr uint32_t kOpisKoduINazwy = 0x12;        // PLU code and name

// The kind's word followed by the fields of the set in parentheses and one blank, for example
// "Towar (kod PLU '12', nazwa 'Chleb') "; a message text follows it directly. Without any field of the set
// the parentheses are left out ("Towar "). The price is the first price with two decimals.
std::string OpisTowaru(const CTowarUni& towar, uint32_t fieldSet);

// True when every character is a digit '0' to '9' (an empty text too).
bool CzyCyfry(std::string_view text);
