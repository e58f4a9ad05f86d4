// A sales line for the tests of what reads hand over: kind, code, quantity and value in whole units.
#pragma once

#include <cstdint>
#include <string>

#include "devbase/records.h"

inline CTowar salesLine(char kind, const std::string& code, int64_t quantity, int64_t value) {
  CTowar towar;
  towar.Ty() = kind;
  towar.IdUF() = code;
  towar.Ilosc() = CUfCurrency::FromRaw(quantity * 10000);
  towar.Wartosc() = CUfCurrency::FromRaw(value * 10000);
  return towar;
}
