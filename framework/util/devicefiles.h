// What the drivers tell the user about the lock of their device and about the files of its data folder, in the
// user's terms: who holds the device and what to do, why a file could not be written or deleted.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/os/devicelock.h"

// Status codes of the two refusals (error kind), sent with their texts.
inline constexpr uint32_t kKodUrzadzenieZajete = 0x80000048;
inline constexpr uint32_t kKodBlokadaUrzadzenia = 0x80000049;

// The refusal of an operation because another one holds the device (code page 1250).
std::string deviceBusyText(const dob::os::LockHolder& holder);
// The reason of a failed file operation in the user's terms ("brak miejsca na dysku", "folder jest tylko do
// odczytu", ...), else the system's text.
std::string fileErrorReason(const std::error_code& error);

// Takes the lock of a universal driver's data folder (code page 1250, ending with '/'). When it is not held the
// last error (lasterror.h) says why: kKodUrzadzenieZajete with deviceBusyText, or kKodBlokadaUrzadzenia with the
// folder and the reason.
dob::os::DeviceLock lockDataFolder(const std::string& folder);

// The lock of the serial port that a driver speaking to its device itself opens for one job: `medium` is a port
// name (COMn) or a device path. Another process holding it: not held, `refusal` is deviceBusyText. A port that
// cannot be named or a lock that cannot be made: not held, `refusal` empty - opening the port then tells what
// is wrong.
dob::os::DeviceLock lockPort(const std::string& medium, std::string& refusal);
