// The register maker's two libraries as the plug-in binds them: libposnet.so (transport) and libhlapi.so
// (register commands), loaded by their full path from the device program's folder, every function the
// plug-in calls looked up at once. A library or a function that is missing refuses the whole binding.
#pragma once

#include <filesystem>
#include <string>

#include "platform/os/dynlib.h"
#include "plugins/posnet/libhlapi.h"
#include "plugins/posnet/libposnet.h"

namespace plugposnet {

inline constexpr const char* kTransportLibrary = "libposnet.so";
inline constexpr const char* kCommandLibrary = "libhlapi.so";

#define DOB_POSNET_TRANSPORT_FUNCTIONS(X)                                                                 \
  X(POS_CreateDeviceHandle) X(POS_SetDeviceParam) X(POS_OpenDevice) X(POS_GetDeviceSerialPort)            \
  X(POS_SetDebugFileName) X(POS_SetDebugLevel) X(POS_WaitForRequestCompleted) X(POS_GetRequestStatus)     \
  X(POS_CloseDevice) X(POS_DestroyDeviceHandle)

#define DOB_POSNET_COMMAND_FUNCTIONS(X)                                                                   \
  X(POSS_VATGet) X(POSS_CashregStatusGet) X(POSS_UserLogout) X(POSS_NEO_RepComm) X(POSS_PackIns)          \
  X(POSS_PLUIns) X(POSS_BarcodeIns) X(POSS_PluPriceUpdate) X(POSS_PackPriceUpdate) X(POSS_PLUDel)         \
  X(POSS_PackDel) X(POSS_PLUDelAll) X(POSS_PackDelAll) X(POSS_CntxPLUInit) X(POSS_CntxPackInit)           \
  X(POSS_PLURead) X(POSS_PackRead) X(POSS_PLUStatRead) X(POSS_PackStatRead) X(POSS_PLUStatClearAll)       \
  X(POSS_PackStatClearAll) X(POSG_Default) X(POSG_CashRegStatusGet) X(POSG_PLURead) X(POSG_PackRead)     \
  X(POSG_PLUStatRead) X(POSG_PackStatRead)

// The functions, named as the libraries name them.
struct PosnetApi {
#define DOB_POSNET_MEMBER(name) decltype(&::name) name = nullptr;
  DOB_POSNET_TRANSPORT_FUNCTIONS(DOB_POSNET_MEMBER)
  DOB_POSNET_COMMAND_FUNCTIONS(DOB_POSNET_MEMBER)
#undef DOB_POSNET_MEMBER
};

class PosnetLibraries {
public:
  // Loads both libraries from `folder` and binds every function. False with `missing` naming the library
  // that is missing or lacks a function; nothing stays loaded then.
  bool load(const std::filesystem::path& folder, std::string& missing);
  void unload();
  bool loaded() const { return m_commands.isOpen(); }
  const PosnetApi& api() const { return m_api; }

private:
  dob::os::DynamicLibrary m_transport;
  dob::os::DynamicLibrary m_commands;
  PosnetApi m_api;
};

}  // namespace plugposnet
