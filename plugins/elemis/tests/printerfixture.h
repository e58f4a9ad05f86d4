// The plug-in's link and operations in this process against the simulated Giga on a fake line: every wait
// runs on a manual clock (the waits it was asked for are recorded), and the report is captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "devbase/tests/testfolder.h"
#include "platform/os/clock.h"
#include "platform/serial/fakeline.h"
#include "plugins/elemis/operations.h"
#include "plugins/elemis/protocol.h"
#include "simulators/common/fakelinedevice.h"
#include "simulators/elemis/giga.h"

namespace plugelemis {

namespace sim = dob::sim::elemis;

inline const std::string kNamespace = "http://www.dobmar.pl/UF/Dane.xsd";

// A data file for the Giga model.
inline std::string dataFile(const std::string& operation, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Dane xmlns=\"" + kNamespace + "\" operacja=\"" +
         operation + "\" idModelu=\"devbase_Elemis_Giga\" idTowaru=\"KodPLU\">\r\n" + body + "</Dane>\r\n";
}

// A command as the tests read it: the number, the data shown as text (one-byte data left out, the 2007 abort
// data too), and "->" with the reply of one not done ("E78", "P0").
inline std::string shown(const sim::Command& command) {
  std::string text = std::to_string(command.number);
  if (command.data.size() > 1 && command.number != kAbort2007) text += " " + command.data;
  if (!command.refusal.empty()) text += " -> " + command.refusal;
  return text;
}

class PrinterFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ClearError("");
    raport = &m_report.raport();
    m_port.SetPort("/dev/fake-elemis");
    m_port.SetTimeoutRead(kByteTimeoutMs);
    m_port.SetLineOpener([this](const std::string&, const dob::serial::LineSettings&, std::error_code&) {
      auto line = std::make_unique<dob::serial::FakeLine>(&m_clock);
      m_line = line.get();
      return std::unique_ptr<dob::serial::ISerialLine>(std::move(line));
    });
    ASSERT_EQ(m_port.Open(), 0);
  }
  void TearDown() override {
    disconnectPrinter();
    raport = nullptr;
    sterUni = nullptr;
    ClearError("");
  }

  // The simulated printer answers on the line.
  void connectPrinter() { m_device = std::make_unique<dob::sim::FakeLineDevice>(m_printer, *m_line); }
  void disconnectPrinter() {
    m_line->setWriteHook(nullptr);
    m_device.reset();
  }
  // Bytes as a printer would send them (no printer on the line).
  void incoming(const std::string& bytes) { m_line->queueIncoming(bytes); }
  std::string written() const { return std::string(m_line->written().begin(), m_line->written().end()); }

  // The data file's contents become sterUni.
  void loadDocument(const std::string& operation, const std::string& body) {
    m_folder.write("ster_uni.xml", dataFile(operation, body));
    m_data = std::make_unique<CSterUniXml>();
    std::FILE* file = std::fopen((m_folder / "ster_uni.xml").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    const int read = m_data->readFrom(file);
    std::fclose(file);
    ASSERT_EQ(read, 0) << GetErrorMsg();
    sterUni = m_data.get();
  }

  // The commands the printer took since the last call, as shown().
  std::vector<std::string> newCommands() {
    const std::vector<sim::Command> all = m_printer.commands();
    std::vector<std::string> texts;
    for (size_t i = m_commandsSeen; i < all.size(); ++i) texts.push_back(shown(all[i]));
    m_commandsSeen = all.size();
    return texts;
  }

  // The report's messages (the report is closed: call once, at the end).
  std::vector<std::string> messages() {
    raport = nullptr;
    return m_report.messages();
  }
  // The report's messages with their numbers and goods ids: "E|78|text", "E|0|text|5" (call once, at the end).
  std::vector<std::string> numberedMessages() {
    raport = nullptr;
    std::vector<std::string> result;
    const std::string xml = m_report.file();
    for (size_t at = xml.find("<Komunikat>"); at != std::string::npos; at = xml.find("<Komunikat>", at + 1)) {
      const std::string block = xml.substr(at, xml.find("</Komunikat>", at) - at);
      const std::vector<std::string> numbers = elementTexts(block, "Numer");
      std::string ids;
      for (const std::string& id : elementTexts(block, "Towar")) ids += "|" + id;
      result.push_back(elementTexts(block, "Typ").at(0) + "|" + (numbers.empty() ? "" : numbers[0] + "|") +
                       elementTexts(block, "Tre\x9c\xe6").at(0) + ids);
    }
    return result;
  }

  dob::os::ManualClock m_clock;
  dob::os::ScopedClock m_scopedClock{m_clock};
  ReportCapture m_report;
  TestFolder m_folder;
  std::unique_ptr<CSterUniXml> m_data;
  CRS232 m_port;
  dob::serial::FakeLine* m_line = nullptr;
  sim::Giga m_printer;
  std::unique_ptr<dob::sim::FakeLineDevice> m_device;
  ElemisLink m_link{m_port, 0};  // the first frame carries 1
  size_t m_commandsSeen = 0;
};

}  // namespace plugelemis
