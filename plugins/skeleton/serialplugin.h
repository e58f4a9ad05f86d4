// A plug-in over a serial port: it owns the port and the link on it, opens them at attach from the record's port
// settings (port, speed, multiplexer, binary dump) with the framing and time-outs the plug-in gives, and closes
// them at detach. The record type names its fields port, speed, muxEnabled, muxType, muxChannel and binaryDump;
// its namespace holds setDefaultConfig.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "platform/serial/line.h"
#include "plugins/skeleton/operation.h"
#include "plugins/skeleton/skeleton.h"

namespace dob::plugin {

// The byte framing and the time-outs of a port.
struct SerialFraming {
  uint8_t dataBits = 8;
  dob::serial::Parity parity = dob::serial::Parity::none;
  dob::serial::StopBits stopBits = dob::serial::StopBits::one;
  uint32_t readTimeoutMs = 0;
  uint32_t writeTimeoutMs = 0;
};

// The framing of a record's serial fields: 7 data bits or else 8; 'N' no parity, 'E' even, else odd; 2 stop bits
// or else one.
SerialFraming recordFraming(int32_t dataBits, char parity, int32_t stopBits, uint32_t readTimeoutMs,
                            uint32_t writeTimeoutMs);
// Sets the port's framing and time-outs.
void applyFraming(CRS232& port, const SerialFraming& framing);

// The port part of a record.
template <typename Record>
SerialPortConfig portSettings(const Record& record) {
  return serialPortConfig(record.port, record.speed, record.muxEnabled, record.muxType, record.muxChannel,
                          record.binaryDump != 0);
}

template <typename Record, typename Link>
class SerialPlugin : public PluginSkeleton {
public:
  explicit SerialPlugin(Record& record)
      : PluginSkeleton(recordBytes(record), [&record] { return setDefaultConfig(record); }), m_record(record) {}

  // The link on the open port; null when the load failed.
  Link* link() { return m_link.get(); }

  // The port closed and opened again with the same settings: a new link for the register.
  int reopen() { return m_port ? reopenConfiguredPort(*m_port, portSettings(m_record)) : GetErrorNum(); }

protected:
  virtual SerialFraming framing() const = 0;
  // The link on the opened port, new for every load. A link that needs more than the port is made by the plug-in's
  // own makeLink.
  virtual std::unique_ptr<Link> makeLink(CRS232& port) {
    if constexpr (std::is_constructible_v<Link, CRS232&>) {
      return std::make_unique<Link>(port);
    } else {
      (void)port;
      return nullptr;
    }
  }

  int openDevice() override {
    m_port = std::make_unique<CRS232>();
    applyFraming(*m_port, framing());
    if (const int error = openConfiguredPort(*m_port, portSettings(m_record))) return error;
    m_link = makeLink(*m_port);
    return 0;
  }

  void closeDevice() override {
    m_link.reset();
    if (m_port && m_port->IsOpen()) m_port->Close();
    m_port.reset();
  }

  Record& m_record;

private:
  std::unique_ptr<CRS232> m_port;
  std::unique_ptr<Link> m_link;
};

}  // namespace dob::plugin
