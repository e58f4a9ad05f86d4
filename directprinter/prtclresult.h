// Result codes of the direct printer's serial protocol objects (port, ring buffers, transaction parts and the
// transaction layer). 0 is success; a code with the high bit set is a failure. The port and the parts share the
// codes 0x80000000 to 0x80000005.
#pragma once

#include <cstdint>

constexpr int32_t prtclCode(uint32_t code) { return static_cast<int32_t>(code); }

inline constexpr int32_t kPrtclOk = 0;
inline constexpr int32_t kPrtclFailed = prtclCode(0x80000000u);       // a one-byte part failed
inline constexpr int32_t kPrtclOpenFailed = prtclCode(0x80000001u);   // port: not opened; part: no frame start
inline constexpr int32_t kPrtclReadFailed = prtclCode(0x80000002u);   // port: read failure; part: byte refused
inline constexpr int32_t kPrtclWriteFailed = prtclCode(0x80000003u);  // port: write failure
inline constexpr int32_t kPrtclReadTimeout = prtclCode(0x80000004u);  // port: read time-out
inline constexpr int32_t kPrtclWriteTimeout = prtclCode(0x80000005u); // port: write time-out

constexpr bool prtclFailed(int32_t code) { return code < 0; }

// What every protocol object has first: a result code and its two accessors.
class CPrtclResult {
 public:
  virtual ~CPrtclResult() = default;
  // Stores the code and returns it.
  virtual int32_t setResult(int32_t code) { return m_result = code; }
  virtual int32_t getResult() const { return m_result; }
  bool failed() const { return prtclFailed(getResult()); }

 protected:
  int32_t m_result = kPrtclOk;
};
