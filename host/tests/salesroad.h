// The road of a sales read, for the tests that drive dobhost, the real program, against the cash-register driver
// server and the device program on a simulated register: a registry and a device store of the test's own, the
// driver server registered, device 1 configured, and what the host stored of the sales read from it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/csv.h"
#include "host/money.h"
#include "host/tests/faultrun.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "platform/os/devicelock.h"

namespace dob::host::testing {

// Sales of one goods code: the gross value in hundredths and the quantity in thousandths.
struct Sold {
  int64_t value = 0;
  int64_t quantity = 0;
  bool operator==(const Sold&) const = default;
};

// Sales by goods code as the host's files name them (leading zeros removed).
using SalesByCode = std::map<std::string, Sold>;

inline void PrintTo(const Sold& sold, std::ostream* out) {
  *out << "{value " << sold.value << ", quantity " << sold.quantity << "}";
}

class SalesRoad : public DobhostRoad {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(registerTheRegisterServer());  // the port's settling pause shortened with it
  }

  // Device 1 of the store: the model ("name|producer") and the maps of the configure command; its data folder
  // `data` (folder/data when empty).
  void configure(const std::string& model, const std::vector<std::string>& maps,
                 const std::filesystem::path& data = {}) {
    std::vector<std::string> arguments{"configure", "--name", "Kasa", "--model", model, "--medium", "COM1", "--data",
                                       (data.empty() ? folder / "data" : data).string(), "--driver-folder",
                                       std::filesystem::path(DOB_UNI_STAGE_DIR).parent_path().string()};
    arguments.insert(arguments.end(), maps.begin(), maps.end());
    const Outcome configured = dobhost(arguments);
    ASSERT_EQ(configured.status, kExitOk) << configured.err;
  }
  // The serial port `name` leads to `path` (a simulated register's pseudo-terminal).
  void usePort(const std::string& name, const std::string& path) {
    ASSERT_EQ(runCaptured(DOBHOST_PROGRAM, {"port", "--name", name, "--path", path}, folder.path()).status, kExitOk);
  }

  std::filesystem::path dataFolder() const { return folder / "data" / "1"; }
  std::vector<std::string> readArguments() const {
    return {"sales", "--device", "1", "--out", (folder / "sales").string(), "--store=" + store().string()};
  }
  Outcome read() { return operation("sales", {"--out", (folder / "sales").string()}); }
  // The device is free: the driver of an interrupted run, and a device program it left running, have ended.
  void waitForTheDevice() { waitUntilFree(dataFolder() / dob::os::kDeviceLockFile); }

  // What the host stored, summed by code over the lines of its documents (lines of a document whose store a death
  // cut short, before its own line reached dokumenty.csv, are not stored: the next store drops them).
  SalesByCode stored() {
    SalesByCode result;
    const auto file = folder / "sales" / "obroty.csv";
    if (!std::filesystem::exists(file)) return result;
    CsvTable table;
    std::string error;
    EXPECT_TRUE(parseCsv(readText(file), table, error)) << error;
    const std::set<std::string> documents = documentNumbers();
    for (size_t row = 0; row < table.rows.size(); ++row) {
      const CsvRecord record(table, row);
      if (documents.count(record.text("Dokument")) == 0) continue;
      std::string code = record.text("KodPLU");
      code.erase(0, code.find_first_not_of('0'));
      Sold& sums = result[code];
      sums.value += parseAmount(record.text("Brutto")).value_or(0) / 100;
      sums.quantity += parseAmount(record.text("Ilosc")).value_or(0) / 10;
    }
    return result;
  }
  // The values of `column` in the rows of the sales folder's `file`, in their order (none when there is no file).
  std::vector<std::string> storedColumn(const char* file, const char* column) {
    std::vector<std::string> values;
    const auto path = folder / "sales" / file;
    if (!std::filesystem::exists(path)) return values;
    CsvTable table;
    std::string error;
    EXPECT_TRUE(parseCsv(readText(path), table, error)) << error;
    for (size_t row = 0; row < table.rows.size(); ++row) values.push_back(CsvRecord(table, row).text(column));
    return values;
  }
  std::set<std::string> documentNumbers() {
    const std::vector<std::string> numbers = storedColumn("dokumenty.csv", "Nr");
    return {numbers.begin(), numbers.end()};
  }
  int storedDocuments() { return static_cast<int>(storedColumn("dokumenty.csv", "Nr").size()); }
};

// What `after` holds beyond `before`, code by code (codes with nothing more left out).
inline SalesByCode added(const SalesByCode& after, const SalesByCode& before) {
  SalesByCode difference;
  for (const auto& [code, sold] : after) {
    const auto found = before.find(code);
    const Sold earlier = found == before.end() ? Sold{} : found->second;
    const Sold more{sold.value - earlier.value, sold.quantity - earlier.quantity};
    if (more != Sold{}) difference[code] = more;
  }
  return difference;
}

}  // namespace dob::host::testing
