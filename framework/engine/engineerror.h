#pragma once
// How the engine raises a failure of a host call or of its own checks: as the COM error of the platform,
// carrying the HRESULT and, when known, the interface's name.

#include <cstdint>

namespace dob::engine {

[[noreturn]] void raiseHostError(int32_t hresult, const char* interfaceName);

}  // namespace dob::engine
