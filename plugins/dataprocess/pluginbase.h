// The plug-in object both Dataprocess plug-ins keep: the skeleton over the plug-in's record, and for each load the
// port and a link with a sequence number of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "plugins/dataprocess/protocol.h"
#include "plugins/skeleton/skeleton.h"

namespace plugdataprocess {

template <class Config>
class DataprocessPlugin final : public dob::plugin::PluginSkeleton {
public:
  struct Traits {
    int (*setDefaults)(Config&);
    int (*openPort)(CRS232&, const Config&);
    std::unique_ptr<dob::plugin::CPluginConfigDlg> (*makeDialog)(Config&);
    SequenceNumber::Range sequence;
    uint32_t frameCapacity;
    ReplyCheck replyCheck;
  };

  DataprocessPlugin(Config& config, Traits traits)
      : PluginSkeleton(dob::plugin::recordBytes(config), [&config, traits] { return traits.setDefaults(config); }),
        m_config(config),
        m_traits(traits) {}

  // The open port's link; null when the load failed.
  DataprocessLink* link() { return m_link.get(); }
  // The port closed and opened again with the same settings: a new link on the same sequence.
  int reopen() {
    if (!m_port) return GetErrorNum();
    if (m_port->IsOpen()) m_port->Close();
    return m_traits.openPort(*m_port, m_config);
  }

protected:
  int openDevice() override {
    m_port = std::make_unique<CRS232>();
    m_link = std::make_unique<DataprocessLink>(*m_port, SequenceNumber(m_traits.sequence), m_traits.frameCapacity,
                                               m_traits.replyCheck);
    return m_traits.openPort(*m_port, m_config);
  }

  void closeDevice() override {
    if (m_port && m_port->IsOpen()) m_port->Close();
    m_link.reset();
    m_port.reset();
  }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override { return m_traits.makeDialog(m_config); }

private:
  Config& m_config;
  Traits m_traits;
  std::unique_ptr<CRS232> m_port;
  std::unique_ptr<DataprocessLink> m_link;
};

}  // namespace plugdataprocess
