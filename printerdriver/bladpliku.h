// The status of a file the driver cannot read or write (its settings, the receipt journal): the text, %s the
// file's path, and the code.
#pragma once

#include <cstdint>

namespace printerdriver {

inline constexpr const char* kBladPliku = "B\xB3\xB9" "d w pliku \"%s\"";
inline constexpr int32_t kKodBleduPliku = static_cast<int32_t>(0x8000003Fu);

}  // namespace printerdriver
