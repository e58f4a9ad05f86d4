// What the simulated printer's tests send it: a command framed with its check code, and the control bytes.
#pragma once

#include <cstdio>
#include <string>

#include "simulators/thermal/frames.h"

namespace dob::sim::thermal {

inline std::string checked(const std::string& body) {
  char check[3];
  std::snprintf(check, sizeof check, "%02X", checkCode(body));
  return "\x1bP" + body + check + "\x1b\\";
}
inline const std::string kEnquiry(1, '\x05');
inline const std::string kDleByte(1, '\x10');

}  // namespace dob::sim::thermal
