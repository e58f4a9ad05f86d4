// Runs the staged device program as a child process in a temporary data folder and reads what
// it leaves there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "devbase/tests/testfolder.h"
#include "platform/os/process.h"

namespace devprogram_test {

inline const std::filesystem::path kStage = DOB_UNI_STAGE_DIR;
inline const std::string kNamespace = "http://www.dobmar.pl/UF/Dane.xsd";

// The data file's operation names (code page 1250).
namespace operation {
inline const std::string kConnectionTest = "Sprawdzenie" "Po\xb3\xb9" "czenia";
inline const std::string kSend = "Przesy\xb3" "anieTowar\xf3w";
inline const std::string kPriceChange = "ZmianaCenTowar\xf3w";
inline const std::string kDelete = "UsuwanieTowar\xf3w";
inline const std::string kDeleteAll = "UsuwanieWszystkichTowar\xf3w";
inline const std::string kImport = "ImportTowar\xf3w";
inline const std::string kSalesRead = "Odbi\xf3rSprzeda\xbfy";
inline const std::string kSalesClear = "UsuwanieSprzeda\xbfy";
}  // namespace operation

inline std::string dataFile(const std::string& operation, const std::string& body, const std::string& model = "devbase_TEST") {
  return "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Dane xmlns=\"" + kNamespace + "\" operacja=\"" +
         operation + "\" idModelu=\"" + model + "\" idTowaru=\"KodPLU\">\r\n" + body + "</Dane>\r\n";
}

inline const std::string kThreeGoods = "<Towar><Id>1</Id><KP>1</KP></Towar><Towar><Id>2</Id><KP>2</KP></Towar>"
                                "<Towar><Id>3</Id><KP>3</KP></Towar>\r\n";

struct Status {
  std::string type;
  std::vector<std::string> text;  // empty when the Status has no text
};

class DeviceProgramRun : public ::testing::Test {
protected:
  // Runs the program; its exit code, which must be 0 (dispatched) or 1 (load refused). Under the
  // sanitizers a finding in the child ends it with another code.
  int run(const std::string& sterUni, const std::string& config = "") {
    if (!sterUni.empty()) m_folder.write("ster_uni.xml", sterUni);
    if (!config.empty()) m_folder.write("prog_kom.cfg", config);
    setenv("ASAN_OPTIONS", "exitcode=86", 0);
    setenv("DOB_SLEEP_SCALE", "0.01", 0);  // fixed pauses (settling after close) in a hundredth of their time
    std::error_code error;
    const auto code = dob::os::runProcess({kStage / "devbase.exe", {""}, m_folder.path()}, error);
    EXPECT_TRUE(code.has_value()) << error.message();
    EXPECT_TRUE(code == 0 || code == 1) << "exit code " << code.value_or(-1);
    return code.value_or(-1);
  }
  std::string report() const { return m_folder.read("raport.xml"); }
  std::string results() const { return m_folder.read("prog_kom.xml"); }
  std::vector<std::string> messages() const {
    const std::string xml = report();
    return elementTexts(xml.substr(0, xml.find("<Status>")), "Tre\x9c\xe6");
  }
  // The report's messages with their numbers and goods ids: "W|text|1,2", "E|122|text|2".
  std::vector<std::string> messagesWithGoods() const {
    std::vector<std::string> result;
    const std::string xml = report();
    for (size_t at = xml.find("<Komunikat>"); at != std::string::npos; at = xml.find("<Komunikat>", at + 1)) {
      const std::string block = xml.substr(at, xml.find("</Komunikat>", at) - at);
      std::string ids;
      for (const std::string& id : elementTexts(block, "Towar")) ids += (ids.empty() ? "" : ",") + id;
      const std::vector<std::string> numbers = elementTexts(block, "Numer");
      result.push_back(elementTexts(block, "Typ").at(0) + "|" + (numbers.empty() ? "" : numbers[0] + "|") +
                       elementTexts(block, "Tre\x9c\xe6").at(0) + (ids.empty() ? "" : "|" + ids));
    }
    return result;
  }
  Status status() const {
    const std::string xml = report();
    const size_t at = xml.find("<Status>");
    if (at == std::string::npos) return {"(none)", {}};
    const std::string block = xml.substr(at);
    return {elementTexts(block, "Typ").at(0), elementTexts(block, "Tre\x9c\xe6")};
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    const std::string log = m_folder.read("plugtest.log");
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(log.substr(start, end - start));
    }
    return lines;
  }
  // Runs the program with DOB_KILL_AT=step, where it ends itself with SIGKILL (platform/os/faultpoint.h), as a kill
  // or a crash would end it; its exit code. Then what the driver does with a run whose report has no end: its report
  // and result file go, unread (the sales clearing journal stays).
  int runKilledAt(const std::string& step, const std::string& sterUni) {
    m_folder.write("ster_uni.xml", sterUni);
    setenv("DOB_KILL_AT", step.c_str(), 1);
    std::error_code error;
    const auto code = dob::os::runProcess({kStage / "devbase.exe", {""}, m_folder.path()}, error);
    unsetenv("DOB_KILL_AT");
    std::filesystem::remove(m_folder / "prog_kom.xml", error);
    std::filesystem::remove(m_folder / "raport.xml", error);
    return code.value_or(-1);
  }
  void expectComplete() const {
    const std::string xml = report();
    ASSERT_GE(xml.size(), 9u);
    EXPECT_EQ(xml.substr(xml.size() - 9), "</Raport>");
  }

  TestFolder m_folder;
};

}  // namespace devprogram_test
