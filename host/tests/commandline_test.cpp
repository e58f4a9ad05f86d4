// What a user without a display meets on the command line, in one process against driver doubles: goods lists the
// host refuses in part or whole, the driver a model brings, and the plug-in's configuration set by name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "configlibs/registerconfig/registerconfig.h"
#include "host/commands.h"
#include "host/comhelpers.h"
#include "host/hostarrays.h"
#include "host/installed.h"
#include "host/pluginsettings.h"
#include "host/store.h"
#include "host/tests/fakedriver.h"
#include "host/tests/testutil.h"
#include "platform/com/bstr.h"
#include "platform/com/connpoints.h"
#include "platform/os/devicelock.h"
#include "platform/os/files.h"
#include "platform/text/codepage.h"

namespace dob::host {
namespace {

using dob::com::Bstr;
using dob::com::ComPtr;

// A cash-register driver whose configuration function (35) does what a plug-in does with a settings file in the
// data folder: it takes the file away, refuses a field it does not have, and lists its fields.
class PluginDriverDouble final
    : public dob::com::ComObject<PluginDriverDouble, DobKFDrvFunSpec, dob::com::ConnectionPointContainerImpl> {
 public:
  PluginDriverDouble() {
    addConnectionPoint(dob::com::iidOf<DobUFStatus>());
    addConnectionPoint(dob::com::iidOf<DobUFKonfiguracja>());
  }
  ~PluginDriverDouble() { releaseAllSinks(); }

  HRESULT TestujPolaczenie() override { return end(0, testing::kConnectionOk); }
  HRESULT OdczytajParam() override { return E_NOTIMPL; }
  HRESULT Autokonfiguracja() override { return E_NOTIMPL; }
  HRESULT FunkcjaSpecjalna(std::int32_t number) override {
    calls.push_back(number);
    if (!takesSettings) return end(0, testing::kConnectionOk);
    if (failsFirst) return end(128, 0x8000003C);  // "Brak zainstalowanego sterownika ..." before any setting
    Bstr folder;
    sinkAs<DobUFKonfiguracja>()->get_KatalogDanych(folder.put());
    const std::filesystem::path file = std::filesystem::path(folder.toCp1250()) / "1" / kPluginSettingsFile;
    std::error_code error;
    settings = dob::os::readWholeFile(file, error).value_or("(none)");
    std::filesystem::remove(file, error);
    ComPtr<DobUFStatus2> status;
    sinkAs<DobUFStatus>()->QueryInterface(dob::com::iidOf<DobUFStatus2>(), status.putVoid());
    if (settings.find("kolor=") != std::string::npos) {
      const Bstr text = Bstr::fromCp1250("Konfiguracja: nie ma pola 'kolor'");
      return status->put_Koniec(128, text.get());
    }
    for (const char* line : {"Numer portu = COM7 (1001, port; COM1 | COM7)", "Pr\xea" "dko\x9c\xe6 = 9600 (1000, speed)"}) {
      const Bstr text = Bstr::fromCp1250(line);
      status->Opis2(text.get(), 0x100003E8, 0, -1, 0);
    }
    if (handsBackMedium) {  // as a driver's write-back does: the medium, then the settings
      const Bstr medium = Bstr::fromCp1250(*handsBackMedium);
      sinkAs<DobUFKonfiguracja>()->put_Medium(medium.get());
      sinkAs<DobUFKonfiguracja>()->ZapiszMedium();
      VARIANT settings;
      makeSettingsBytes({40, 0, 0, 0, 9}, &settings);
      sinkAs<DobUFKonfiguracja>()->put_Konfiguracja(settings);
      VariantClear(&settings);
    }
    return end(0, testing::kConnectionOk);
  }

  bool takesSettings = true;
  bool failsFirst = false;
  std::optional<std::string> handsBackMedium;
  std::vector<int32_t> calls;
  std::string settings;

 private:
  HRESULT end(RTCD type, int32_t code) { return sinkAs<DobUFStatus>()->KodKoniec(type, code); }
};

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitVidUZCfg();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    setenv("DOBMAR_REGISTRY", (folder / "registry.db").c_str(), 1);
    dob::os::resetRegistryStore();
    goodsDriver = makeObject<testing::FakeDriver, DobKFDrvPLU>();
    pluginDriver = makeObject<PluginDriverDouble, DobKFDrvFunSpec>();
    context.factory = [this](const KnownDriver& known, IUnknown** object, std::string&) -> HRESULT {
      if (std::string(known.name) != "VidUZ") return REGDB_E_CLASSNOTREG;
      *object = usePluginDriver ? static_cast<IUnknown*>(static_cast<DobKFDrvFunSpec*>(pluginDriver.get()))
                                : static_cast<IUnknown*>(static_cast<DobKFDrvPLU*>(goodsDriver.get()));
      (*object)->AddRef();
      return S_OK;
    };
    out = std::tmpfile();
    err = std::tmpfile();
    context.out = out;
    context.err = err;
    context.installed = [] {
      return std::vector<InstalledModelEntry>{
          {"Kasy fiskalne", "{FED75241-388C-11d9-AAE0-000C2963BED9}", "1", "PS3000", "Novitus", ""},
          {"Wagi etykietuj\xB9" "ce", "{card}", "1", "Dataprocess DSP-585", "Dobmar", ""},
          {"Drukarki fiskalne", "{7A487160-D1E1-11d5-ACB2-0000E8ECB447}", "1", "Elemis Giga", "Dobmar", ""},
          {"Drukarki fiskalne", "{A9DC91A1-CDFE-11d5-ACB0-0000E8ECB447}", "3.8.3", "POSNET THERMAL 2001", "", ""}};
    };
    ASSERT_EQ(run({"configure", "--name", "Kasa", "--model", "PS3000|Novitus", "--medium", "COM7", "--vat-map",
                   "1:1,2:2", "--price-map", "1:1", "--data", (folder / "data").string()}),
              kExitOk)
        << errors();
  }
  void TearDown() override {
    std::fclose(out);
    std::fclose(err);
    dob::os::resetRegistryStore();
  }

  int run(std::vector<std::string> arguments) {
    arguments.push_back("--store");
    arguments.push_back((folder / "devices.ini").string());
    return runDobhost(arguments, context);
  }
  std::string output() { return testing::readAll(out); }
  std::string errors() { return testing::readAll(err); }
  // What was said on standard error since the last call.
  std::string freshErrors() {
    std::string text = testing::readAll(err);
    std::rewind(err);
    EXPECT_EQ(::ftruncate(::fileno(err), 0), 0);
    return text;
  }
  // What was said on standard output since the last call.
  std::string freshOutput() {
    std::string text = testing::readAll(out);
    std::rewind(out);
    EXPECT_EQ(::ftruncate(::fileno(out), 0), 0);
    return text;
  }
  std::string goodsFile(const std::string& lines) {
    testing::writeText(folder / "towary.csv", "Id;KodPLU;Nazwa;VAT;Ceny\n" + lines);
    return (folder / "towary.csv").string();
  }
  DeviceConfiguration device(const std::string& name) {
    HostStore store;
    std::string error;
    EXPECT_TRUE(loadStore(folder / "devices.ini", store, error)) << error;
    const DeviceConfiguration* found = store.findDeviceByName(name);
    return found != nullptr ? *found : DeviceConfiguration{};
  }

  testing::TempFolder folder;
  ComPtr<testing::FakeDriver> goodsDriver;
  ComPtr<PluginDriverDouble> pluginDriver;
  bool usePluginDriver = false;
  CommandContext context;
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
};

TEST_F(CommandLineTest, AGoodsFileWithoutGoodsIsAnError) {
  for (const char* text : {"", "Id;KodPLU;Nazwa;VAT;Ceny\n"}) {
    testing::writeText(folder / "pusty.csv", text);
    EXPECT_EQ(run({"send", "--device", "1", "--goods", (folder / "pusty.csv").string()}), kExitFiles);
    EXPECT_NE(errors().find("no goods in the file"), std::string::npos) << errors();
  }
  EXPECT_TRUE(goodsDriver->sent.empty());
}

TEST_F(CommandLineTest, TheSecondGoodsOfAPluCodeAndAnUnknownRateAreRefusedBeforeTheDriver) {
  const std::string goods = goodsFile("1;10;Chleb;1;1:4.50\n2;10;Bulka;1;1:0.90\n3;11;Woda;9;1:1.99\n4;12;Sok;2;1:3.99\n");
  EXPECT_EQ(run({"send", "--device", "1", "--goods", goods}), kExitOk);  // a warning: some went through
  EXPECT_EQ(goodsDriver->sent, (std::vector<std::string>{"Chleb", "Sok"}));
  const std::string text = output();
  EXPECT_NE(text.find("[I 0x100000BE] KodPLU: kod 10 ma ju\xC5\xBC towar 1 \"Chleb\"; odrzucono (towar 2 \"Bulka\")"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[I 0x100000BE] VAT: stawki 9 nie ma na li\xC5\x9B" "cie [vat]; odrzucono (towar 3 \"Woda\")"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Wynik: ostrze\xC5\xBC" "enie"), std::string::npos) << text;
  EXPECT_NE(text.find("powodzenia 2, niepowodzenia 2"), std::string::npos) << text;
}

// After the summary a send with failures counts them by cause: the columns the refusals name, and the failures no
// refusal of a column accounts for (the double's refusal of a long name names none). A send without a refusal of a
// column says nothing more.
TEST_F(CommandLineTest, TheSummaryCountsTheFailuresByCause) {
  const std::string goods = goodsFile("1;10;Chleb;1;1:4.50\n2;10;Bulka;1;1:0.90\n3;11;Woda;9;1:1.99\n"
                                      "4;12;Sok pomara\xC5\x84" "czowy;2;1:3.99\n5;13;Kawa;1;1:9.99\n");
  EXPECT_EQ(run({"send", "--device", "1", "--goods", goods}), kExitOk);
  const std::string text = freshOutput();
  EXPECT_NE(text.find("powodzenia 2, niepowodzenia 3\n"
                      "Niepowodzenia wed\xC5\x82ug przyczyny: KodPLU 1, VAT 1, inne 1\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(run({"send", "--device", "1", "--goods", goodsFile("1;14;Sok pomara\xC5\x84" "czowy;2;1:3.99\n")}),
            kExitOperationFailed);
  EXPECT_EQ(freshOutput().find("przyczyny"), std::string::npos);
}

// A list of which nothing went through has failed, and its summary says so as its exit status does: an error, with
// the driver's text in the summary's own words (the code of the driver's warning stays on its own line).
TEST_F(CommandLineTest, AListOfWhichNothingWentThroughFails) {
  struct Case {
    const char* title;
    const char* lines;
    const char* driverSaid;  // the driver's final line
    const char* summary;     // the summary's text: the driver's without its code, or the host's words
  };
  const Case cases[] = {
      {"refused by the driver", "1;10;Nazwa o wiele za d\xC5\x82uga;1;1:1.00\n",
       "Koniec (ostrze\xC5\xBC" "enie): [W 0x40000071] Brak towar\xC3\xB3w\n", "Brak towar\xC3\xB3w"},
      {"refused by the host (the driver ends with a success)", "1;10;Chleb;9;1:1.00\n",
       "Koniec (ostrze\xC5\xBC" "enie): [OK 0x00000032] Po\xC5\x82\xC4\x85" "czenie OK\n",
       "\xC5\xBC" "aden towar nie przeszed\xC5\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(run({"send", "--device", "1", "--goods", goodsFile(c.lines)}), kExitOperationFailed);
    EXPECT_NE(freshErrors().find("no goods went through: 1 refused"), std::string::npos);
    const std::string text = freshOutput();
    EXPECT_NE(text.find(c.driverSaid), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("Wynik: b\xC5\x82\xC4\x85" "d (") + c.summary + "), powodzenia 0, niepowodzenia 1\n"),
              std::string::npos)
        << text;
  }
}

TEST_F(CommandLineTest, AModelWithoutADriverTakesTheDriverThatInstalledIt) {
  struct Case {
    const char* model;
    const char* driver;
  };
  const Case cases[] = {
      {"Dataprocess DSP-585|Dobmar", "DodAZ"},
      {"Elemis Giga|Dobmar", "ZovED"},
      {"POSNET THERMAL 2001", "Thermal"},
      {"PS3000|Novitus", "VidUZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    ASSERT_EQ(run({"configure", "--name", c.model, "--model", c.model}), kExitOk) << errors();
    EXPECT_EQ(device(c.model).driver, c.driver);
  }
  // A device whose model changes takes the new model's driver; --driver given holds. (These models have no
  // descriptor to read their positions from: the device's maps are kept on purpose.)
  ASSERT_EQ(run({"configure", "--device", "Kasa", "--model", "Elemis Giga|Dobmar", "--keep-maps"}), kExitOk);
  EXPECT_EQ(device("Kasa").driver, "ZovED");
  ASSERT_EQ(run({"configure", "--device", "Kasa", "--model", "PS3000|Novitus", "--driver", "DodAZ", "--keep-maps"}),
            kExitOk);
  EXPECT_EQ(device("Kasa").driver, "DodAZ");
}

// A register swapped for another model keeps a map only where the new model's positions are those it was made for
// (the same position under the same name in both models' descriptors). Any other map is named with the new model's
// positions and the change is refused, nothing stored, until the command gives the map again or keeps it on purpose
// with --keep-maps. Novitus and Posnet Mobile number the same rates from 1 and from 0; a Sharp's positions are its
// departments, an Elcom's its rates; an Elcom has units and no departments, a Sharp neither.
TEST_F(CommandLineTest, AModelChangeKeepsOnlyTheMapsTheNewModelsPositionsCarry) {
  context.installed = [] {
    std::vector<InstalledModelEntry> installed;
    for (const char* model : {"Novitus PS3000", "Posnet Mobile", "Sharp ER-A227P", "Elcom Euro 2100 TX27"})
      installed.push_back({"Kasy fiskalne", "{FED75241-388C-11d9-AAE0-000C2963BED9}", "1", model, "Dobmar", ""});
    return installed;
  };
  const std::string novitus = "Novitus PS3000|Dobmar", mobile = "Posnet Mobile|Dobmar";
  const std::string sharp = "Sharp ER-A227P|Dobmar", elcom = "Elcom Euro 2100 TX27|Dobmar";
  struct Case {
    const char* title;
    std::string from;
    std::vector<std::string> maps;
    std::string to;
    std::vector<std::string> given;
    int status;
    std::vector<std::string> said;  // on standard error when refused, else on standard output
    std::string unsaid;
    std::string vatMapAfter;
  };
  const std::string mobileRates = "the VAT positions of Posnet Mobile|Dobmar are 0 PTU A, 1 PTU B, 2 PTU C, 3 PTU D, "
                                  "4 PTU E, 5 PTU F, 6 PTU G";
  const std::vector<std::string> novitusMaps = {"--vat-map", "1:1,2:2,3:3,4:4,7:5", "--price-map", "1:1"};
  const Case cases[] = {
      {"Novitus again", novitus, novitusMaps, "novitus ps3000|dobmar", {}, kExitOk, {"saved in"}, "",
       "1:1,2:2,3:3,4:4,7:5"},
      {"Novitus to Posnet Mobile with its VAT map", novitus, novitusMaps, mobile,
       {"--vat-map", "0:1,1:2,2:3,3:4,6:5"}, kExitOk, {"saved in"}, "kept", "0:1,1:2,2:3,3:4,6:5"},
      {"Novitus to Posnet Mobile", novitus, novitusMaps, mobile, {}, kExitUsage,
       {"the device's model changes from Novitus PS3000|Dobmar to Posnet Mobile|Dobmar",
        "\n  vatMap = 1:1,2:2,3:3,4:4,7:5: " + mobileRates + "\nNothing was stored",
        "(--vat-map POSITION:ID,...), or keep them as they are with --keep-maps"},
       "priceMap", "1:1,2:2,3:3,4:4,7:5"},
      {"Novitus to Posnet Mobile keeping the maps", novitus, novitusMaps, mobile, {"--keep-maps"}, kExitOk,
       {"The maps made for Novitus PS3000|Dobmar are kept for Posnet Mobile|Dobmar as they are (--keep-maps):\n"
        "  vatMap = 1:1,2:2,3:3,4:4,7:5: " + mobileRates}, "priceMap", "1:1,2:2,3:3,4:4,7:5"},
      {"Posnet Mobile to Novitus", mobile, {"--vat-map", "0:1,1:2,2:3"}, novitus, {}, kExitUsage,
       {"vatMap = 0:1,1:2,2:3: the VAT positions of Novitus PS3000|Dobmar are 1 PTU A, 2 PTU B, 3 PTU C, 4 PTU D, "
        "5 PTU E, 6 PTU F, 7 PTU G"}, "", "0:1,1:2,2:3"},
      {"Sharp to Elcom", sharp, {"--vat-map", "1:1,2:2,3:3,4:4,5:5"}, elcom, {}, kExitUsage,
       {"vatMap = 1:1,2:2,3:3,4:4,5:5: the VAT positions of Elcom Euro 2100 TX27|Dobmar are 1 PTU A, 2 PTU B"}, "",
       "1:1,2:2,3:3,4:4,5:5"},
      {"Elcom to Sharp", elcom, {"--vat-map", "1:1,2:2", "--unit-map", "1:1,2:2"}, sharp, {}, kExitUsage,
       {"vatMap = 1:1,2:2: the VAT positions of Sharp ER-A227P|Dobmar are 1 Dzia\xC5\x82 1, 2 Dzia\xC5\x82 2",
        "unitMap = 1:1,2:2: Sharp ER-A227P|Dobmar has no unit positions (--unit-map= clears the map)",
        "(--vat-map POSITION:ID,... --unit-map POSITION:ID,...)"}, "", "1:1,2:2"},
      {"Novitus to Elcom", novitus, {"--vat-map", "1:1,2:2", "--group-map", "1:1:0"}, elcom, {}, kExitUsage,
       {"groupMap = 1:1:0: Elcom Euro 2100 TX27|Dobmar has no department/group positions"}, "vatMap", "1:1,2:2"},
      {"Novitus to Elcom without departments", novitus, {"--vat-map", "1:1,2:2", "--group-map", "1:1:0"}, elcom,
       {"--group-map="}, kExitOk, {"saved in"}, "", "1:1,2:2"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string name = "Kasa " + std::to_string(++number);
    std::vector<std::string> configure{"configure", "--name", name, "--model", c.from};
    configure.insert(configure.end(), c.maps.begin(), c.maps.end());
    ASSERT_EQ(run(configure), kExitOk) << freshErrors();
    freshOutput();
    std::vector<std::string> change{"configure", "--device", name, "--model", c.to};
    change.insert(change.end(), c.given.begin(), c.given.end());
    EXPECT_EQ(run(change), c.status);
    const std::string said = c.status == kExitOk ? freshOutput() : freshErrors();
    for (const std::string& text : c.said) EXPECT_NE(said.find(text), std::string::npos) << said;
    if (!c.unsaid.empty()) {
      EXPECT_EQ(said.find(c.unsaid), std::string::npos) << said;
    }
    const DeviceConfiguration after = device(name);
    EXPECT_EQ(dob::text::cp1250ToUtf8(after.model), c.status == kExitOk ? (c.to == "novitus ps3000|dobmar" ? novitus : c.to)
                                                                          : c.from);
    EXPECT_EQ(formatMap(after.vatMap, false), c.vatMapAfter);
    const bool priced = std::find(c.maps.begin(), c.maps.end(), "--price-map") != c.maps.end();
    EXPECT_EQ(formatMap(after.priceMap, false), priced ? "1:1" : "");
  }
}

TEST_F(CommandLineTest, ConfigureSaysHowThePlugInsPortIsSetAndItsHelpNamesEveryDriver) {
  EXPECT_NE(output().find("set it to this medium with: dobhost plugin-config --device 1 --set port=COM7"),
            std::string::npos)
      << output();
  EXPECT_EQ(run({"configure", "--help"}), kExitOk);
  const std::string help = output();
  for (const char* driver : {"VidUZ", "DodAZ", "ZovED", "Thermal"})
    EXPECT_NE(help.find(std::string(driver) + " ("), std::string::npos) << driver << "\n" << help;
}

TEST_F(CommandLineTest, PluginConfigHandsTheSettingsInOrderAndSaysWhichDeviceThePortIs) {
  usePluginDriver = true;
  ASSERT_EQ(runDobhost({"port", "--name", "COM7", "--path", "/dev/ttyUSB3"}, context), kExitOk) << errors();
  EXPECT_EQ(run({"plugin-config", "--device", "1", "--set", "port=COM7", "--set=Pr\xC4\x99" "dko\xC5\x9B\xC4\x87=9600"}),
            kExitOk)
      << errors();
  EXPECT_EQ(pluginDriver->calls, std::vector<int32_t>{35});
  EXPECT_EQ(pluginDriver->settings, "port=COM7\nPr\xea" "dko\x9c\xe6=9600\n");  // code page 1250, in order
  const std::string text = output();
  EXPECT_NE(text.find("Numer portu = COM7 (1001, port; COM1 | COM7)"), std::string::npos) << text;
  EXPECT_NE(text.find("COM7 is /dev/ttyUSB3 on this machine"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(folder / "data" / "1" / kPluginSettingsFile));

  // Without --set the fields are listed as they are.
  EXPECT_EQ(run({"plugin-config", "--device", "1"}), kExitOk);
  EXPECT_EQ(pluginDriver->settings, "");
}

TEST_F(CommandLineTest, PluginConfigRefusals) {
  usePluginDriver = true;
  EXPECT_EQ(run({"plugin-config", "--device", "1", "--set", "port"}), kExitUsage);
  EXPECT_NE(errors().find("--set: expected NAME=VALUE"), std::string::npos) << errors();
  EXPECT_TRUE(pluginDriver->calls.empty());

  EXPECT_EQ(run({"plugin-config", "--device", "1", "--set", "kolor=zielony"}), kExitOperationFailed);
  EXPECT_NE(output().find("nie ma pola 'kolor'"), std::string::npos) << output();

  // The direct printer's driver has no plug-in: its port is the medium.
  ASSERT_EQ(run({"configure", "--name", "Drukarka", "--model", "POSNET THERMAL 2001"}), kExitOk);
  EXPECT_EQ(run({"plugin-config", "--device", "Drukarka", "--set", "port=COM2"}), kExitUsage);
  EXPECT_NE(errors().find("the Thermal driver (direct fiscal printers) speaks to the device itself"), std::string::npos)
      << errors();

  // A plug-in without a configuration form leaves the file: said, and the file is not left for a later run.
  pluginDriver->takesSettings = false;
  EXPECT_EQ(run({"plugin-config", "--device", "1", "--set", "port=COM2"}), kExitOperationFailed);
  EXPECT_NE(errors().find("took no settings"), std::string::npos) << errors();
  EXPECT_FALSE(std::filesystem::exists(folder / "data" / "1" / kPluginSettingsFile));

  // A configuration function that failed before the plug-in ran (the driver found no such model) is the cause:
  // the form is not blamed.
  pluginDriver->takesSettings = true;
  pluginDriver->failsFirst = true;
  freshErrors();
  EXPECT_EQ(run({"plugin-config", "--device", "1", "--set", "port=COM2"}), kExitOperationFailed);
  const std::string said = freshErrors();
  EXPECT_EQ(said.find("no configuration form"), std::string::npos) << said;
  EXPECT_NE(said.find("the plug-in's configuration was not changed: the driver ended the configuration function "
                      "with the error above"),
            std::string::npos)
      << said;
  EXPECT_FALSE(std::filesystem::exists(folder / "data" / "1" / kPluginSettingsFile));
}

// A text the store file cannot hold as it is (a line break would start a line of its own: "[device 1]" a section,
// "name = Kasa" another device's key) is refused wherever it comes from, naming its field, and the store stays byte
// for byte: every text option of configure, a setting of plugin-config, and what a driver hands back.
TEST_F(CommandLineTest, ATextTheStoreCannotHoldIsRefusedNamingItsFieldAndNothingIsStored) {
  usePluginDriver = true;
  ASSERT_EQ(run({"configure", "--name", "Kasa 2", "--model", "PS3000|Novitus"}), kExitOk) << errors();
  const std::filesystem::path store = folder / "devices.ini";
  const std::string before = testing::readText(store);
  struct Bad {
    std::string byte;
    const char* named;
  };
  const Bad bads[] = {{"\n", "a line break"}, {"\r", "a carriage return"}, {std::string(1, '\0'), "a NUL"}};
  for (const Bad& bad : bads) {
    SCOPED_TRACE(bad.named);
    for (const char* option : {"name", "model", "medium", "computer", "help-file", "data", "driver", "driver-folder",
                               "company-folder"}) {
      SCOPED_TRACE(option);
      freshErrors();
      EXPECT_EQ(run({"configure", "--device", "2", std::string("--") + option, "COM3" + bad.byte + "[device 1]"}),
                kExitUsage);
      const std::string said = freshErrors();
      EXPECT_NE(said.find(std::string("dobhost: --") + option + ": the value holds " + bad.named +
                          " at character 5, which the store file cannot hold as it is; nothing was stored"),
                std::string::npos)
          << said;
      EXPECT_EQ(testing::readText(store), before);
    }
    freshErrors();
    pluginDriver->calls.clear();
    EXPECT_EQ(run({"plugin-config", "--device", "1", "--set", "speed=96" + bad.byte + "00"}), kExitUsage);
    const std::string said = freshErrors();
    EXPECT_NE(said.find(std::string("dobhost plugin-config: --set speed=96: the value holds ") + bad.named +
                        " at character 9; each --set gives one line"),
              std::string::npos)
        << said;
    EXPECT_TRUE(pluginDriver->calls.empty()) << "nothing reached the driver";
    EXPECT_EQ(testing::readText(store), before);

    pluginDriver->handsBackMedium = "COM3" + bad.byte + "name = Kasa 2";
    EXPECT_EQ(run({"plugin-config", "--device", "1"}), kExitFiles);
    const std::string handedBack = freshErrors();
    EXPECT_NE(handedBack.find("dobhost: the device's settings that the driver handed back were refused by the store: " +
                              store.string() + ": device 1's medium holds " + bad.named +
                              " at character 5, which the store file cannot hold as it is; nothing was stored"),
              std::string::npos)
        << handedBack;
    EXPECT_EQ(testing::readText(store), before);
    pluginDriver->handsBackMedium.reset();
    freshOutput();
  }
  // A device's name is its own, also when only the other device's name makes it so.
  EXPECT_EQ(run({"configure", "--device", "2", "--name", "Kasa"}), kExitUsage);
  EXPECT_EQ(testing::readText(store), before);
}

// The plug-in's settings file of one command: written only while the device is free, never over the settings another
// command keeps locked for its plug-in (a file nobody holds, left by a killed command, is written over), and taken
// away only while it is the file this command wrote.
TEST(PluginSettingsFileTest, IsWrittenOnlyWhileTheDeviceIsFreeAndTakenAwayOnlyWhileItIsItsOwn) {
  testing::TempFolder temp;
  const std::filesystem::path folder = temp / "data" / "1";
  const std::filesystem::path file = folder / kPluginSettingsFile;
  const std::vector<std::string> settings = {"port=COM2", "Pr\xC4\x99" "dko\xC5\x9B\xC4\x87=9600"};
  std::string error;
  dob::os::LockHolder holder;
  {
    int operation = 0;
    std::filesystem::create_directories(folder);
    dob::os::DeviceLock other;
    {
      const dob::os::DeviceLockOwner owner(&operation);  // another operation, as another process would be
      std::error_code ec;
      other = dob::os::DeviceLock::take(folder / dob::os::kDeviceLockFile, ec);
      ASSERT_TRUE(other.held()) << ec.message();
    }
    PluginSettingsFile refused;
    EXPECT_EQ(refused.write(folder, settings, holder, error), PluginSettingsFile::Written::DeviceBusy);
    EXPECT_EQ(holder.pid, ::getpid());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(refused.remove());
  }
  {
    testing::writeText(file, "speed=4800\n");  // another command's, locked while it runs
    const int theirs = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(theirs, LOCK_EX | LOCK_NB), 0);
    PluginSettingsFile refused;
    EXPECT_EQ(refused.write(folder, settings, holder, error), PluginSettingsFile::Written::SettingsBusy);
    EXPECT_EQ(testing::readText(file), "speed=4800\n");
    ::close(theirs);  // the other command ended without taking it away, as a killed one does
  }
  PluginSettingsFile own;
  ASSERT_EQ(own.write(folder, settings, holder, error), PluginSettingsFile::Written::Yes) << error;
  EXPECT_EQ(testing::readText(file), "port=COM2\nPr\xea" "dko\x9c\xe6=9600\n");
  {
    PluginSettingsFile second;
    EXPECT_EQ(second.write(folder, {"speed=1200"}, holder, error), PluginSettingsFile::Written::SettingsBusy);
  }
  EXPECT_TRUE(own.remove()) << "the plug-in did not take it";
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_EQ(own.write(folder, settings, holder, error), PluginSettingsFile::Written::Yes) << error;
  std::filesystem::remove(file);  // the plug-in took it
  testing::writeText(file, "speed=1200\n");  // and a later command wrote its own
  EXPECT_FALSE(own.remove());
  EXPECT_EQ(testing::readText(file), "speed=1200\n");
}

// The model is found with its letter case aside and kept as the driver names it, so the driver finds it too.
TEST_F(CommandLineTest, AModelTypedInAnotherLetterCaseIsKeptAsItIsInstalled) {
  ASSERT_EQ(run({"configure", "--name", "Kasa 2", "--model", "ps3000|NOVITUS"}), kExitOk) << errors();
  EXPECT_EQ(device("Kasa 2").model, "PS3000|Novitus");
  ASSERT_EQ(run({"configure", "--name", "Drukarka", "--model", "posnet thermal 2001"}), kExitOk) << errors();
  EXPECT_EQ(device("Drukarka").model, "POSNET THERMAL 2001");
  EXPECT_EQ(run({"configure", "--name", "Kasa 3", "--model", "PS3000"}), kExitUsage);
  EXPECT_NE(errors().find("'PS3000' is not an installed model; the installed models are:\n  PS3000|Novitus\n"),
            std::string::npos);
}

// A command line that lacks what the command needs is a wrong command line (exit status 2), said before any
// file is read or the driver made.
TEST_F(CommandLineTest, ARequiredOptionLeftOutOrEmptyIsAWrongCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    const char* said;
  };
  const Case cases[] = {
      {{"send", "--device", "1"}, "dobhost send: --goods FILE is required (see --help)\n"},
      {{"send", "--device", "1", "--goods="}, "dobhost send: --goods FILE is required (see --help)\n"},
      {{"reprice", "--device", "1"}, "dobhost reprice: --goods FILE is required (see --help)\n"},
      {{"delete", "--device", "1"}, "dobhost delete: --goods FILE is required (see --help)\n"},
      {{"check", "--device", "1"}, "dobhost check: --goods FILE is required (see --help)\n"},
      {{"check-goods", "--device", "1"}, "dobhost check-goods: --goods FILE is required (see --help)\n"},
      {{"import", "--device", "1"}, "dobhost import: --goods FILE is required (see --help)\n"},
      {{"print", "--device", "1"}, "dobhost print: --document FILE is required (see --help)\n"},
      {{"test"}, "dobhost test: --device ID|NAME is required (see --help)\n"},
      {{"print-config"}, "dobhost print-config: --device ID|NAME is required (see --help)\n"},
      {{"test", "--device", "1", "--factory=bad host!"},
       "dobhost test: --factory: 'bad host!' is not a computer name (a host name: letters, digits, '-' and '.', "
       "not starting with '-')\n"},
  };
  freshErrors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    EXPECT_EQ(run(c.arguments), kExitUsage);
    EXPECT_EQ(freshErrors(), c.said);
  }
  EXPECT_TRUE(goodsDriver->sent.empty());
  EXPECT_EQ(run({"send", "--help"}), kExitOk);
  EXPECT_NE(output().find("--goods FILE"), std::string::npos);
}

// A driver or dialog library that is not registered is named with the command that registers it.
TEST_F(CommandLineTest, AnUnregisteredDriverOrDialogLibraryIsNamedWithTheCommandThatRegistersIt) {
  struct Case {
    const char* model;
    std::vector<std::string> arguments;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"Dataprocess DSP-585|Dobmar", {"test"}, kExitNoDriver,
       "the DodAZ driver (label scales, {DCC51003-388C-11D9-AAE0-000C2963BED9}) is not registered in the registry "},
      {"Dataprocess DSP-585|Dobmar", {"test"}, kExitNoDriver, "; register it with: drivers/scaleserver -RegServer\n"},
      {"Elemis Giga|Dobmar", {"test"}, kExitNoDriver,
       "; register it with: bin/dobregsvr drivers/printerdriver.drx\n"},
      {"PS3000|Novitus", {"configure", "--dialog"}, kExitNoDriver,
       "the driver's dialog library is not registered; register it with: bin/dobregsvr "
       "drivers/registerdialogs.so (80040154)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    ASSERT_EQ(run({"configure", "--name", "Urz\xC4\x85" "dzenie", "--model", c.model}), kExitOk) << errors();
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--device", "Urz\xC4\x85" "dzenie"});
    EXPECT_EQ(run(arguments), c.status);
    const std::string said = errors();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    ASSERT_EQ(run({"configure", "--device", "Urz\xC4\x85" "dzenie", "--name", "Stare " + std::to_string(&c - cases)}),
              kExitOk);
  }
}

}  // namespace
}  // namespace dob::host
