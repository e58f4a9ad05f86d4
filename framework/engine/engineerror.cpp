/*
 * Raises the platform COM error with the HRESULT, a null GUID and the interface name, empty when
 * null.
 */
#include "framework/engine/engineerror.h"

#include "platform/com/comerror.h"

namespace dob::engine {

void raiseHostError(int32_t hresult, const char* interfaceName) {
  _com_issue_errorex(hresult, GUID_NULL, interfaceName ? std::string(interfaceName) : std::string());
}

}  // namespace dob::engine
