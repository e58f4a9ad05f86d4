// Running a plug-in's operation on its open device, and the exports of a register plug-in's operations.
#pragma once

#include "devbase/devbase.h"

namespace dob::plugin {

// operation(target) on the open device; without one (the load or the opening failed) the error stands.
template <typename Target, typename Operation>
int runOn(Target* target, Operation&& operation) {
  return target != nullptr ? operation(*target) : GetErrorNum();
}

// The operation `method` of the operations `makeOperations(target)` builds on the open device.
template <typename Target, typename MakeOperations, typename Operations>
int runOperation(Target* target, MakeOperations&& makeOperations, int (Operations::*method)()) {
  return runOn(target, [&](Target& open) {
    Operations operations = makeOperations(open);
    return (operations.*method)();
  });
}

}  // namespace dob::plugin

// One export running a method of OPERATIONS: TARGET is the open device (a pointer, null when it is not open),
// MAKE builds the operations on it.
#define DOB_PLUGIN_OPERATION(EXPORT, TARGET, MAKE, OPERATIONS, METHOD) \
  DOB_PLUGIN_EXPORT int EXPORT() { return dob::plugin::runOperation((TARGET), (MAKE), &OPERATIONS::METHOD); }

// The goods and sales operations of a register plug-in, each running the method of its name.
#define DOB_PLUGIN_REGISTER_OPERATIONS(TARGET, MAKE, OPERATIONS)                                           \
  DOB_PLUGIN_OPERATION(opSprawdzeniePolaczenia, TARGET, MAKE, OPERATIONS, sprawdzeniePolaczenia)           \
  DOB_PLUGIN_OPERATION(opPrzesylanieTowarow, TARGET, MAKE, OPERATIONS, przesylanieTowarow)                 \
  DOB_PLUGIN_OPERATION(opZmianaCenTowarow, TARGET, MAKE, OPERATIONS, zmianaCenTowarow)                     \
  DOB_PLUGIN_OPERATION(opUsuwanieTowarow, TARGET, MAKE, OPERATIONS, usuwanieTowarow)                       \
  DOB_PLUGIN_OPERATION(opUsuwanieWszystkichTowarow, TARGET, MAKE, OPERATIONS, usuwanieWszystkichTowarow)   \
  DOB_PLUGIN_OPERATION(opImportTowarow, TARGET, MAKE, OPERATIONS, importTowarow)                           \
  DOB_PLUGIN_OPERATION(opOdbiorSprzedazy, TARGET, MAKE, OPERATIONS, odbiorSprzedazy)                       \
  DOB_PLUGIN_OPERATION(opUsuwanieSprzedazy, TARGET, MAKE, OPERATIONS, usuwanieSprzedazy)
