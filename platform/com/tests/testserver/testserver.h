// The interface and class ids of the in-process test server library (libdob_com_testserver.so).
#pragma once

#include "platform/com/com.h"

struct ITestCounter : IUnknown {
  virtual HRESULT Add(std::int32_t amount) = 0;
  virtual HRESULT get_Total(std::int32_t* total) = 0;
  // Number of live objects of the server (each one holds a module lock).
  virtual HRESULT get_ServerLocks(std::int32_t* locks) = 0;

 protected:
  ~ITestCounter() = default;
};
DOB_DECLARE_IID(ITestCounter, "5E1D0C01-7A2B-4C3D-9E4F-000000000001");

inline constexpr CLSID CLSID_TestCounter = dob::com::guid("5E1D0C01-7A2B-4C3D-9E4F-0000000000C1");
// A class the server exports but its registration script leaves out.
inline constexpr CLSID CLSID_TestUnregistered = dob::com::guid("5E1D0C01-7A2B-4C3D-9E4F-0000000000C2");
