// Per-thread apartment state and task memory.
#include <cstdlib>

#include "platform/com/activation.h"
#include "platform/com/apartment.h"

namespace {

struct ThreadApartment {
  dob::com::ApartmentKind kind = dob::com::ApartmentKind::None;
  // Counts successful initialisations on this thread; the kind returns to None only when
  // CoUninitialize brings the count back to zero.
  unsigned initCount = 0;
};

thread_local ThreadApartment currentApartment;

}  // namespace

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(void* /*reserved*/, DWORD coInit) {
  // Any value without the COINIT_APARTMENTTHREADED bit selects the multithreaded kind, e.g.
  // COINIT_DISABLE_OLE1DDE (0x4) alone.
  const auto wanted = (coInit & COINIT_APARTMENTTHREADED) != 0 ? dob::com::ApartmentKind::SingleThreaded
                                                                 : dob::com::ApartmentKind::MultiThreaded;
  ThreadApartment& apartment = currentApartment;
  if (apartment.initCount == 0) {
    apartment.kind = wanted;
    apartment.initCount = 1;
    return S_OK;
  }
  if (apartment.kind != wanted) return RPC_E_CHANGED_MODE;
  ++apartment.initCount;
  return S_FALSE;
}

void CoUninitialize() {
  ThreadApartment& apartment = currentApartment;
  // Unbalanced calls are ignored rather than wrapping the unsigned count.
  if (apartment.initCount == 0) return;
  if (--apartment.initCount == 0) apartment.kind = dob::com::ApartmentKind::None;
}

// A zero size is raised to one byte so a zero-size request gets its own block from malloc.
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

// With size 0 the block is shrunk to one byte, not freed.
void* CoTaskMemRealloc(void* block, std::size_t size) { return std::realloc(block, size == 0 ? 1 : size); }

void CoTaskMemFree(void* block) { std::free(block); }

namespace dob::com {

ApartmentKind currentApartmentKind() noexcept { return currentApartment.kind; }

}  // namespace dob::com
