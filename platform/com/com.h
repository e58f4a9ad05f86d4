// The COM and OLE Automation stand-ins under their Windows names: GUIDs, HRESULTs, IUnknown, IClassFactory,
// connection-point interfaces, streams, monikers and item containers, BSTR, VARIANT, SAFEARRAY, CURRENCY, DATE,
// VARIANT_BOOL and activation; also the owning Bstr and Variant wrappers. ComPtr, _com_error, the object base and the connection-point container have
// their own headers (comptr.h, comerror.h, object.h, connpoints.h).
#pragma once

#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/connpt_interfaces.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/moniker.h"
#include "platform/com/oleauto.h"
#include "platform/com/unknown.h"
#include "platform/os/wintypes.h"
