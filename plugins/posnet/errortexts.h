// The texts of the statuses that the POSNET libraries and registers give.
#pragma once

#include <cstdint>
#include <string>

namespace plugposnet {

// Whether the table has a text for the status (320 statuses).
bool hasPosnetErrorText(uint32_t code);
// The status's text followed by " (DLL: <code in hexadecimal>h)"; "Nieznany błąd" and the same for a status
// without a text.
std::string posnetErrorText(uint32_t code);

}  // namespace plugposnet
