// Registry keys as text in the .reg format (the dobreg tool): export, import and delete.
//
// Texts outside (key paths given by the user, the .reg text) are UTF-8; the registry holds code page 1250.
// Format: a header line "Windows Registry Editor Version 5.00" (or "REGEDIT4"); "[HKEY_LOCAL_MACHINE\...]" opens
// (creates) a key and "[-HKEY_...\...]" deletes a key with its subkeys; under a key, "name"="text" sets a
// REG_SZ, @= the default value, "name"=dword:0000000a a REG_DWORD, "name"=hex:01,02 a REG_BINARY,
// "name"=hex(N):.. any other type N, "name"=- deletes the value; lines starting with ';' are comments and a
// line ending in '\' continues on the next.
#pragma once

#include "platform/os/registry.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace dob::os {

struct RootedKeyPath {
    HKEY root;
    std::string rootName;  // the full name: HKEY_LOCAL_MACHINE, ...
    std::string subKey;    // code page 1250, '\' separated, without leading or trailing '\'
};

// Splits "HKEY_LOCAL_MACHINE\Software\X" (or HKLM, HKCU, HKCR, HKU; root names ignore case) given in UTF-8.
// Nothing when the root is unknown or the path is not valid UTF-8 in code page 1250.
std::optional<RootedKeyPath> parseRootedKeyPath(std::string_view utf8Path);

// Writes the key and everything below it; an empty path writes every root. False with `error` set.
bool exportRegistry(std::string_view utf8KeyPath, std::ostream& out, std::string& error);

// Reads a whole .reg text and applies it only when all of it parsed. False with `error` set (with the line
// number for a syntax error).
bool importRegistry(std::istream& in, std::string& error);

// Deletes a key with all its subkeys; a root key itself is refused.
bool deleteRegistryKey(std::string_view utf8KeyPath, std::string& error);

}  // namespace dob::os
