#include "plugins/skeleton/salesstatus.h"

#include <string>

#include "devbase/devbase.h"

namespace dob::plugin {


int reportSalesCleared() {
  if (raport != nullptr) raport->UstawStatus("OK", kSalesClearedText);
  return GetErrorNum();
}

int reportSalesKept() { return reportSalesKept(GetErrorMsg()); }

int reportSalesKept(std::string failure) {
  // The failure ends as a sentence of its own: blanks and full stops at its end give way to one full stop.
  while (!failure.empty() && (failure.back() == ' ' || failure.back() == '\t' || failure.back() == '.')) {
    failure.pop_back();
  }
  const std::string text = failure.empty() ? std::string(kSalesKeptText) : failure + ". " + kSalesKeptText;
  if (raport != nullptr) raport->UstawStatus("E", text.c_str());
  return GetErrorNum();
}

}  // namespace dob::plugin
