// What each installed model's plug-in offers to examine a transmission, as host/README.md's table under "Where things
// are kept" says: dobhost, the real program, lists the fields of each model's plug-in form (plugin-config without
// --set, which reaches no device) through the cash-register, scale and fiscal-printer drivers. A model the table says
// offers a field lists it; one the table says offers nothing lists no field that records the transmission. Every
// installed model (`dobhost drivers`) but the test plug-in's has a row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"

namespace dob::host {
namespace {

using testing::Outcome;

constexpr const char* kTableHeader =
    "| device models | what its plug-in's configuration offers to examine a transmission |";

// A row of that table: its models, and the field its second cell names first in double quotes (empty: none).
struct OfferRow {
  std::vector<std::string> models;
  std::string field;
};

// The texts between pairs of `mark` in `text`.
std::vector<std::string> between(const std::string& text, char mark) {
  std::vector<std::string> found;
  for (size_t open = text.find(mark); open != std::string::npos; open = text.find(mark, open)) {
    const size_t close = text.find(mark, open + 1);
    if (close == std::string::npos) break;
    found.push_back(text.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return found;
}

std::vector<OfferRow> readmeRows() {
  std::ifstream file(DOB_HOST_README);
  EXPECT_TRUE(file) << DOB_HOST_README;
  std::vector<OfferRow> rows;
  bool inTable = false;
  for (std::string line; std::getline(file, line);) {
    line.erase(0, line.find_first_not_of(' '));
    if (line.rfind(kTableHeader, 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable || line.rfind("|---", 0) == 0) continue;
    if (line.rfind("| ", 0) != 0) break;
    const size_t second = line.find(" | ");
    if (second == std::string::npos) break;
    const std::string offered = line.substr(second + 3);
    const std::vector<std::string> quoted = between(offered, '"');
    rows.push_back({between(line.substr(0, second), '`'),
                    offered.front() == '"' && !quoted.empty() ? quoted.front() : std::string()});
  }
  return rows;
}

// The installed models `dobhost drivers` lists ("  Elzab|Dobmar  (kind ...)"), without their producer.
std::set<std::string> installedModels(const std::string& listing) {
  std::set<std::string> models;
  const size_t start = listing.find("Installed models:");
  std::istringstream lines(start == std::string::npos ? std::string() : listing.substr(start));
  for (std::string line; std::getline(lines, line);) {
    const size_t bar = line.find('|');
    if (line.rfind("  ", 0) == 0 && bar != std::string::npos) models.insert(line.substr(2, bar - 2));
  }
  return models;
}

class PluginFormsRoad : public testing::DobhostRoad {
 protected:
  void SetUp() override {
    testing::useOwnRegistryAndRuntime(folder.path());
    std::filesystem::create_directories(folder / "data");
    for (const auto& [program, arguments] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {DOB_REGISTERSERVER, {"-RegServer"}},
             {DOB_SCALESERVER, {"-RegServer"}},
             {DOB_DOBREGSVR, {DOB_PRINTERDRIVER_MODULE}}}) {
      const Outcome registered = testing::runCaptured(program, arguments, folder.path());
      ASSERT_EQ(registered.status, 0) << program << ": " << registered.err;
    }
  }
};

TEST_F(PluginFormsRoad, EachModelsPlugInOffersWhatTheReadmeSaysToExamineATransmission) {
  const std::vector<OfferRow> rows = readmeRows();
  ASSERT_FALSE(rows.empty()) << "no table \"" << kTableHeader << "\" in " << DOB_HOST_README;
  const Outcome drivers = testing::runCaptured(DOBHOST_PROGRAM, {"drivers"}, folder.path());
  std::set<std::string> withoutRow = installedModels(drivers.out);
  ASSERT_FALSE(withoutRow.empty()) << drivers.out << drivers.err;
  withoutRow.erase("devbase TEST");
  int devices = 0;
  for (const OfferRow& row : rows) {
    for (const std::string& model : row.models) {
      SCOPED_TRACE(model);
      withoutRow.erase(model);
      const std::string name = "Urzadzenie " + std::to_string(++devices);
      const Outcome configured =
          dobhost({"configure", "--name", name, "--model", model + "|Dobmar", "--medium", "COM1", "--data",
                   (folder / "data").string(), "--driver-folder",
                   std::filesystem::path(DOB_UNI_STAGE_DIR).parent_path().string()});
      ASSERT_EQ(configured.status, kExitOk) << configured.out << configured.err;
      const Outcome listed = dobhost({"plugin-config", "--device", name});
      EXPECT_EQ(listed.status, kExitOk) << listed.out << listed.err;
      ASSERT_NE(listed.out.find("Numer portu = "), std::string::npos) << listed.out << listed.err;  // the form's fields
      if (row.field.empty()) {
        EXPECT_EQ(listed.out.find(" zapis transmisji = "), std::string::npos) << listed.out;
      } else {
        EXPECT_NE(listed.out.find("] " + row.field + " = "), std::string::npos) << listed.out;
      }
    }
  }
  std::string unlisted;
  for (const std::string& model : withoutRow) unlisted += " '" + model + "'";
  EXPECT_TRUE(withoutRow.empty()) << "installed models the table has no row for:" << unlisted;
}

}  // namespace
}  // namespace dob::host
