// The driver double of the factory's tests: an in-process library registered as the ZovED driver (and as a class
// that is no driver). Each object tells its instance number (get_Id, counted in its process) and the process it
// lives in (get_Imie, the process id as text).
#pragma once

#include "platform/com/guid.h"

namespace kuznia::testing {

// A class the double's library also serves, registered like a driver but not one.
inline constexpr CLSID kNotADriver = dob::com::guid("5F3E0B7A-1C2D-4E5F-8A9B-0C1D2E3F4A5B");

}  // namespace kuznia::testing
