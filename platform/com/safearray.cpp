// SAFEARRAY with one or two dimensions. Elements are stored row after row (the last index changes fastest).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/com/oleauto.h"

namespace {

// Largest data block one array may hold.
constexpr std::size_t kMaxDataBytes = std::size_t{1} << 31;

// Bytes per element for the supported types. Any other type gives 0, which SafeArrayCreate
// rejects, so VT_DISPATCH, VT_RECORD or VT_DECIMAL arrays cannot be made.
ULONG elementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_ERROR:
    case VT_INT:
    case VT_UINT:
      return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_UNKNOWN:
      return sizeof(IUnknown*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// Every array records its element type. The owning types also get the flag that names what must be
// released or copied deeply.
USHORT featuresOf(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN:
      return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_VARIANT:
      return FADF_HAVEVARTYPE | FADF_VARIANT;
    default:
      return FADF_HAVEVARTYPE;
  }
}

// Number of elements described by the bounds, or nullopt when the data would be too large.
bool countElements(const SAFEARRAYBOUND* bounds, UINT dims, ULONG elementBytes, std::size_t* count) {
  std::size_t total = 1;
  for (UINT d = 0; d < dims; ++d) {
    const std::size_t n = bounds[d].cElements;
    // Checks total * n * elementBytes <= kMaxDataBytes by dividing, so the product cannot
    // overflow. For example, 8-byte elements with bounds of 65536 and 8192 fail at the second
    // dimension, because 65536 > 2^31 / 8 / 8192 = 32768. A zero dimension makes the count 0 and
    // skips the check.
    if (n != 0 && total > kMaxDataBytes / elementBytes / n) return false;
    total *= n;
  }
  *count = total;
  return true;
}

std::size_t elementCount(const SAFEARRAY* psa) {
  std::size_t total = 1;
  // Unchecked product of the stored bounds, which passed countElements when SafeArrayCreate or
  // SafeArrayRedim set them.
  for (USHORT d = 0; d < psa->cDims; ++d) total *= psa->rgsabound[d].cElements;
  return total;
}

// Gives the lock count as a reference, so SafeArrayLock and SafeArrayUnlock can wrap it in
// std::atomic_ref.
ULONG& locksOf(SAFEARRAY* psa) { return psa->cLocks; }

// Releases what the elements [first, first + count) own and zeroes them.
void releaseElements(SAFEARRAY* psa, std::size_t first, std::size_t count) {
  char* base = static_cast<char*>(psa->pvData) + first * psa->cbElements;
  for (std::size_t i = 0; i < count; ++i) {
    void* element = base + i * psa->cbElements;
    // The element type decides the cleanup: BSTRs are freed, non-null interface pointers are
    // released and VARIANTs are cleared. Plain numbers need nothing before zeroing.
    if (psa->vt == VT_BSTR) {
      SysFreeString(*static_cast<BSTR*>(element));
    } else if (psa->vt == VT_UNKNOWN) {
      if (auto* unknown = *static_cast<IUnknown**>(element)) unknown->Release();
    } else if (psa->vt == VT_VARIANT) {
      VariantClear(static_cast<VARIANT*>(element));
    }
  }
  // Zeroing leaves null BSTRs and pointers and VT_EMPTY variants, so a later release of the same
  // slots frees nothing twice.
  std::memset(base, 0, count * psa->cbElements);
}

// Copies one element value from source to target (uninitialised storage), duplicating what it owns.
HRESULT copyElement(VARTYPE vt, ULONG size, const void* source, void* target) {
  switch (vt) {
    case VT_BSTR: {
      BSTR text = *static_cast<const BSTR*>(source);
      BSTR copy = nullptr;
      // A null BSTR stays null rather than becoming empty. The copy goes by byte length, so
      // embedded nulls and odd byte lengths survive.
      if (text != nullptr) {
        copy = SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text));
        if (copy == nullptr) return E_OUTOFMEMORY;
      }
      *static_cast<BSTR*>(target) = copy;
      return S_OK;
    }
    case VT_UNKNOWN: {
      IUnknown* unknown = *static_cast<IUnknown* const*>(source);
      if (unknown != nullptr) unknown->AddRef();
      *static_cast<IUnknown**>(target) = unknown;
      return S_OK;
    }
    case VT_VARIANT: {
      // VariantCopy needs an initialised destination, so the copy is built in a VariantInit'ed
      // local and only then moved bytewise into the raw target; on failure the target is never
      // written.
      VARIANT copy;
      VariantInit(&copy);
      const HRESULT hr = VariantCopy(&copy, static_cast<const VARIANT*>(source));
      if (FAILED(hr)) return hr;
      std::memcpy(target, &copy, sizeof copy);
      return S_OK;
    }
    default:
      std::memcpy(target, source, size);
      return S_OK;
  }
}

// Row-major offset: each index is range-checked and folded into the earlier ones. For example,
// bounds {lLbound 1, 3 elements} and {lLbound 0, 4 elements} with indices (2, 3) give position 1*4
// + 3 = 7, so the offset is 7 * cbElements.
HRESULT offsetOf(SAFEARRAY* psa, const LONG* indices, std::size_t* offset) {
  std::size_t position = 0;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& bound = psa->rgsabound[d];
    // Done in LONGLONG, so an index far below a negative lower bound cannot overflow LONG.
    const LONGLONG relative = LONGLONG{indices[d]} - bound.lLbound;
    if (relative < 0 || relative >= LONGLONG{bound.cElements}) return DISP_E_BADINDEX;
    position = position * bound.cElements + static_cast<std::size_t>(relative);
  }
  *offset = position * psa->cbElements;
  return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  const ULONG size = elementSize(vt);
  // Null comes back for an unsupported type, a dimension count outside 1..SAFEARRAY_MAX_DIMS,
  // missing bounds or a data size over kMaxDataBytes.
  if (size == 0 || cDims < 1 || cDims > SAFEARRAY_MAX_DIMS || rgsabound == nullptr) return nullptr;
  std::size_t count = 0;
  if (!countElements(rgsabound, cDims, size, &count)) return nullptr;
  // calloc zeroes the header, so cLocks starts at 0. The data block is zeroed too, so owning
  // elements start null or VT_EMPTY and destroying an untouched array releases nothing.
  auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (psa == nullptr) return nullptr;
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = featuresOf(vt);
  psa->cbElements = size;
  psa->vt = vt;
  for (UINT d = 0; d < cDims; ++d) psa->rgsabound[d] = rgsabound[d];
  // One byte at least, so an empty array still has a data pointer to lock.
  psa->pvData = std::calloc(count == 0 ? 1 : count, size);
  if (psa->pvData == nullptr) {
    std::free(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  // SAFEARRAYBOUND holds the count first and the lower bound second.
  SAFEARRAYBOUND bound{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  // A locked array is left whole. Otherwise every element's resources are released before the data
  // block and the header are freed.
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  releaseElements(psa, 0, elementCount(psa));
  std::free(psa->pvData);
  std::free(psa);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;
  // The copy's slots start zeroed, so SafeArrayDestroy can clean up a partial copy: elements not
  // yet copied are still null. Any creation failure is reported as E_OUTOFMEMORY.
  SAFEARRAY* copy = SafeArrayCreate(psa->vt, psa->cDims, psa->rgsabound);
  if (copy == nullptr) return E_OUTOFMEMORY;
  const std::size_t count = elementCount(psa);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t offset = i * psa->cbElements;
    const HRESULT hr = copyElement(psa->vt, psa->cbElements, static_cast<char*>(psa->pvData) + offset,
                                   static_cast<char*>(copy->pvData) + offset);
    if (FAILED(hr)) {
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  *pvt = psa->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  // nDim counts from 1, so dimension 1 is rgsabound[0].
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[nDim - 1].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& bound = psa->rgsabound[nDim - 1];
  *plUbound = static_cast<LONG>(LONGLONG{bound.lLbound} + bound.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  std::atomic_ref<ULONG> locks(locksOf(psa));
  // fetch_add returns the old count, so seeing ULONG max means this increment wrapped to 0; it is
  // undone and the call fails.
  if (locks.fetch_add(1) == std::numeric_limits<ULONG>::max()) {
    locks.fetch_sub(1);
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  std::atomic_ref<ULONG> locks(locksOf(psa));
  ULONG current = locks.load();
  // The compare-exchange loop never takes the count below zero while other threads lock or unlock
  // at the same time; current is reloaded on each failed exchange.
  do {
    if (current == 0) return E_UNEXPECTED;
  } while (!locks.compare_exchange_weak(current, current - 1));
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  // The data pointer is given out only after a successful lock, so each success must be matched by
  // SafeArrayUnaccessData. While the array is locked, Destroy and Redim refuse.
  const HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (psa == nullptr || rgIndices == nullptr || ppvData == nullptr) return E_INVALIDARG;
  std::size_t offset = 0;
  const HRESULT hr = offsetOf(psa, rgIndices, &offset);
  if (FAILED(hr)) return hr;
  *ppvData = static_cast<char*>(psa->pvData) + offset;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr || pv == nullptr) return E_INVALIDARG;
  void* element = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element);
  if (FAILED(hr)) return hr;
  // pv is treated as uninitialised and receives a deep copy, so the caller owns the result.
  return copyElement(psa->vt, psa->cbElements, element, pv);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
  void* element = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element);
  if (FAILED(hr)) return hr;
  // A BSTR and an interface pointer are passed as themselves; every other type through a pointer to it.
  const bool byItself = psa->vt == VT_BSTR || psa->vt == VT_UNKNOWN;
  // For BSTR and VT_UNKNOWN arrays a null pv stores a null element.
  if (pv == nullptr && !byItself) return E_INVALIDARG;
  // VARIANT is the largest element size, so this buffer holds any new value. The value is fully
  // built before the old one is released, and a failed copy leaves the element unchanged.
  alignas(VARIANT) unsigned char fresh[sizeof(VARIANT)];
  // &pv hands copyElement the address of the pointer itself, so the BSTR or interface is read out
  // of pv.
  hr = copyElement(psa->vt, psa->cbElements, byItself ? static_cast<const void*>(&pv) : pv, fresh);
  if (FAILED(hr)) return hr;
  // The element's index comes from its byte offset, so only that one slot is released.
  const std::size_t index = (static_cast<char*>(element) - static_cast<char*>(psa->pvData)) / psa->cbElements;
  releaseElements(psa, index, 1);
  std::memcpy(element, fresh, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
  if (psa == nullptr || psaboundNew == nullptr) return E_INVALIDARG;
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  SAFEARRAYBOUND bounds[SAFEARRAY_MAX_DIMS];
  for (USHORT d = 0; d < psa->cDims; ++d) bounds[d] = psa->rgsabound[d];
  // Only the first, slowest-varying dimension changes, so existing elements keep their positions
  // and whole rows are added or dropped at the end.
  bounds[0] = *psaboundNew;
  std::size_t newCount = 0;
  if (!countElements(bounds, psa->cDims, psa->cbElements, &newCount)) return E_OUTOFMEMORY;
  const std::size_t oldCount = elementCount(psa);
  // Dropped elements are released before realloc, because their memory is gone after shrinking.
  if (newCount < oldCount) releaseElements(psa, newCount, oldCount - newCount);
  // Room for one element is kept, so an empty array still has a data pointer.
  void* data = std::realloc(psa->pvData, (newCount == 0 ? 1 : newCount) * psa->cbElements);
  // If realloc fails, the old block and bounds stay in place.
  if (data == nullptr) return E_OUTOFMEMORY;
  // New rows are zeroed, so owning elements start null or VT_EMPTY, as in SafeArrayCreate.
  if (newCount > oldCount)
    std::memset(static_cast<char*>(data) + oldCount * psa->cbElements, 0, (newCount - oldCount) * psa->cbElements);
  psa->pvData = data;
  psa->rgsabound[0] = *psaboundNew;
  return S_OK;
}
