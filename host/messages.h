// Texts of the drivers' status, message and operation codes, found by id in the process's resource chain
// (the driver's configuration library, e.g. registerconfig.cfx, linked in with its start-up call).
//
// A message code is (kind << 28) | n: kind 0 plain, 1 information, 2 aborted, 4 warning, 8 error; its text is
// string 5000 + n. An operation code n has the text 6001 + n. Numbers without a string get a text of the host.
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/idobuf.h"

namespace dob::host {

enum class MessageKind { Plain = 0, Information = 1, Aborted = 2, Warning = 4, Error = 8, Unknown = -1 };

MessageKind messageKindOf(int32_t code);
int32_t messageNumberOf(int32_t code);
// "OK", "I", "C", "W", "E" (the letters of the report types), "?" for an unknown kind.
const char* messageKindLetter(MessageKind kind);

// The text (code page 1250) of a message code, or of an operation code: string `base` + code (6001 for the
// cash-register and scale drivers, 6000 for the fiscal-printer drivers). A text the drivers' tables lack comes
// from the host's own (the fiscal-printer drivers' goods check, 6098).
std::string messageText(int32_t code);
inline constexpr int32_t kOperationTextBase = 6001;
inline constexpr int32_t kPrinterOperationTextBase = 6000;
std::string operationText(int32_t code, int32_t base = kOperationTextBase);

// The code of a message that a goods record was refused ("... odrzucono"): information 190.
inline constexpr int32_t kGoodsRejected = 0x100000BE;

// The word of a final status type (RTCD): 0 "OK", 1 "informacja", 2 "ostrze\xBFenie", 4 "przerwano",
// 128 "b\xB3\xB9d"; anything else "typ N". Code page 1250.
std::string statusTypeWord(RTCD type);
// True when the type counts as failure for the exit status: an error or an abort.
bool isFailureType(RTCD type);

}  // namespace dob::host
