// Host methods that answer with a VARIANT_BOOL: a failed call raises a COM error carrying the interface's
// identity; otherwise the answer tells whether the host agreed.
#pragma once

#include <utility>

#include "platform/com/comerror.h"

// hostAgrees(IID_DobKFObrot, *turnover, &DobKFObrot::DodajNowy, code, kind): the given arguments followed by
// the answer's address.
template <class Object, class Method, class... Given>
bool hostAgrees(const IID& iid, Object& object, Method method, Given&&... given) {
  VARIANT_BOOL answer = VARIANT_FALSE;
  dob::com::raiseOnFailure((object.*method)(std::forward<Given>(given)..., &answer), iid);
  return answer != VARIANT_FALSE;
}
