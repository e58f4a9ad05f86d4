// Runs the operations in this process, for what a pseudo-terminal would make slow: devbase reads a data file in a
// temporary data folder (made the current folder) and writes the report and the result file there; the port is a
// fake line on which a simulated device answers inside each write (time-outs come at once); the process clock is a
// manual one that records the waits. The report and the result file are read as the device program's tests read
// them (devprogram/tests/runner.h).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "devprogram/tests/runner.h"
#include "platform/os/clock.h"
#include "platform/serial/fakeline.h"
#include "simulators/common/fakelinedevice.h"

namespace plugdataprocess::tests {

class InProcessRun : public devprogram_test::DeviceProgramRun {
protected:
  void SetUp() override {
    m_previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(m_folder.path());
    m_port.SetLineOpener([this](const std::string&, const dob::serial::LineSettings&, std::error_code&) {
      auto line = std::make_unique<dob::serial::FakeLine>();
      m_line = line.get();
      return std::unique_ptr<dob::serial::ISerialLine>(std::move(line));
    });
  }
  void TearDown() override {
    if (sterUni != nullptr) devbase_detach();
    std::filesystem::current_path(m_previousFolder);
  }

  // Attaches devbase for a data file of the operation with these records; false when it refused.
  bool attach(const std::string& operation, const std::string& records, const std::string& model) {
    m_folder.write("ster_uni.xml", devprogram_test::dataFile(operation, records, model));
    return devbase_attach();
  }
  // Puts the device on the open port's line.
  void connect(dob::sim::DeviceModel& device) {
    ASSERT_NE(m_line, nullptr);
    m_device = std::make_unique<dob::sim::FakeLineDevice>(device, *m_line);
  }
  // Detaches devbase: the report and the result file are complete.
  void detach() { devbase_detach(); }

  std::string written() const { return std::string(m_line->written().begin(), m_line->written().end()); }

  dob::os::ManualClock m_clock;
  dob::os::ScopedClock m_clockScope{m_clock};
  CRS232 m_port;
  dob::serial::FakeLine* m_line = nullptr;
  std::unique_ptr<dob::sim::FakeLineDevice> m_device;

private:
  std::filesystem::path m_previousFolder;
};

}  // namespace plugdataprocess::tests
