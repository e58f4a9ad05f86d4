// Objects that are loaded before they run: IRunnableObject and OleRun.
#pragma once

#include "platform/com/unknown.h"

struct IBindCtx;

struct IRunnableObject : IUnknown {
  virtual HRESULT GetRunningClass(LPCLSID clsid) = 0;
  virtual HRESULT Run(IBindCtx* bindContext) = 0;
  virtual BOOL IsRunning() = 0;
  virtual HRESULT LockRunning(BOOL lock, BOOL lastUnlockCloses) = 0;
  virtual HRESULT SetContainedObject(BOOL contained) = 0;

 protected:
  ~IRunnableObject() = default;
};
DOB_DECLARE_IID(IRunnableObject, "00000126-0000-0000-C000-000000000046");

// Puts an object into its running state: its IRunnableObject::Run without a bind context when it has one; an
// object without that interface is running already (S_OK). E_INVALIDARG for a null object.
HRESULT OleRun(IUnknown* object);
