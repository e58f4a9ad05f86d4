// Minimal frame parts for the transaction tests: a command ESC 'P' <body> ESC '\' and a reply that starts with
// ESC and ends at the first '\'.
#pragma once

#include <string>
#include <vector>

#include "directprinter/prtclparts.h"
#include "directprinter/serialport.h"

namespace directprintertest {

class TestCommand : public CPrtclSendStream {
 public:
  explicit TestCommand(std::string body = "#v") : m_body(std::move(body)) {}
  int32_t send(CBufferedSerialPort& port) override {
    attemptsSeen.push_back(m_sendAttempts);
    return CPrtclSendStream::send(port);
  }
  std::string frame() const { return "\x1bP" + m_body + "\x1b\\"; }

  int builds = 0;
  std::vector<int32_t> attemptsSeen;

 protected:
  int32_t writeFrameStart() override {
    ++builds;
    m_stream << "\x1bP";
    return kPrtclOk;
  }
  int32_t writeBody() override {
    m_stream << m_body;
    return kPrtclOk;
  }
  int32_t writeFrameEnd() override {
    m_stream << "\x1b\\";
    return kPrtclOk;
  }

 private:
  std::string m_body;
};

class TestReply : public CPrtclReceiveStream {
 protected:
  bool isFrameStart(uint8_t byte) const override { return byte == 0x1B; }
  bool acceptByte(uint8_t) const override { return true; }
  bool isComplete() const override { return m_count > 1 && m_last == '\\'; }
};

}  // namespace directprintertest
