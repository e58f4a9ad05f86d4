// A pseudo-terminal pair: the slave end is a terminal the drivers open by its path as their port; the
// master end is where a simulated device reads what they send and writes its answers.
#pragma once

#include <string>

namespace dob::serial {

class PseudoTerminal {
 public:
  // Opens a pair (std::system_error on failure). The slave starts in raw mode. One descriptor of the slave
  // stays open here, so the master sees no hang-up while the driver side closes and reopens the port.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master() const { return master_; }
  int keptSlave() const { return keptSlave_; }
  const std::string& slavePath() const { return slavePath_; }

  // Closing the master is a hang-up of the line: the slave side's reads and writes then fail.
  void closeMaster();
  // Without the kept slave, the master sees a hang-up whenever no driver has the port open.
  void closeKeptSlave();

 private:
  int master_ = -1;
  int keptSlave_ = -1;
  std::string slavePath_;
};

}  // namespace dob::serial
