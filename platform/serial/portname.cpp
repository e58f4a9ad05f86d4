/*
 * Resolves configured port names to device paths through a replaceable lookup, by default a
 * registry key, and builds readable reasons why a port cannot be had by checking the device node
 * and searching the kernel lock table for a holder. resolvePortName is the first step of
 * openFailureReason, portUnavailableReason, findPortHolder and openPort, and each gives up or
 * reports its error when it fails.
 */
#include "platform/serial/portname.h"

#include "platform/os/registry.h"
#include "platform/serial/lineholder.h"
#include "platform/text/codepage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dob::serial {

namespace {

constexpr unsigned kHighestComNumber = 256;
constexpr DWORD kLongestConfiguredPath = 4096;

std::error_code noSuchPort() { return {ENOENT, std::system_category()}; }

bool isAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The configured path; empty when none is configured; an empty text when the value cannot be used
// (wrong type, too long, unreadable), which no path matches.
std::optional<std::string> readPortValue(const std::string& comName) {
  HKEY key = nullptr;
  // A missing key means nothing is configured, so the /dev/ttyS fallback applies; any other open
  // failure gives an empty text, which resolvePortName then rejects as not absolute.
  LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPortsRegistryKey, 0, KEY_QUERY_VALUE, &key);
  if (opened == ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  if (opened != ERROR_SUCCESS) {
    return std::string();
  }
  // The size passed in is the buffer's length, so a longer value fails and becomes an empty text.
  std::string value(kLongestConfiguredPath, '\0');
  DWORD type = REG_NONE;
  DWORD size = kLongestConfiguredPath;
  LONG status = RegQueryValueExA(key, comName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                                 &size);
  RegCloseKey(key);
  if (status == ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  if (status != ERROR_SUCCESS || type != REG_SZ) {
    return std::string();
  }
  // size is the byte count written, which may include the terminator; cutting at the first NUL
  // drops it.
  value.resize(size);
  if (auto end = value.find('\0'); end != std::string::npos) {
    value.resize(end);
  }
  return value;
}

}  // namespace

PortLookup registryPortLookup() { return readPortValue; }

LONG storePortPath(const std::string& comName, const std::string& path) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPortsRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExA(key, comName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                          static_cast<DWORD>(path.size() + 1));
  RegCloseKey(key);
  return status;
}

std::optional<unsigned> comPortNumber(std::string_view name) {
  // "COM" plus one to three digits gives four to six characters.
  if (name.size() < 4 || name.size() > 6) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    // OR-ing 0x20 folds ASCII upper case to lower, so "Com" and "cOM" match too.
    if ((name[i] | 0x20) != "com"[i]) {
      return std::nullopt;
    }
  }
  std::string_view digits = name.substr(3);
  // A leading zero is refused, so "COM0" and "COM01" give nothing.
  if (digits.front() == '0') {
    return std::nullopt;
  }
  unsigned number = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9') {
      return std::nullopt;
    }
    number = number * 10 + static_cast<unsigned>(digit - '0');
  }
  if (number > kHighestComNumber) {
    return std::nullopt;
  }
  return number;
}

std::error_code resolvePortName(std::string_view name, std::string& path, const PortLookup& lookup) {
  // An embedded NUL would cut the path short at the C level, so it counts as no port.
  if (name.find('\0') != std::string_view::npos) {
    return noSuchPort();
  }
  if (isAbsolute(name)) {
    path = text::cp1250ToUtf8(name);
    return {};
  }
  auto number = comPortNumber(name);
  if (!number) {
    return noSuchPort();
  }
  // Without a lookup function the default path is used. Example: "com3" with nothing configured
  // becomes /dev/ttyS2.
  auto configured = lookup ? lookup("COM" + std::to_string(*number)) : std::nullopt;
  if (!configured) {
    path = "/dev/ttyS" + std::to_string(*number - 1);
    return {};
  }
  if (!isAbsolute(*configured)) {
    return noSuchPort();
  }
  path = text::cp1250ToUtf8(*configured);
  return {};
}

std::error_code resolvePortName(std::string_view name, std::string& path) {
  return resolvePortName(name, path, registryPortLookup());
}

namespace {

// The error's symbolic name where the C library knows one, else its number or its message.
std::string errorName(std::error_code error) {
  // Only errno numbers have symbolic names; other categories fall back to their message.
  if (error.category() != std::system_category() && error.category() != std::generic_category()) {
    return error.message();
  }
  const char* name = ::strerrorname_np(error.value());
  return name != nullptr ? std::string(name) : "errno " + std::to_string(error.value());
}

// "port zajmuje picocom, proces 4321" for the process found holding the terminal at `path`; empty when none is found.
std::string holderText(const std::string& path) {
  const std::optional<LineHolder> holder = findLineHolder(path);
  if (!holder) {
    return {};
  }
  std::string text = "port zajmuje ";
  if (!holder->program.empty()) {
    text += shownProgramName(holder->program) + ", ";
  }
  return text + "proces " + std::to_string(holder->pid);
}

// What keeps the device at `path` from being opened that can be seen without opening it: missing, no terminal, not
// open to this user for reading and writing.
std::error_code deviceUnfit(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) {
    return {errno, std::system_category()};
  }
  if (!S_ISCHR(info.st_mode)) {
    return {ENOTTY, std::system_category()};
  }
  if (::access(path.c_str(), R_OK | W_OK) != 0) {
    return {errno, std::system_category()};
  }
  return {};
}

}  // namespace

std::string openFailureReason(std::string_view name, std::error_code error) {
  if (!error) {
    return {};
  }
  std::string reason = errorName(error);
  std::string path;
  // The holder is searched only for a refusal classed as accessDenied on a name that resolves;
  // otherwise the bare name is returned, e.g. "ENOENT".
  if (classifyOpenError(error) != OpenFailure::accessDenied || resolvePortName(name, path)) {
    return reason;
  }
  if (const std::string holder = holderText(path); !holder.empty()) {
    reason += ", " + holder;
  }
  return reason;
}

std::string portUnavailableReason(std::string_view name) {
  std::string path;
  if (const std::error_code error = resolvePortName(name, path)) {
    return errorName(error);
  }
  // The device checks come before the holder search, so a missing or inaccessible device is
  // reported in place of a holder.
  if (const std::error_code error = deviceUnfit(path)) {
    return errorName(error);
  }
  return holderText(path);
}

std::string portUnavailableNote(std::string_view name) {
  const std::string reason = portUnavailableReason(name);
  // Example: name COM1 and reason "EACCES" give " (COM1: EACCES)".
  return reason.empty() ? std::string() : " (" + std::string(name) + ": " + reason + ")";
}

std::optional<LineHolder> findPortHolder(std::string_view name) {
  std::string path;
  return resolvePortName(name, path) ? std::nullopt : findLineHolder(path);
}

std::unique_ptr<TermiosLine> openPort(std::string_view name, const LineSettings& settings, std::error_code& error,
                                      OpenOptions options) {
  std::string path;
  error = resolvePortName(name, path);
  if (error) {
    return nullptr;
  }
  // error keeps the outcome of TermiosLine::open, which may retry within options.patience.
  return TermiosLine::open(path, settings, error, options);
}

}  // namespace dob::serial
