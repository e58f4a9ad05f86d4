// The framework's process-wide last error: a code page 1250 text and a status code (kind 8 error codes such
// as 0x80000042), set by the XML loaders and the descriptor and configuration readers when they fail, read
// by whoever reports the failure. Guarded by a lock, so any thread may set or read it.
#pragma once

#include <cstdint>
#include <string>

void setLastErrorText(std::string text);
std::string lastErrorText();
void setLastErrorCode(std::uint32_t code);
std::uint32_t lastErrorCode();
// Both at once.
void setLastError(std::string text, std::uint32_t code);
// Empties the text and sets the code to 0 (at the start of an operation, so that a later report never shows
// the text of an earlier, unrelated failure).
void clearLastError();
