// Test helpers of the Medesa plug-in: a scale component that records what it is given and answers as told, and a
// run of devbase in this process on a data file in a private data folder (with a private registry) that is the
// current folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "devbase/devbase.h"
#include "devbase/tests/serialfixture.h"
#include "devprogram/tests/runner.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"
#include "plugins/medesa/epeldll.h"

namespace plugmedesa::tests {

// Texts in byte order, for comparing what was confirmed or sent without depending on the order of the sending.
inline std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// Whether PLU codes follow each other as the goods iterator visits them by PLU code: the highest first, falling
// all the way, each once.
inline bool inPluOrder(const std::vector<int32_t>& plus) {
  return std::adjacent_find(plus.begin(), plus.end(), std::less_equal<>()) == plus.end();
}

// A PLU record as the component got it, the name as its bytes.
struct SentRecord {
  EpelPluRecord fields{};
  bool named = false;
  std::string name;
};

class RecordingScale final : public dob::com::ComObject<RecordingScale, IEpelScale> {
public:
  HRESULT Prepare() override { return answer("prepare", nullptr); }
  HRESULT Setup(int32_t mode, int32_t* result) override {
    return answer("setup " + std::to_string(mode), result);
  }
  HRESULT Connect(int32_t machine, int32_t serial, BSTR connection, int32_t* result) override {
    return answer("connect " + std::to_string(machine) + " " + std::to_string(serial) + " \"" +
                      dob::com::cp1250FromBstr(connection) + "\"",
                  result);
  }
  HRESULT SendPlu(EpelPluRecord* record, int32_t* result) override {
    SentRecord sent{*record, record->name != nullptr, dob::com::cp1250FromBstr(record->name)};
    sent.fields.name = nullptr;  // the caller's text is gone after the call
    records.push_back(sent);
    return answer("plu " + std::to_string(record->plu), result);
  }
  HRESULT Close(int32_t* result) override { return answer("close", result); }

  // The record sent for a PLU code (the first, if several were).
  const SentRecord& sent(int32_t plu) const {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [plu](const SentRecord& record) { return record.fields.plu == plu; });
    if (found == records.end()) throw std::out_of_range("no record sent for PLU " + std::to_string(plu));
    return *found;
  }
  std::vector<int32_t> sentPlus() const {
    std::vector<int32_t> plus;
    for (const SentRecord& record : records) plus.push_back(record.fields.plu);
    return plus;
  }

  std::vector<std::string> calls;
  std::vector<SentRecord> records;
  // The value result (0 when none is given) or the failing HRESULT of a call, by the call with its first
  // argument ("plu 12") or by its name alone ("connect").
  std::map<std::string, int32_t> answers;
  std::map<std::string, HRESULT> failures;

private:
  HRESULT answer(const std::string& call, int32_t* result) {
    calls.push_back(call);
    const std::string name = call.substr(0, call.find(' '));
    for (const std::string& key : {call, name}) {
      if (const auto failed = failures.find(key); failed != failures.end()) return failed->second;
    }
    if (result != nullptr) {
      *result = 0;
      for (const std::string& key : {call, name}) {
        if (const auto found = answers.find(key); found != answers.end()) {
          *result = found->second;
          break;
        }
      }
    }
    return S_OK;
  }
};

// devbase attached in this process for a data file; the report and the result file are read as the device
// program's tests read them.
class InProcessRun : public ::testing::Test {
protected:
  void TearDown() override {
    if (sterUni != nullptr) devbase_detach();
  }
  // Attaches devbase for a data file of the operation; false when it refused.
  bool attach(const std::string& operation, const std::string& records, const std::string& model) {
    m_data.root().write("data/ster_uni.xml", devprogram_test::dataFile(operation, records, model));
    return devbase_attach();
  }
  void detach() { devbase_detach(); }
  std::string report() const { return m_data.root().read("data/raport.xml"); }
  std::string results() const { return m_data.root().read("data/prog_kom.xml"); }
  std::vector<std::string> messages() const {
    const std::string xml = report();
    return elementTexts(xml.substr(0, xml.find("<Status>")), "Tre\x9c\xe6");
  }
  std::string statusType() const {
    const std::string xml = report();
    const size_t at = xml.find("<Status>");
    return at == std::string::npos ? "(none)" : elementTexts(xml.substr(at), "Typ").at(0);
  }

  DataFolderScope m_data;
};

}  // namespace plugmedesa::tests
