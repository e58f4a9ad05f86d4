// A host for the driver object in the test process: the host's status window (every call of the status sink as
// a line, whatever thread makes it), the progress sink, and links whose GetSinkBase hands them out with the
// device configuration of a ThermalTestConfig; the fiscal-document link hands out a HostDocument, the goods-check
// link a HostExport.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "directprinter/tests/hostdocument.h"
#include "directprinter/tests/hostgoods.h"
#include "interfaces/mocks/DobUFStatus.h"
#include "platform/com/bstr.h"

namespace directprintertest {

class StatusHost {
 public:
  StatusHost() {
    using ::testing::_;
    const auto textLine = [this](const char* name) {
      return [this, name](BSTR value, int32_t code) {
        add(std::string(name) + "(" + dob::com::cp1250FromBstr(value) + "," + hex(code) + ")");
        return S_OK;
      };
    };
    const auto codeLine = [this](const char* name, bool asHex) {
      return [this, name, asHex](int32_t code) {
        add(std::string(name) + "(" + (asHex ? hex(code) : std::to_string(code)) + ")");
        return S_OK;
      };
    };
    ON_CALL(sink, Opis(_, _)).WillByDefault(textLine("Opis"));
    ON_CALL(sink, StatusOpis(_, _)).WillByDefault(textLine("StatusOpis"));
    ON_CALL(sink, KodOperacja(_)).WillByDefault(codeLine("KodOperacja", false));
    ON_CALL(sink, KodStatus(_)).WillByDefault(codeLine("KodStatus", true));
    ON_CALL(sink, KodStatusOpis(_)).WillByDefault(codeLine("KodStatusOpis", true));
    ON_CALL(sink, Powodzenie(_)).WillByDefault(codeLine("Powodzenie", false));
    ON_CALL(sink, Niepowodzenie(_)).WillByDefault(codeLine("Niepowodzenie", false));
    ON_CALL(sink, put_Operacja(_)).WillByDefault([this](BSTR value) {
      add("Operacja(" + dob::com::cp1250FromBstr(value) + ")");
      return S_OK;
    });
    ON_CALL(sink, put_Koniec(_, _)).WillByDefault([this](RTCD type, BSTR value) {
      add("Koniec(" + std::to_string(type) + "," + dob::com::cp1250FromBstr(value) + ")");
      return S_OK;
    });
    ON_CALL(sink, KodKoniec(_, _)).WillByDefault([this](RTCD type, int32_t code) {
      add("KodKoniec(" + std::to_string(type) + "," + hex(code) + ")");
      return S_OK;
    });
    ON_CALL(sink, get_Przerwij(_)).WillByDefault([this](VARIANT_BOOL* value) {
      *value = abort ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }
  // The final status lines ("Koniec(0,)", "KodKoniec(0,32)"), in order.
  std::vector<std::string> finals() const {
    std::vector<std::string> found;
    for (const std::string& line : lines())
      if (isFinal(line)) found.push_back(line);
    return found;
  }
  // Waits until a final status line has come, at most `limit`: true when one has.
  bool waitForFinal(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return added_.wait_for(lock, limit, [this] { return std::any_of(lines_.begin(), lines_.end(), isFinal); });
  }
  bool has(const std::string& line) const {
    const std::vector<std::string> all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // A line that starts with `start`.
  bool hasPrefix(const std::string& start) const {
    const std::vector<std::string> all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  }
  // The sum of the counts of a counter call ("Powodzenie").
  int sum(const std::string& call) const {
    int total = 0;
    for (const std::string& line : lines())
      if (line.rfind(call + "(", 0) == 0) total += std::stoi(line.substr(call.size() + 1));
    return total;
  }

  // Forgets the lines so far, so that a test looks at the next job's alone.
  void clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.clear();
  }

  // Adds a line as the default actions do (for a test's own action).
  void record(std::string line) { add(std::move(line)); }

  ::testing::NiceMock<dob::mocks::MockDobUFStatus> sink;
  std::atomic<bool> abort{false};

 private:
  static std::string hex(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<uint32_t>(code));
    return text;
  }
  static bool isFinal(const std::string& line) {
    return line.rfind("Koniec(", 0) == 0 || line.rfind("KodKoniec(", 0) == 0;
  }
  void add(std::string line) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      lines_.push_back(std::move(line));
    }
    added_.notify_all();
  }
  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<std::string> lines_;
};

template <class Interface>
HRESULT handOut(Interface* object, Interface** out) {
  if (object != nullptr) object->AddRef();
  *out = object;
  return S_OK;
}

// Wires a link's GetSinkBase to the host's sinks.
template <class Link>
void wireLink(Link& link, StatusHost& status, DobUFPasekPostepu* progress, DobUFKonfiguracja* configuration) {
  using ::testing::_;
  ON_CALL(link, GetSinkBase(_, _, _))
      .WillByDefault([&status, progress, configuration](DobUFStatus** s, DobUFPasekPostepu** p, DobUFKonfiguracja** k) {
        handOut<DobUFStatus>(&status.sink, s);
        handOut(progress, p);
        handOut(configuration, k);
        return S_OK;
      });
}

}  // namespace directprintertest
