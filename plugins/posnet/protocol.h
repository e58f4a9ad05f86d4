// The POSNET plug-in's road to the register: the maker's libraries (library.h) over RS-232, a port
// multiplexer or Ethernet. Opening and closing the device, issuing commands and waiting for their requests,
// and reporting the statuses the register and the libraries give (errortexts.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/posnet/library.h"
#include "plugins/skeleton/suconfig.h"

namespace plugposnet {

// How long a request is waited for.
inline constexpr uint32_t kRequestWaitMs = 5000;

// The device's texts (code page 1250).
extern const char* const kWrongConnectionType;
extern const char* const kNoSerialConnection;    // "%s": the port
extern const char* const kNoEthernetConnection;  // "%s": the address
extern const char* const kDiagnosticLogWarning;

// The RS-232 parameter for the library: "port,speed,data bits,parity letter,stop bits,H".
std::string comSettings(const SUConfig& config);

class PosnetLink {
public:
  PosnetLink(const PosnetApi& api, const SUConfig& config) : m_api(api), m_config(config) {}
  ~PosnetLink() { close(); }
  PosnetLink(const PosnetLink&) = delete;
  PosnetLink& operator=(const PosnetLink&) = delete;

  // Opens the device as the configuration says: 0, or nonzero with the error set (nothing stays open).
  int open();
  // Closes the device and destroys its handle (either may be missing).
  void close();
  bool isOpen() const { return m_device != nullptr; }

  const PosnetApi& api() const { return m_api; }
  const SUConfig& config() const { return m_config; }

  // Issues a command, POSS_x(device, &request, arguments...); its request (null when none was made).
  template <typename Command, typename... Arguments>
  POSNET_REQUEST issue(Command command, Arguments... arguments) {
    POSNET_REQUEST request = nullptr;
    command(m_device, &request, arguments...);
    return request;
  }
  // Waits for a request and takes its status; ends it when `end` is set (a request whose results are read
  // is ended by reading them); a status other than 0 is reported (without goods) when `report` is set.
  uint32_t wait(POSNET_REQUEST request, bool end, bool report);
  // A command whose results are not read: issued, waited for and ended; reported or not.
  enum class Reporting { silent, report };
  template <typename Command, typename... Arguments>
  uint32_t run(Reporting reporting, Command command, Arguments... arguments) {
    return wait(issue(command, arguments...), true, reporting == Reporting::report);
  }

  // Writes a status to the report as an error (type "E", setting the status) with the goods id when given;
  // devbase's error number becomes the status.
  void reportError(uint32_t status, std::optional<uint32_t> goodsId = std::nullopt);
  // The last status reported and its text.
  uint32_t lastStatus() const { return m_lastStatus; }
  const std::string& lastErrorText() const { return m_lastErrorText; }

private:
  int selectMpx4sChannel();
  int selectChannelOnDevicePort();
  void startDiagnosticLog();

  const PosnetApi& m_api;
  const SUConfig& m_config;
  POSNET_HANDLE m_handle = nullptr;
  POSNET_DEVICE m_device = nullptr;
  uint32_t m_lastStatus = 0;
  std::string m_lastErrorText;
};

}  // namespace plugposnet
