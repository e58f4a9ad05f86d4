// Advises a sink on one of a dialog object's six connection points (in the order the object enumerates them),
// as the host does before it calls the object. The dialog tests of every dialog library share it.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/connpt_interfaces.h"

namespace dialogs_test {

// The failure of QueryInterface or of Advise; S_OK once the sink is advised.
inline HRESULT adviseDialog(IUnknown* dialog, std::size_t point, IUnknown* sink, DWORD* cookie = nullptr) {
  dob::com::ComPtr<IConnectionPointContainer> container;
  const HRESULT found = dialog->QueryInterface(IID_IConnectionPointContainer, container.putVoid());
  if (FAILED(found)) return found;
  dob::com::ComPtr<IEnumConnectionPoints> points;
  container->EnumConnectionPoints(points.put());
  std::vector<dob::com::ComPtr<IConnectionPoint>> all(6);
  ULONG fetched = 0;
  for (auto& each : all) points->Next(1, each.put(), &fetched);
  DWORD ignored = 0;
  return all[point]->Advise(sink, cookie != nullptr ? cookie : &ignored);
}

}  // namespace dialogs_test
