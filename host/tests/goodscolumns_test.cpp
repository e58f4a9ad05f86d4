// Which columns of a goods file reach a device: read from the models' descriptors (the cash-register and scale
// drivers' built-in ones), counted for a send, and said in host/README.md's table, which must say what the
// descriptors say.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/descriptor/goodsrules.h"
#include "host/goods.h"
#include "host/goodscolumns.h"
#include "host/installed.h"
#include "host/store.h"
#include "platform/text/codepage.h"

namespace dob::host {
namespace {

constexpr const char* kRegisterCard = "{FED75241-388C-11d9-AAE0-000C2963BED9}";

// An installed model of the built-in descriptors of the cash-register driver (or, `scale`, the scale driver).
ModelDescription describe(const std::string& model, bool scale = false) {
  const std::vector<InstalledModelEntry> installed = {
      {scale ? "Wagi etykietuj\xB9" "ce" : "Kasy fiskalne", kRegisterCard, "1", dob::text::utf8ToCp1250(model),
       "Dobmar", ""}};
  ModelDescription description;
  std::string why;
  EXPECT_TRUE(describeModel(dob::text::utf8ToCp1250(model) + "|Dobmar", scale ? "DodAZ" : "VidUZ", installed,
                            description, why))
      << model << ": " << why;
  return description;
}

std::string joined(const std::vector<std::string>& columns) {
  std::string text;
  for (const std::string& column : columns) text += (text.empty() ? "" : ", ") + column;
  return text;
}

GoodsRecord goods(const char* plu, const char* barcode, bool weighed, uint8_t kind = 1) {
  GoodsRecord g;
  g.kind = kind;
  g.plu = plu;
  g.barcode = barcode;
  g.name = "Towar";
  g.weighed = weighed;
  g.vatId = 1;
  return g;
}

// The PS3000 keys its goods by PLU code and takes its scanning codes from the additional bar codes: its bar code
// column reaches nothing, and the count says how many goods fill it, with where the register takes bar codes from;
// the Sharp takes a bar code only as the key of goods its configuration identifies by bar code (header byte 16).
// Own fields reach a device only through its own-field map.
TEST(GoodsColumnsTest, AFilledColumnReachesNothingWhereTheModelTakesNoSuchField) {
  const std::vector<GoodsRecord> list = {goods("1", "5900000000017", true), goods("2", "", true),
                                         goods("3", "5900000000024", false, 4)};
  DeviceConfiguration device;
  const std::vector<ColumnReachingNothing> novitus = columnsReachingNothing(list, describe("Novitus PS3000"), device);
  ASSERT_EQ(novitus.size(), 2u);
  EXPECT_EQ(novitus[0].column, "KodPask");
  EXPECT_EQ(novitus[0].goods, 2u);
  EXPECT_EQ(novitus[0].hint, "the device takes its bar codes from KodyDodatkowe");
  EXPECT_EQ(novitus[1].column, "Wagowy");
  EXPECT_EQ(novitus[1].goods, 2u);

  const ModelDescription sharp = describe("Sharp ER-A227P");
  const std::vector<GoodsRecord> sold = {goods("1", "5900000000017", false)};
  const auto byPlu = columnsReachingNothing(sold, sharp, device);
  ASSERT_EQ(byPlu.size(), 1u);
  EXPECT_EQ(byPlu[0].hint, "it reaches the device when the device's configuration identifies the goods by bar code");
  device.settings.assign(40, 0);
  device.settings[0] = 40;
  device.settings[16] = 2;  // goods identified by bar code
  EXPECT_TRUE(columnsReachingNothing(sold, sharp, device).empty());

  GoodsRecord own = goods("1", "", false);
  own.own[2] = "x";
  const ModelDescription mobile = describe("Posnet Mobile");
  ASSERT_EQ(columnsReachingNothing({own}, mobile, DeviceConfiguration{}).size(), 1u);
  EXPECT_EQ(columnsReachingNothing({own}, mobile, DeviceConfiguration{}).front().column, "Inne2");
  DeviceConfiguration mapped;
  mapped.otherMap = {{0, 2, 0}};
  EXPECT_TRUE(columnsReachingNothing({own}, mobile, mapped).empty());
}

// The first steps of host/README.md send a goods list to a Novitus PS3000: their "What to expect" names the columns of
// that list that reach nothing of the register, each with its count, as the send's warning says them.
TEST(GoodsColumnsTest, TheFirstStepsSayWhichColumnsOfTheirListReachNothing) {
  std::ifstream file(DOB_HOST_README);
  ASSERT_TRUE(file) << DOB_HOST_README;
  std::string list, expected;
  for (std::string line; std::getline(file, line);) {
    const size_t start = line.find("printf '"), end = line.rfind("' > towary.csv");
    if (list.empty() && start == 0 && end != std::string::npos) list = line.substr(8, end - 8);
    if (!list.empty() && line.rfind("What to expect:", 0) == 0) expected = line;
    else if (!expected.empty() && line.empty()) break;
    else if (!expected.empty()) expected += " " + line;
  }
  ASSERT_FALSE(list.empty()) << "no goods list in the first steps";
  for (size_t at; (at = list.find("\\n")) != std::string::npos;) list.replace(at, 2, "\n");
  std::vector<GoodsRecord> goods;
  std::string error;
  ASSERT_TRUE(parseGoods(list, HostStore::withDefaults().vat, goods, error)) << error;
  std::string said;
  for (const ColumnReachingNothing& column : columnsReachingNothing(goods, describe("Novitus PS3000"), {})) {
    said += (said.empty() ? "" : ", ") + column.column + " (" + std::to_string(column.goods) + " goods)";
  }
  ASSERT_FALSE(expected.empty()) << "no \"What to expect\" after the goods list";
  if (said.empty()) {
    EXPECT_EQ(expected.find("reach nothing"), std::string::npos) << expected;
  } else {
    EXPECT_NE(expected.find("reach nothing of Novitus PS3000|Dobmar: " + said + ";"), std::string::npos) << expected;
  }
}

// host/README.md's table: a row per device family, its models in the first cell, the columns that reach the device
// for goods and for packaging in the next two, and the longest name the models take in the fourth.
TEST(GoodsColumnsTest, TheReadmeSaysWhichColumnsReachEachModelAsItsDescriptorDoes) {
  std::ifstream file(DOB_HOST_README);
  ASSERT_TRUE(file) << DOB_HOST_README;
  const auto cells = [](const std::string& line) {
    std::vector<std::string> found;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] != '|') {
        if (line[i] != '`') cell += line[i];
        continue;
      }
      const size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
      found.push_back(first == std::string::npos ? std::string() : cell.substr(first, last - first + 1));
      cell.clear();
    }
    return found;
  };
  bool inTable = false;
  int models = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("| device models | goods | packaging | name |", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable || line.rfind("|---", 0) == 0) continue;
    if (line.rfind("| ", 0) != 0) break;
    const std::vector<std::string> row = cells(line);
    ASSERT_GE(row.size(), 4u) << line;
    const bool scale = row[2] == "(no packaging)";
    std::stringstream names(row[0]);
    for (std::string model; std::getline(names, model, ',');) {
      model.erase(0, model.find_first_not_of(' '));
      SCOPED_TRACE(model);
      const ModelDescription description = describe(model, scale);
      EXPECT_EQ(joined(columnsReaching(description, 1, {})), row[1]);
      EXPECT_EQ(std::to_string(description.goods.nameLength), row[3]);
      if (!scale) {
        EXPECT_EQ(joined(columnsReaching(description, 4, {})), row[2]);
        if ((description.packaging.fields & kFieldNazwa) != 0) {
          EXPECT_EQ(description.packaging.nameLength, description.goods.nameLength);  // one length said for both
        }
      }
      ++models;
    }
  }
  EXPECT_EQ(models, 18);  // every model of the built-in descriptors but the test model
}

}  // namespace
}  // namespace dob::host
