// The configuration record of the Elemis Giga plug-in (SUConfig, stored byte for byte in PROG_KOM.CFG) and
// its defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plugelemis {

struct SUConfig {
  char port[250];
  uint8_t padding0[2];
  uint32_t speed;
  int32_t dataBits;       // 7 or 8
  char parity;            // 'N', 'O' or 'E'
  uint8_t padding1[3];
  int32_t stopBits;       // 1 or 2
  int32_t muxEnabled;
  int32_t muxType;        // 1, 2 or 4
  uint32_t muxChannel;
  int32_t systemNumber;   // print the document number as the system number
  int32_t binaryDump;
  char password[4];       // the cashier's password, at most 3 characters
  char cashierId;         // one character
  char footer[48];        // at most 47 characters (the dialog takes 32)
  uint8_t padding2[3];
  int32_t packagingClearing;  // kClearAlways, kClearOnConflict or kClearNever
  int32_t certification2007;  // a printer of the 2007 certification
};
static_assert(sizeof(SUConfig) == 352);
static_assert(offsetof(SUConfig, dataBits) == 256 && offsetof(SUConfig, parity) == 260);
static_assert(offsetof(SUConfig, stopBits) == 264 && offsetof(SUConfig, muxChannel) == 276);
static_assert(offsetof(SUConfig, systemNumber) == 280 && offsetof(SUConfig, password) == 288);
static_assert(offsetof(SUConfig, cashierId) == 292 && offsetof(SUConfig, footer) == 293);
static_assert(offsetof(SUConfig, packagingClearing) == 344 && offsetof(SUConfig, certification2007) == 348);

// Packaging-memory clearing modes (the index of the dialog's radio buttons).
inline constexpr int32_t kClearAlways = 0;
inline constexpr int32_t kClearOnConflict = 1;
inline constexpr int32_t kClearNever = 2;

inline constexpr std::size_t kPasswordLength = 3;
inline constexpr std::size_t kFooterLength = 32;        // what the dialog takes and the printer prints
inline constexpr std::size_t kStoredFooterLength = 47;  // what the record holds

// The default cashier password: the setting "ElemisCashierPassword" (REG_SZ, its first three characters) of
// HKEY_LOCAL_MACHINE\Software\Dobmar\Uni, else kBuiltInPassword.
inline constexpr const char* kPasswordRegistryKey = "Software\\Dobmar\\Uni";
inline constexpr const char* kPasswordValueName = "ElemisCashierPassword";
inline constexpr const char* kBuiltInPassword = "000";
std::string defaultCashierPassword();

// The defaults of the fields; padding keeps what it holds. Returns 0.
int setDefaultConfig(SUConfig& config);

}  // namespace plugelemis
