/*
 * Queries the object for IRunnableObject and calls Run with no bind context; when the query fails
 * or gives null, the call succeeds.
 */
#include "platform/com/runnable.h"

#include "platform/com/comptr.h"

HRESULT OleRun(IUnknown* object) {
  if (object == nullptr) return E_INVALIDARG;
  dob::com::ComPtr<IRunnableObject> runnable;
  if (FAILED(object->QueryInterface(IID_IRunnableObject, runnable.putVoid())) || !runnable) return S_OK;
  return runnable->Run(nullptr);
}
