// What the host reads of an installed model's positions: from its driver descriptor, or, for a model of a driver's
// own list, from the driver's configuration library; and, where they cannot be read, why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/installed.h"
#include "host/modeldescriptor.h"
#include "host/store.h"

namespace dob::host {
namespace {

constexpr const char* kThermalCard = "{A9DC91A1-CDFE-11d5-ACB0-0000E8ECB447}";
constexpr const char* kCashRegisterCard = "{FED75241-388C-11d9-AAE0-000C2963BED9}";

// A model of the direct printer's own list, as the registry lists it.
InstalledModelEntry thermalModel(const std::string& name) {
  return {"Drukarki fiskalne", kThermalCard, "3.8.3", name, "", "", true};
}

const std::vector<std::string> kDirectPrinterModels = {"POSNET THERMAL 2001", "INNOVA PROFIT", "INNOVA MARKET",
                                                 "POSNET temo"};

// Every model of the direct printer reads as its configuration library sizes a device's maps: the VAT rates A to G
// at their symbols, the one price position and no departments; one settings record serves them all.
TEST(ModelDescriptionTest, TheDirectPrintersModelsReadAsItsConfigurationLibraryKnowsThem) {
  std::vector<InstalledModelEntry> installed;
  for (const std::string& model : kDirectPrinterModels) installed.push_back(thermalModel(model));
  for (const std::string& model : kDirectPrinterModels) {
    SCOPED_TRACE(model);
    ModelDescription description;
    std::string why;
    ASSERT_TRUE(describeModel(model, "Thermal", installed, description, why)) << why;
    EXPECT_EQ(positionsText(description.positionsOf(deviceMapKind(&DeviceConfiguration::vatMap))),
              "65 PTU A, 66 PTU B, 67 PTU C, 68 PTU D, 69 PTU E, 70 PTU F, 71 PTU G");
    EXPECT_EQ(positionsText(description.positionsOf(deviceMapKind(&DeviceConfiguration::priceMap))),
              "49 Cena w urz\xC4\x85" "dzeniu");
    EXPECT_TRUE(description.positionsOf(deviceMapKind(&DeviceConfiguration::groupMap)).empty());
    EXPECT_TRUE(description.positionsOf(deviceMapKind(&DeviceConfiguration::unitMap)).empty());
    EXPECT_EQ(description.goods.fields, 0u);  // the printers keep no goods
    for (const std::string& other : kDirectPrinterModels)
      EXPECT_TRUE(sameDevicePlugin(model, other, "Thermal", installed));
  }
}

// Where a model's positions cannot be read the reason says which list or descriptor lacks what, in the host's words.
TEST(ModelDescriptionTest, AModelWhosePositionsCannotBeReadSaysWhy) {
  const struct {
    const char* what;
    InstalledModelEntry entry;
    const char* model;
    const char* driver;
    std::string why;  // the whole reason, or its start
  } cases[] = {
      {"a model of the direct printer's list its library lacks", thermalModel("POSNET THERMAL 3000"),
       "POSNET THERMAL 3000", "Thermal",
       "the direct printer's configuration library (directprinterconfig) knows no model \"POSNET THERMAL 3000\" "
       "(letter case counts; its models: POSNET THERMAL 2001, INNOVA PROFIT, INNOVA MARKET, POSNET temo)"},
      {"a direct-printer model in another letter case", thermalModel("posnet temo"), "posnet temo", "Thermal",
       "the direct printer's configuration library (directprinterconfig) knows no model \"posnet temo\" (letter "
       "case counts; its models: POSNET THERMAL 2001, INNOVA PROFIT, INNOVA MARKET, POSNET temo)"},
      {"a model of another driver's own list", {"Kasy fiskalne", kCashRegisterCard, "1", "Kasa X", "", "", true},
       "Kasa X", "VidUZ",
       "it is a model of the VidUZ driver's own list, which no driver descriptor describes, and the host reads no "
       "configuration library of that driver"},
      {"a model the built-in descriptor lacks", {"Kasy fiskalne", kCashRegisterCard, "1", "Kasa X", "", ""}, "Kasa X",
       "VidUZ",
       "its driver descriptor (the one built into the VidUZ driver's configuration library) describes no model "
       "\"Kasa X\""},
      {"a model of a producer the built-in descriptor lacks",
       {"Kasy fiskalne", kCashRegisterCard, "1", "Kasa X", "Inny", ""}, "Kasa X|Inny", "VidUZ",
       "its driver descriptor (the one built into the VidUZ driver's configuration library) describes no model "
       "\"Kasa X\" under a driver of the producer \"Inny\""},
      {"a descriptor file that is gone", {"Kasy fiskalne", kCashRegisterCard, "1", "Kasa X", "Dobmar",
       "/nonexistent/opis.xml"}, "Kasa X|Dobmar", "VidUZ", "its driver descriptor cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModelDescription description;
    std::string why;
    EXPECT_FALSE(describeModel(c.model, c.driver, {c.entry}, description, why));
    EXPECT_EQ(why.substr(0, c.why.size()), c.why) << why;
    EXPECT_EQ(why.find("  "), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace dob::host
