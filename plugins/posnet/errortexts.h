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
// Whether a status says the register's answer did not come whole (the libraries' transport, network and request
// errors, an answer that could not be read): the register may have done what it was asked. The register's own
// refusals, a busy register and wrong parameters are not.
bool isAnswerLost(uint32_t code);

}  // namespace plugposnet
