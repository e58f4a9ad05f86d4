// A driver object taken from the driver factory, on this computer or on a named one: the item is the driver's
// CLSID without braces, so every host asking the same factory for the same driver shares one object. The object
// is named by a display name and bound like any moniker:
//   clsid:0FE7AE69-956B-11D6-B97B-000102CD13C0:!<driver CLSID>                       (this computer)
//   KuzniaInstance:<computer>:clsid:0FE7AE69-956B-11D6-B97B-000102CD13C0:!<driver CLSID>   (over SSH)
#pragma once

#include <string>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"

namespace dob::host {

// The display name of the driver object the factory on computer (empty: this computer) holds for clsid.
std::u16string factoryDriverName(REFCLSID clsid, const std::string& computer);

// What a computer name may be, as the refusals say it.
inline constexpr const char* kComputerNameRule = "a host name: letters, digits, '-' and '.', not starting with '-'";
// Whether a text names a computer (a host name of letters, digits, '-' and '.').
bool isComputer(const std::string& name);

// Binds that name. A computer that is not a host name is refused before any name is composed (MK_E_SYNTAX,
// "'x:y' is not a computer name"). On a failure `error` says what is missing and, when it lies on this computer,
// the command that registers it.
HRESULT createFactoryDriver(REFCLSID clsid, const std::string& computer, IUnknown** object, std::string& error);

}  // namespace dob::host
