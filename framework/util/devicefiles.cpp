/*
 * Turns device-lock and file failures into code page 1250 texts for the user, and takes the two
 * kinds of device lock. lockDataFolder reports a refusal through the process-wide last error,
 * while lockPort hands its refusal back to the caller. Both build the busy text with
 * deviceBusyText from the holder that the lock call filled in.
 */
#include "framework/util/devicefiles.h"

#include <cerrno>

#include "framework/util/lasterror.h"
#include "framework/util/textpath.h"
#include "platform/serial/portname.h"
#include "platform/text/format.h"

namespace {

constexpr const char* kZajete =
    "Urz\xB9" "dzenie jest zaj\xEAte: trwa na nim inna operacja (proces %ld, %s). Ta operacja nie zosta\xB3" "a "
    "rozpocz\xEAta - powt\xF3rz j\xB9 po zako\xF1" "czeniu tamtej.";
constexpr const char* kZajetePrzezProgram =
    "Urz\xB9" "dzenie jest zaj\xEAte: program urz\xB9" "dzenia przerwanej operacji (rozpocz\xEAtej przez proces "
    "%ld, %s, kt\xF3ry ju\xBF nie dzia\xB3" "a) jeszcze pracuje. Ta operacja nie zosta\xB3" "a rozpocz\xEAta - "
    "powt\xF3rz j\xB9, gdy program sko\xF1" "czy; wyniki przerwanej operacji zostan\xB9 wtedy odczytane.";
constexpr const char* kZajeteBezNazwy =
    "Urz\xB9" "dzenie jest zaj\xEAte: trwa na nim inna operacja. Ta operacja nie zosta\xB3" "a rozpocz\xEAta - "
    "powt\xF3rz j\xB9 po zako\xF1" "czeniu tamtej.";
constexpr const char* kBlokada =
    "Nie mo\xBFna zarezerwowa\xE6 urz\xB9" "dzenia w katalogu danych \"%s\": %s. Operacja nie zosta\xB3" "a "
    "rozpocz\xEAta.";

}  // namespace

// A pid of zero or below means the holder is unknown, so the text without process details is used.
// Otherwise the format depends on whether the holder still runs: pid 1234 with running true fills
// kZajete with 1234 and the program name.
std::string deviceBusyText(const dob::os::LockHolder& holder) {
  if (holder.pid <= 0) return kZajeteBezNazwy;
  const char* format = holder.running ? kZajete : kZajetePrzezProgram;
  return dob::text::format(format, holder.pid, holder.program.c_str());
}

std::string fileErrorReason(const std::error_code& error) {
  // Only errno-style categories are mapped here. Any other category, or an unlisted value, falls
  // through to the library's own message.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    switch (error.value()) {
      case ENOSPC: return "brak miejsca na dysku";
      case EDQUOT: return "przekroczony przydzia\xB3 miejsca na dysku";
      case EROFS: return "folder jest tylko do odczytu";
      case EACCES:
      case EPERM: return "brak uprawnie\xF1 do zapisu w folderze";
      case ENOENT: return "folder nie istnieje";
      case EIO: return "b\xB3\xB9" "d wej\x9C" "cia/wyj\x9C" "cia dysku";
      default: break;
    }
  }
  return error.message();
}

dob::os::DeviceLock lockDataFolder(const std::string& folder) {
  std::error_code error;
  dob::os::LockHolder holder;
  dob::os::DeviceLock lock =
      dob::os::DeviceLock::take(dob::util::toFileSystemPath(folder + dob::os::kDeviceLockFile), error, &holder);
  // A held lock returns at once and leaves the last error untouched.
  if (lock.held()) return lock;
  // Two codes keep a device held by another operation apart from a lock file that could not be
  // made at all.
  if (dob::os::isDeviceBusy(error)) {
    setLastError(deviceBusyText(holder), kKodUrzadzenieZajete);
  } else {
    setLastError(dob::text::format(kBlokada, folder.c_str(), fileErrorReason(error).c_str()), kKodBlokadaUrzadzenia);
  }
  return lock;
}

dob::os::DeviceLock lockPort(const std::string& medium, std::string& refusal) {
  refusal.clear();
  std::string path;
  // A true result from the port-name resolution ends here with a default lock and an empty
  // refusal.
  if (dob::serial::resolvePortName(medium, path)) return {};
  std::error_code error;
  dob::os::LockHolder holder;
  dob::os::DeviceLock lock = dob::os::DeviceLock::takePort(path, error, &holder);
  // Only the busy case fills the refusal. Other lock failures return the unheld lock with the
  // refusal still empty.
  if (dob::os::isDeviceBusy(error)) refusal = deviceBusyText(holder);
  return lock;
}
