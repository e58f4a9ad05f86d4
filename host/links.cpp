/*
 * Hands out the sinks a link holds the way a COM getter does: each out-pointer gets the held
 * object with one AddRef for the caller, or null when the link holds none.
 */
#include "host/links.h"

namespace dob::host {

namespace {

template <class Interface>
HRESULT handOut(Interface* object, Interface** out) {
  if (out == nullptr) return E_POINTER;
  *out = object;
  if (object != nullptr) object->AddRef();
  // A null object still clears the out-pointer, so the caller never sees a stale value, but
  // reports E_FAIL.
  return object != nullptr ? S_OK : E_FAIL;
}

}  // namespace

HRESULT LinkSinks::give(DobUFStatus** s, DobUFPasekPostepu** p, DobUFKonfiguracja** k) const {
  if (s == nullptr || p == nullptr || k == nullptr) return E_POINTER;
  // The three results are not checked, so a missing sink leaves its out-pointer null while give
  // still returns S_OK.
  handOut(status.get(), s);
  handOut(progress.get(), p);
  handOut(configuration.get(), k);
  return S_OK;
}

HRESULT HostPrintLink::CreateSinkDokument(DobDokument** pD) { return handOut(document_.get(), pD); }

HRESULT HostGoodsCheckLink::CreateSinkPLU(DobUFPLUExport** pP) { return handOut(goods_.get(), pP); }

}  // namespace dob::host
