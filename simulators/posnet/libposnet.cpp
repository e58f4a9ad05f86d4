// The stand-in transport library of the POSNET registers (libposnet.h) over the simulated register of
// session.h.
#include "plugins/posnet/libposnet.h"

#include <exception>
#include <new>

#include "simulators/posnet/session.h"

// Exposes the C entry points of the POSNET transport library over the simulated register. Each
// call answers a null handle, device or request with a fixed failure, and otherwise passes the
// call to the session its handle owns. A device opened from a handle points back to that same
// session for closing.
#define DOB_POSNET_EXPORT __attribute__((visibility("default")))

extern "C" {

// Only the RS-232 and Ethernet kinds are accepted. Any other kind, or a std::exception thrown
// while building the handle (allocation failure included), gives a null handle, so the exception
// never crosses the C boundary.
DOB_POSNET_EXPORT POSNET_HANDLE POS_CreateDeviceHandle(uint32_t kind) {
  if (kind != POSNET_INTERFACE_RS232 && kind != POSNET_INTERFACE_ETHERNET) return nullptr;
  try {
    return new posnet_handle(kind);
  } catch (const std::exception&) {
    return nullptr;
  }
}

DOB_POSNET_EXPORT POSNET_STATUS POS_SetDeviceParam(POSNET_HANDLE handle, uint32_t parameter, const char* value) {
  return handle == nullptr ? POSNET_STATUS_NO_DEVICE : handle->session.setParameter(parameter, value);
}

DOB_POSNET_EXPORT POSNET_DEVICE POS_OpenDevice(POSNET_HANDLE handle) {
  return handle == nullptr ? nullptr : handle->session.open();
}

DOB_POSNET_EXPORT int POS_GetDeviceSerialPort(POSNET_HANDLE handle) {
  return handle == nullptr ? -1 : handle->session.serialPort();
}

DOB_POSNET_EXPORT POSNET_STATUS POS_SetDebugFileName(POSNET_HANDLE handle, const char* fileName) {
  return handle == nullptr ? POSNET_STATUS_NO_DEVICE : handle->session.setDebugFileName(fileName);
}

DOB_POSNET_EXPORT POSNET_STATUS POS_SetDebugLevel(POSNET_HANDLE handle, int32_t level) {
  return handle == nullptr ? POSNET_STATUS_NO_DEVICE : handle->session.setDebugLevel(level);
}

// The timeout is ignored and the stored status comes back at once, the same answer
// POS_GetRequestStatus gives.
DOB_POSNET_EXPORT POSNET_STATUS POS_WaitForRequestCompleted(POSNET_REQUEST request, uint32_t /*milliseconds*/) {
  return request == nullptr ? POSNET_STATUS_NO_REQUEST : request->status;
}

DOB_POSNET_EXPORT POSNET_STATUS POS_GetRequestStatus(POSNET_REQUEST request) {
  return request == nullptr ? POSNET_STATUS_NO_REQUEST : request->status;
}

DOB_POSNET_EXPORT POSNET_STATUS POS_CloseDevice(POSNET_DEVICE device) {
  return device == nullptr ? POSNET_STATUS_NO_DEVICE : device->session->close();
}

DOB_POSNET_EXPORT POSNET_STATUS POS_DestroyDeviceHandle(POSNET_HANDLE handle) {
  if (handle == nullptr) return POSNET_STATUS_NO_DEVICE;
  delete handle;
  return POSNET_STATUS_OK;
}

}  // extern "C"
