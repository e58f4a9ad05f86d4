// Port names as the drivers' configurations store them ("COM1", or an absolute device path) turned into
// device paths.
#pragma once

#include "platform/os/wintypes.h"
#include "platform/serial/line.h"
#include "platform/serial/lineholder.h"
#include "platform/serial/termiosline.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace dob::serial {

// Looks up the device path configured for a canonical "COMn" name; empty when none is configured.
using PortLookup = std::function<std::optional<std::string>(const std::string& comName)>;

// The registry key (under HKEY_LOCAL_MACHINE) whose REG_SZ values "COM1", "COM2", ... name device paths.
inline constexpr const char* kPortsRegistryKey = "Software\\Dobmar\\Ports";

// The lookup through the registry key above.
PortLookup registryPortLookup();

// Makes the name "COMn" stand for the absolute device path `path` (the registry key above): ERROR_SUCCESS, or the
// registry's error.
LONG storePortPath(const std::string& comName, const std::string& path);

// The number n of a name "COMn" (any letter case, n from 1 to 256 without leading zeros); empty otherwise.
std::optional<unsigned> comPortNumber(std::string_view name);

// Turns a port name (code page 1250) into a device path: an absolute path is taken as it is; "COMn" is
// looked up, and without a configured path becomes /dev/ttyS<n-1>. A configured path must be absolute.
// Any other name gives ENOENT (no such port), as does a configured path that is not absolute.
std::error_code resolvePortName(std::string_view name, std::string& path, const PortLookup& lookup);
std::error_code resolvePortName(std::string_view name, std::string& path);

// Why an open of the port `name` failed, for a message (code page 1250): the error's name ("EAGAIN", "EIO") and,
// for a refusal (OpenFailure::accessDenied), the process found holding the line (lineholder.h): "EAGAIN, port
// zajmuje devbase.exe, proces 1234". Nothing is said of a holder that cannot be found. Empty without an error. A
// program name is shown with every byte that is not printable ASCII as "\xNN" (a name may hold a line end).
std::string openFailureReason(std::string_view name, std::error_code error);

// Why the port `name` cannot be had, as far as it can be seen without opening it, for a maker's library that opens
// the port itself and tells only that it could not (code page 1250): the error of a name that is no port or of a
// device that is missing, no terminal or not open to this user for reading and writing ("ENOENT", "ENOTTY",
// "EACCES"), else the process found holding the port, in the words of openFailureReason ("port zajmuje picocom,
// proces 4321"). Empty where nothing is seen against the port: it may be free, the fault the device's.
std::string portUnavailableReason(std::string_view name);
// The same for a message that does not name the port, to follow it: " (COM1: port zajmuje picocom, proces 4321)";
// empty where nothing is seen against the port.
std::string portUnavailableNote(std::string_view name);

// The process found holding the port `name` (resolvePortName, then findLineHolder of lineholder.h); empty when the
// name is no port or nobody is found holding it. For a stand-in of a maker's library, which refuses such a port.
std::optional<LineHolder> findPortHolder(std::string_view name);

// resolvePortName, then TermiosLine::open.
std::unique_ptr<TermiosLine> openPort(std::string_view name, const LineSettings& settings, std::error_code& error,
                                      OpenOptions options = {});

}  // namespace dob::serial
