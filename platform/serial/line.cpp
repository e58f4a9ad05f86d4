/*
 * Maps an open's error code to the failure classes the drivers report, and builds a timed break
 * from the line's own setBreak and sleep, so a line that replaces sleep also times the break.
 */
#include "platform/serial/line.h"

#include <cerrno>

namespace dob::serial {

OpenFailure classifyOpenError(std::error_code error) {
  if (!error) {
    return OpenFailure::none;
  }
  // Only errno numbers can be classed; a code of another category, whose numbers mean something
  // else, counts as other.
  if (error.category() != std::system_category() && error.category() != std::generic_category()) {
    return OpenFailure::other;
  }
  switch (error.value()) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case ENOTTY:
    case EMFILE:
    case ENFILE:
      return OpenFailure::notFound;
    case EBUSY:
    case EACCES:
    case EPERM:
    case EWOULDBLOCK:
      return OpenFailure::accessDenied;
    default:
      return OpenFailure::other;
  }
}

std::error_code ISerialLine::sendBreak(milliseconds length, milliseconds pauseAfter) {
  if (auto error = setBreak(true)) {
    return error;
  }
  sleep(length);
  // The break is released even so, and a failed release is returned only after the pause.
  auto error = setBreak(false);
  if (pauseAfter.count() > 0) {
    sleep(pauseAfter);
  }
  return error;
}

}  // namespace dob::serial
