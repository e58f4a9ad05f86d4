// The text of a failure on a maker's library.
#pragma once

#include <string>

#include "devbase/devbase.h"

namespace dob::plugin {

// The library's own text of its status when the error that stands is that status (devbase's error state holds
// only the number), else devbase's message of the error.
inline std::string libraryFailureText(bool statusStands, const std::string& statusText) {
  return statusStands ? statusText : std::string(GetErrorMsg());
}

}  // namespace dob::plugin
