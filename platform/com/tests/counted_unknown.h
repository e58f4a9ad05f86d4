// A plain IUnknown whose reference count tests can read; it answers only IUnknown and the interfaces given.
#pragma once

#include <vector>

#include "platform/com/com.h"

class CountedUnknown : public IUnknown {
 public:
  explicit CountedUnknown(std::vector<IID> answers = {}) : answers_(std::move(answers)) {}
  virtual ~CountedUnknown() = default;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (queryResult != S_OK) return queryResult;
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID& iid : answers_) known = known || IsEqualIID(riid, iid);
    if (!known) return E_NOINTERFACE;
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }

  ULONG refs = 1;  // the test's own reference
  HRESULT queryResult = S_OK;

 private:
  std::vector<IID> answers_;
};
