// The apartment kind that CoInitializeEx recorded for the calling thread.
#pragma once

namespace dob::com {

enum class ApartmentKind { None, SingleThreaded, MultiThreaded };

ApartmentKind currentApartmentKind() noexcept;

}  // namespace dob::com
