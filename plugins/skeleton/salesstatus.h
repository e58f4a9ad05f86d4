// The final status of an operation that read or cleared a device's sales: it says what happened to the sales in
// the device, so that the host never takes sales the device will hand over again, nor drops sales it cleared.
#pragma once

#include <string>

namespace dob::plugin {

extern const char* const kSalesClearedText;  // "Liczniki sprzedaży w kasie zostały wyzerowane"
extern const char* const kSalesKeptText;     // "Liczniki sprzedaży nie zostały wyzerowane - sprzedaż pozostaje w kasie"

// Status "OK" with kSalesClearedText. Returns GetErrorNum().
int reportSalesCleared();
// Status "E" with the failure that stands (its text, its trailing blanks and full stops removed) and
// kSalesKeptText. Returns GetErrorNum().
int reportSalesKept();
// The same with the failure's text given (a failure set by its number alone, or a device's own error text).
int reportSalesKept(std::string failure);

}  // namespace dob::plugin
