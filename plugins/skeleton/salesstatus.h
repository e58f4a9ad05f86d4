// The final status of an operation that read or cleared a device's sales: it says what happened to the sales in
// the device, so that the host never takes sales the device will hand over again, nor drops sales it cleared.
#pragma once

#include <string>

#include "plugins/skeleton/saleshandover.h"

namespace dob::plugin {


// Status "OK" with kSalesClearedText. Returns GetErrorNum().
int reportSalesCleared();
// Status "E" with the failure that stands (its text, its trailing blanks and full stops removed) and
// kSalesKeptText. Returns GetErrorNum().
int reportSalesKept();
// The same with the failure's text given (a failure set by its number alone, or a device's own error text).
int reportSalesKept(std::string failure);

}  // namespace dob::plugin
