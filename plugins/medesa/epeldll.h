// The Medesa scale component EpelDLL as the Medesa plug-in calls it: its class, its interface and the PLU record
// it takes: the contract the component meets. The component stands outside the drivers; its stand-in,
// libEpelDLL.so over a simulated scale, is simulators/medesa.
//
// Every method returns an HRESULT; the component's own answer comes back through the last parameter: 0 for
// success, otherwise one of its error codes (1 "already configured", 4 "serial parameters wrong", 7 "the port
// opens but the scale does not answer", 1002 "data out of range", 1004 "not configured", ...).
#pragma once

#include <cstdint>

#include "platform/com/com.h"

// One goods record for the scale: thirteen fields, all 32-bit numbers but the name, which is a text (BSTR) the
// caller keeps (the component copies what it needs and frees nothing).
struct EpelPluRecord {
  int32_t plu;       // the PLU code
  int32_t pluAgain;  // the PLU code again (the scale's article number)
  int32_t reserved2;
  int32_t reserved3;
  int32_t price;  // hundredths
  int32_t reserved5;
  int32_t weighed;  // 1: sold by weight
  int32_t reserved7;
  int32_t reserved8;
  BSTR name;  // the scale's characters, one byte per UTF-16 unit through code page 1250; null: no name
  int32_t reserved10;
  int32_t reserved11;
  int32_t reserved12;
};

struct IEpelScale : IUnknown {
  // First step of opening.
  virtual HRESULT Prepare() = 0;
  // Second step of opening; the plug-in passes 10.
  virtual HRESULT Setup(int32_t mode, int32_t* result) = 0;
  // Opens the connection to the scale: machine type 8; serial 1 with the text "PSS" (port digit, two-digit
  // scale number), serial 0 with an IP address.
  virtual HRESULT Connect(int32_t machine, int32_t serial, BSTR connection, int32_t* result) = 0;
  // Hands one goods record to the scale.
  virtual HRESULT SendPlu(EpelPluRecord* record, int32_t* result) = 0;
  // Closes the connection.
  virtual HRESULT Close(int32_t* result) = 0;

 protected:
  ~IEpelScale() = default;
};
DOB_DECLARE_IID(IEpelScale, "5ADFF6FA-8151-4C6A-91F9-089EA2BA9171");

inline constexpr CLSID CLSID_EpelDLL = dob::com::guid("75DFD97C-51AD-491B-9DFB-DC89C91C0D53");

// The machine type the plug-in connects with, and the mode of its second opening step.
inline constexpr int32_t kEpelMachineType = 8;
inline constexpr int32_t kEpelSetupMode = 10;
