/*
 * Splits the drivers' message codes into kind and number and looks up texts of message, operation
 * and status codes by resource id. A text from the resource chain comes first; where it has none,
 * the host's own text or a numbered fallback is used.
 */
#include "host/messages.h"

#include "platform/os/resources.h"

namespace dob::host {

MessageKind messageKindOf(int32_t code) {
  // Only the top four bits pick the kind: 0x100000BE gives 1, information. A combination such as 3
  // or 12 is Unknown.
  switch (static_cast<uint32_t>(code) >> 28) {
    case 0: return MessageKind::Plain;
    case 1: return MessageKind::Information;
    case 2: return MessageKind::Aborted;
    case 4: return MessageKind::Warning;
    case 8: return MessageKind::Error;
    default: return MessageKind::Unknown;
  }
}

// The low 28 bits, as a non-negative number: 0x100000BE gives 190, and an error code 0x800000BE
// gives 190 too.
int32_t messageNumberOf(int32_t code) { return static_cast<int32_t>(static_cast<uint32_t>(code) & 0x0FFFFFFFu); }

const char* messageKindLetter(MessageKind kind) {
  switch (kind) {
    case MessageKind::Plain: return "OK";
    case MessageKind::Information: return "I";
    case MessageKind::Aborted: return "C";
    case MessageKind::Warning: return "W";
    case MessageKind::Error: return "E";
    case MessageKind::Unknown: break;
  }
  return "?";
}

namespace {

std::string resourceTextOr(int64_t id, const std::string& fallback) {
  // An id outside 0 to 0xFFFF is never looked up; the fallback is returned as it is.
  if (id < 0 || id > 0xFFFF) return fallback;
  auto text = dob::os::loadResourceString(static_cast<unsigned>(id));
  // An empty resource string counts as missing, so the fallback is used for it too.
  return text && !text->empty() ? *text : fallback;
}

// The host's own texts of the fiscal-printer operations that a driver may name without a string of its own (the
// goods check, and the direct printer's connection, identification and mode steps, which it has no table for).
const char* hostPrinterOperationText(int64_t id) {
  switch (id) {
    case 6017: return "Inicjalizacja po\xB3\xB9" "czenia";
    case 6098: return "Sprawdzanie towar\xF3w";
    case 6128: return "Identyfikacja drukarki";
    case 6176: return "Przygotowanie drukarki";
    default: return nullptr;
  }
}

}  // namespace

std::string messageText(int32_t code) {
  const int32_t number = messageNumberOf(code);
  // For example, 0x100000BE looks up string 5190 and falls back to "Komunikat nr 190".
  return resourceTextOr(5000 + static_cast<int64_t>(number), "Komunikat nr " + std::to_string(number));
}

std::string operationText(int32_t code, int32_t base) {
  const int64_t id = base + static_cast<int64_t>(code);
  if (base == kPrinterOperationTextBase) {
    // With the printer base, code 98 gives id 6098. A string in the resource chain still wins over
    // the host's own text.
    if (const char* text = hostPrinterOperationText(id)) return resourceTextOr(id, text);
  }
  return resourceTextOr(id, "Operacja nr " + std::to_string(code));
}

std::string statusTypeWord(RTCD type) {
  switch (type) {
    case 0: return "OK";
    case 1: return "informacja";
    case 2: return "ostrze\xBF" "enie";
    case 4: return "przerwano";
    case 128: return "b\xB3\xB9" "d";
    default: return "typ " + std::to_string(type);
  }
}

// Types 4 (aborted) and 128 (error) fail, and so does any unknown type from 4 up; 0, 1 and 2 do
// not.
bool isFailureType(RTCD type) { return type >= 4; }

}  // namespace dob::host
