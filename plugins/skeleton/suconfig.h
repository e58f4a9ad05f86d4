// The configuration records (SUConfig) of the Elzab, POSNET and Novitus plug-ins, stored byte for byte in
// PROG_KOM.CFG. Each plug-in uses its own: `using plugnovitus::SUConfig;`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plugelzab {

struct SUConfig {
  char port[250];
  uint8_t padding0[2];
  uint32_t speed;
  int32_t timeout;
  int32_t muxEnabled;
  int32_t muxType;
  uint32_t muxChannel;
  int32_t reserved;
  int32_t registerNumber;
  char phoneNumber[250];
  char modemPassword[50];  // scrambled
  int32_t timeout1;
  int32_t timeout2;
  int32_t repeatCount;
  int32_t modemEnabled;
  int32_t connectorGroup;  // 1 or 5
};
static_assert(sizeof(SUConfig) == 600);
static_assert(offsetof(SUConfig, speed) == 252 && offsetof(SUConfig, muxChannel) == 268);
static_assert(offsetof(SUConfig, phoneNumber) == 280 && offsetof(SUConfig, modemPassword) == 530);
static_assert(offsetof(SUConfig, timeout1) == 580 && offsetof(SUConfig, connectorGroup) == 596);

// The defaults of the fields; padding keeps what it holds. Returns 0.
int setDefaultConfig(SUConfig& config);

}  // namespace plugelzab

namespace plugposnet {

struct SUConfig {
  char port[250];
  uint8_t padding0[2];
  uint32_t speed;
  int32_t dataBits;
  char parity;  // 'N', 'O', 'E'
  uint8_t padding1[3];
  int32_t stopBits;
  int32_t muxEnabled;
  int32_t muxType;
  uint32_t muxChannel;
  int32_t connectionType;  // 1 RS-232, 3 Ethernet
  char ipAddress[16];
  int32_t transmissionLog;
};
static_assert(sizeof(SUConfig) == 304);
static_assert(offsetof(SUConfig, parity) == 260 && offsetof(SUConfig, stopBits) == 264);
static_assert(offsetof(SUConfig, connectionType) == 280 && offsetof(SUConfig, ipAddress) == 284);
static_assert(offsetof(SUConfig, transmissionLog) == 300);

inline constexpr int32_t kConnectionRs232 = 1;
inline constexpr int32_t kConnectionEthernet = 3;

int setDefaultConfig(SUConfig& config);

}  // namespace plugposnet

namespace plugnovitus {

struct SUConfig {
  char port[250];
  uint8_t padding0[2];
  uint32_t speed;
  int32_t muxEnabled;
  int32_t muxType;
  uint32_t muxChannel;
  int32_t fastSalesRead;
  int32_t binaryDump;
};
static_assert(sizeof(SUConfig) == 276);
static_assert(offsetof(SUConfig, muxEnabled) == 256 && offsetof(SUConfig, binaryDump) == 272);

int setDefaultConfig(SUConfig& config);

}  // namespace plugnovitus
