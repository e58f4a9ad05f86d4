// Status codes of cross-process calls, with their Windows values.
#pragma once

#include "platform/com/hresult.h"

namespace dob::com::remote {

inline constexpr HRESULT RPC_E_SERVER_DIED = DOB_HR(0x80010007);
inline constexpr HRESULT RPC_E_CLIENT_CANTMARSHAL_DATA = DOB_HR(0x8001000B);
// RPC_E_INVALID_DATA is what every stub below returns for a frame it cannot parse or a method
// number it does not know; activateRemoteServer turns it into server unavailable.
inline constexpr HRESULT RPC_E_INVALID_DATA = DOB_HR(0x8001000F);
inline constexpr HRESULT RPC_E_SERVERFAULT = DOB_HR(0x80010105);
inline constexpr HRESULT RPC_E_ACCESS_DENIED = DOB_HR(0x8001011B);
// RPC_E_TIMEOUT is one of the codes activateRemoteServer maps to server unavailable, after it
// kills the ssh program.
inline constexpr HRESULT RPC_E_TIMEOUT = DOB_HR(0x8001011F);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = DOB_HR(0x800401FD);

}  // namespace dob::com::remote
