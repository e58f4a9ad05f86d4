// A shop's everyday files and stores on the whole road: dobhost, the real program, drives the cash-register driver
// server, the device program and the Novitus plug-in against a simulated PS3000 on a pseudo-terminal. Goods files
// written in Windows-1250, a store that cannot take what the driver hands back, a device folder that cannot be made, special functions by
// number and map ids the host's lists lack. Each test has its own registry, store and data folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/commands.h"
#include "host/store.h"
#include "host/tests/faultrun.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "platform/text/codepage.h"
#include "simulators/common/simulator.h"
#include "simulators/novitus/ps3000.h"

namespace dob::host {
namespace {

using testing::Outcome;
using testing::runCaptured;
using testing::writeText;

// A name as the PS3000 holds it (code page 852) from its UTF-8 spelling.
std::string inRegister(const std::string& utf8) { return dob::text::cp1250ToCp852(dob::text::utf8ToCp1250(utf8)); }

// "Cebula złota" and "Łosoś wędzony" with the register's PLU codes 101 and 102, in Windows-1250 and in UTF-8.
const std::string kGoodsCp1250 =
    "Id;KodPLU;Nazwa;VAT;Ceny;Grupy\n1;101;Cebula z\xB3ota;1;1:2.50;1\n2;102;\xA3oso\x9C w\xEA" "dzony;1;1:9.99;1\n";
const std::string kGoodsUtf8 = dob::text::cp1250ToUtf8(kGoodsCp1250);

// The road to a simulated PS3000 on COM1 (the plug-in's own port), the store in the test's folder.
class RegisterRoad : public testing::DobhostRoad {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(registerTheRegisterServer());
    simulator.start();
    ASSERT_EQ(runCaptured(DOBHOST_PROGRAM, {"port", "--name", "COM1", "--path", simulator.portName()}, folder.path())
                  .status,
              kExitOk);
  }
  void TearDown() override { simulator.stop(); }

  // The device configuration in the store `file` (the fixture's own unless given).
  void configure(const std::filesystem::path& file, const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments{"configure", "--name", "Kasa", "--model", "Novitus PS3000|Dobmar",
                                       "--medium", "COM1", "--data", (folder / "data").string(), "--driver-folder",
                                       std::filesystem::path(DOB_UNI_STAGE_DIR).parent_path().string(),
                                       "--vat-map", "1:1,2:2,3:3", "--group-map", "1:1:0", "--price-map", "1:1"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const Outcome configured = testing::runDobhost(DOBHOST_PROGRAM, folder.path(), file, arguments);
    ASSERT_EQ(configured.status, kExitOk) << configured.err;
  }
  using RunBlocked = std::function<Outcome(const std::string& command, const std::vector<std::string>& more)>;
  void expectSettingsNotKeptWhereTheStoreCannotTakeThem(const std::filesystem::path& file, const std::string& reason,
                                                        const RunBlocked& blocked);
  static std::vector<uint8_t> storedSettings(const std::filesystem::path& file) {
    HostStore lists;
    std::string error;
    EXPECT_TRUE(loadStore(file, lists, error)) << error;
    return lists.devices.empty() ? std::vector<uint8_t>{} : lists.devices.front().settings;
  }

  dob::sim::novitus::Ps3000 register_;
  dob::sim::Simulator simulator{register_};
};

// A goods file a Windows back office wrote is refused whole, naming the line and the column and that it looks like
// Windows-1250, and nothing reaches the register; with --encoding cp1250 the register holds the names as written.
// A UTF-8 file said to be Windows-1250 is refused too, whether its characters are ones the register knows or not,
// rather than sent with two letters for each one written.
TEST_F(RegisterRoad, AGoodsFileInWindows1250IsRefusedThenTakenWithTheOption) {
  configure(store());
  writeText(folder / "towary.csv", kGoodsCp1250);
  writeText(folder / "towary-utf8.csv", kGoodsUtf8);
  writeText(folder / "towary-pol.csv", "Id;KodPLU;Nazwa;VAT;Ceny;Grupy\n1;101;Kawa \xC2\xBD kg;1;1:2.50;1\n");
  struct Refusal {
    const char* file;
    std::vector<std::string> more;
    std::string said;
  };
  const Refusal refusals[] = {
      {"towary.csv", {}, "towary.csv: line 2, column 15: the byte 0xB3 is not UTF-8 (in Windows-1250 it is '\xC5\x82': "
                         "the file looks like Windows-1250; read it with --encoding cp1250, or save it as UTF-8)"},
      {"towary-utf8.csv", {"--encoding", "cp1250"},
       "towary-utf8.csv: line 2, column 15: '\xC5\x82' is UTF-8 (in Windows-1250 these bytes would read "
       "'\xC4\xB9\xE2\x80\x9A'), as is every byte beyond ASCII in the file, so it is taken for UTF-8, not "
       "Windows-1250: leave out --encoding cp1250"},
      {"towary-pol.csv", {"--encoding", "cp1250"},
       "towary-pol.csv: line 2, column 12: '\xC2\xBD' is UTF-8 (in Windows-1250 these bytes would read "
       "'\xC3\x82\xCB\x9D'), as is every byte beyond ASCII in the file, so it is taken for UTF-8, not "
       "Windows-1250: leave out --encoding cp1250"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.file);
    std::vector<std::string> arguments{"--goods", (folder / r.file).string()};
    arguments.insert(arguments.end(), r.more.begin(), r.more.end());
    const Outcome refused = operation("send", arguments);
    EXPECT_EQ(refused.status, kExitFiles) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(r.said), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out.find("Wynik:"), std::string::npos) << refused.out;
    EXPECT_TRUE(register_.database().empty());
  }

  const Outcome sent = operation("send", {"--goods", (folder / "towary.csv").string(), "--encoding", "cp1250"});
  EXPECT_EQ(sent.status, kExitOk) << sent.out << sent.err;
  EXPECT_NE(sent.out.find("powodzenia 2, niepowodzenia 0"), std::string::npos) << sent.out;
  const std::optional<dob::sim::novitus::Plu> onion = register_.find("00101");
  const std::optional<dob::sim::novitus::Plu> salmon = register_.find("00102");
  ASSERT_TRUE(onion.has_value() && salmon.has_value()) << sent.out;
  EXPECT_EQ(onion->name, inRegister("Cebula z\xC5\x82ota"));
  EXPECT_EQ(salmon->name, inRegister("\xC5\x81oso\xC5\x9B w\xC4\x99" "dzony"));
}

// An import with --encoding cp1250 reads the goods file in Windows-1250 and writes it back in Windows-1250, the
// register's goods among the file's own, so that a send with the same option hands the register every name as it
// was: the Polish letters neither lost nor doubled.
TEST_F(RegisterRoad, AnImportInWindows1250WritesAFileThatASendReadsBackUnchanged) {
  configure(store());
  const auto plu = [](const char* key, const std::string& utf8Name, int64_t price) {
    dob::sim::novitus::Plu goods;
    goods.key = key;
    goods.name = inRegister(utf8Name);
    goods.price = price;
    return goods;
  };
  const std::string onion = "Cebula z\xC5\x82ota", salmon = "\xC5\x81oso\xC5\x9B w\xC4\x99" "dzony";
  const std::string soup = "\xC5\xBBurek \xC5\x9Bl\xC4\x85ski";
  register_.program(plu("00101", onion, 250));
  register_.program(plu("00102", salmon, 999));
  const std::filesystem::path file = folder / "towary.csv";
  writeText(file, "Id;KodPLU;Nazwa;VAT;Ceny;Grupy\n3;103;\xAFurek \x9Cl\xB9ski;1;1:5.00;1\n");

  const Outcome imported = operation("import", {"--goods", file.string(), "--encoding", "cp1250"});
  ASSERT_EQ(imported.status, kExitOk) << imported.out << imported.err;
  const std::string written = testing::readText(file);
  for (const std::string& name : {onion, salmon, soup}) {
    EXPECT_NE(written.find(dob::text::utf8ToCp1250(name)), std::string::npos) << written;
    EXPECT_EQ(written.find(name), std::string::npos) << written;
  }
  const Outcome asUtf8 = operation("send", {"--goods", file.string()});
  EXPECT_EQ(asUtf8.status, kExitFiles) << asUtf8.out << asUtf8.err;
  EXPECT_NE(asUtf8.err.find("the file looks like Windows-1250"), std::string::npos) << asUtf8.err;

  register_.program(plu("00101", "Inna", 250));
  register_.program(plu("00102", "Inna", 999));
  const Outcome sent = operation("send", {"--goods", file.string(), "--encoding", "cp1250"});
  EXPECT_EQ(sent.status, kExitOk) << sent.out << sent.err;
  EXPECT_NE(sent.out.find("powodzenia 3, niepowodzenia 0"), std::string::npos) << sent.out;
  const struct {
    const char* key;
    const std::string& name;
  } expected[] = {{"00101", onion}, {"00102", salmon}, {"00103", soup}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.key);
    const std::optional<dob::sim::novitus::Plu> held = register_.find(e.key);
    ASSERT_TRUE(held.has_value()) << sent.out;
    EXPECT_EQ(held->name, inRegister(e.name));
  }
}

// Names whose Polish letters pair up as UTF-8 where they are written in Windows-1250 ("CZĘŚĆ", "GĘŚ", "ZIÓŁKA") come
// back from the file `import --encoding cp1250` wrote, among names that do not pair up: the register holds every name
// as written. A file whose only such name pairs up throughout, and a spreadsheet's Windows-1250 file (a byte-order
// mark, CR LF line ends, a name quoted for the ';' and the '"' it holds) of one, are read as the Windows-1250 they are
// said to be (Polish letters alone), and sent as written; saved as UTF-8 the spreadsheet's file is sent as written
// too. A name holding a byte-order mark is refused with its line and column, and nothing of its file is sent.
TEST_F(RegisterRoad, NamesWhoseLettersPairUpAsUtf8ComeBackFromAnImportAndFromASpreadsheet) {
  configure(store());
  const auto plu = [](const char* key, const std::string& utf8Name) {
    dob::sim::novitus::Plu goods;
    goods.key = key;
    goods.name = inRegister(utf8Name);
    goods.price = 250;
    return goods;
  };
  const std::string part = "CZ\xC4\x98\xC5\x9A\xC4\x86", goose = "G\xC4\x98\xC5\x9A", herbs = "ZI\xC3\x93\xC5\x81KA";
  const std::string butter = "Mas\xC5\x82o";
  register_.program(plu("00101", part));
  register_.program(plu("00102", goose));
  const std::filesystem::path file = folder / "towary.csv";
  // A file whose only Polish name pairs up throughout is read as the Windows-1250 it is said to be.
  const std::string herbsOnly =
      dob::text::utf8ToCp1250("Id;KodPLU;Nazwa;VAT;Ceny;Grupy\n3;103;" + herbs + ";1;1:5.00;1\n");
  writeText(file, herbsOnly);
  const Outcome herbsRead = operation("import", {"--goods", file.string(), "--encoding", "cp1250"});
  EXPECT_EQ(herbsRead.status, kExitOk) << herbsRead.out << herbsRead.err;
  writeText(file, herbsOnly + dob::text::utf8ToCp1250("7;107;" + butter + ";1;1:7.00;1\n"));
  const Outcome imported = operation("import", {"--goods", file.string(), "--encoding", "cp1250"});
  ASSERT_EQ(imported.status, kExitOk) << imported.out << imported.err;

  const std::string shelf = goose + "; \"BIO\"";
  const std::string sheetLines =
      "Id;KodPLU;Nazwa;VAT;Ceny;Grupy\r\n4;104;\"" + goose + "; \"\"BIO\"\"\";1;1:3.00;1\r\n";
  const std::filesystem::path sheet = folder / "arkusz.csv";
  writeText(sheet, "\xEF\xBB\xBF" + dob::text::utf8ToCp1250(sheetLines));
  register_.program(plu("00101", "Inna"));
  register_.program(plu("00102", "Inna"));
  const Outcome paired = operation("send", {"--goods", sheet.string(), "--encoding", "cp1250"});
  EXPECT_EQ(paired.status, kExitOk) << paired.out << paired.err;
  ASSERT_TRUE(register_.find("00104").has_value());
  EXPECT_EQ(register_.find("00104")->name, inRegister(shelf));
  register_.program(plu("00104", "Inna"));
  writeText(sheet, "\xEF\xBB\xBF" + sheetLines);  // saved as UTF-8
  const struct {
    const std::filesystem::path& file;
    std::vector<std::string> encoding;
  } sends[] = {{file, {"--encoding", "cp1250"}}, {sheet, {}}};
  for (const auto& sent : sends) {
    std::vector<std::string> arguments{"--goods", sent.file.string()};
    arguments.insert(arguments.end(), sent.encoding.begin(), sent.encoding.end());
    const Outcome outcome = operation("send", arguments);
    EXPECT_EQ(outcome.status, kExitOk) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("niepowodzenia 0"), std::string::npos) << outcome.out;
  }
  const struct {
    const char* key;
    const std::string& name;
  } expected[] = {{"00101", part}, {"00102", goose}, {"00103", herbs}, {"00104", shelf}, {"00107", butter}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.key);
    const std::optional<dob::sim::novitus::Plu> held = register_.find(e.key);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->name, inRegister(e.name));
  }

  writeText(folder / "znak.csv", "Id;KodPLU;Nazwa;VAT;Ceny;Grupy\n5;105;Piwo jasne;1;1:3.49;1\n"
                                 "6;106;Chleb\xEF\xBB\xBF razowy;1;1:4.20;1\n");
  const Outcome refused = operation("send", {"--goods", (folder / "znak.csv").string()});
  EXPECT_EQ(refused.status, kExitFiles) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("znak.csv: line 3, column 12: a byte-order mark (U+FEFF), which is taken only before "
                             "the first line; remove it"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(register_.find("00105").has_value());
  EXPECT_FALSE(register_.find("00106").has_value());
}

// The settings the driver hands back after an operation (its header after the first one, the plug-in's record after
// plugin-config) into the store `file` when it cannot take them (`blocked` runs dobhost's command so, saying `reason`
// of the store): the tool names the file and the reason, says no "Wynik: OK" and exits 4; the store holds what it
// held. Once it can take them the same command keeps them.
void RegisterRoad::expectSettingsNotKeptWhereTheStoreCannotTakeThem(const std::filesystem::path& file,
                                                                    const std::string& reason,
                                                                    const RunBlocked& blocked) {
  const std::vector<std::vector<std::string>> commands = {{"test"}, {"plugin-config", "--set", "speed=9600"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    const std::vector<std::string> more(command.begin() + 1, command.end());
    const std::vector<uint8_t> before = storedSettings(file);
    const Outcome lost = blocked(command.front(), more);
    EXPECT_EQ(lost.status, kExitFiles) << lost.out << lost.err;
    EXPECT_NE(lost.err.find("could not be written: " + file.string() + ": " + reason), std::string::npos) << lost.err;
    EXPECT_EQ(lost.out.find("Wynik: OK"), std::string::npos) << lost.out;
    EXPECT_NE(lost.out.find("Wynik: b\xC5\x82\xC4\x85" "d (nie zapisano ustawie\xC5\x84 urz\xC4\x85" "dzenia)"),
              std::string::npos) << lost.out;
    EXPECT_EQ(storedSettings(file), before);

    const Outcome kept = testing::runOnDevice1(DOBHOST_PROGRAM, folder.path(), file, command.front(), more);
    EXPECT_EQ(kept.status, kExitOk) << kept.out << kept.err;
    EXPECT_NE(storedSettings(file), before);
  }
}

// On a full disk (a file system of the test's own, where one can be mounted).
TEST_F(RegisterRoad, SettingsTheStoreCannotKeepAreAnErrorNamingTheFile) {
  testing::MountedFolder shelf(folder / "shelf");
  if (!shelf.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  const std::filesystem::path file = folder / "shelf" / "devices.ini";
  configure(file);
  expectSettingsNotKeptWhereTheStoreCannotTakeThem(
      file, "No space left on device", [&](const std::string& command, const std::vector<std::string>& more) {
        EXPECT_TRUE(shelf.fill());
        const Outcome outcome = testing::runOnDevice1(DOBHOST_PROGRAM, folder.path(), file, command, more);
        shelf.empty();
        return outcome;
      });
}

// Past the size a file may grow to (the file-size limit of dobhost and the programs it starts, as a quota sets
// one): a store of a shop's many devices, larger than the limit, while every other file of the road stays far
// below it. Runs wherever the tests run, with no file system to mount.
TEST_F(RegisterRoad, SettingsAStoreThatCannotGrowCannotKeepAreAnErrorNamingTheFile) {
  const std::filesystem::path file = store();
  configure(file);
  constexpr rlim_t kLimit = 32 * 1024;
  std::string text = testing::readText(file);
  const std::string device = text.substr(text.find("[device 1]"));
  for (int id = 2; text.size() < 2 * kLimit; ++id) {
    std::string copy = device;
    copy.replace(0, std::string_view("[device 1]").size(), "[device " + std::to_string(id) + "]");
    copy.replace(copy.find("name = Kasa"), std::string_view("name = Kasa").size(), "name = Kasa " + std::to_string(id));
    text += "\n" + copy;
  }
  writeText(file, text);
  const RunBlocked pastTheLimit = [&](const std::string& command, const std::vector<std::string>& more) {
    const testing::FileSizeLimit limit(kLimit);
    EXPECT_TRUE(limit.set());
    return testing::runOnDevice1(DOBHOST_PROGRAM, folder.path(), file, command, more);
  };
  expectSettingsNotKeptWhereTheStoreCannotTakeThem(file, std::generic_category().message(EFBIG), pastTheLimit);
}

// A device folder that cannot be made in the data folder (a file stands where it goes) is named with the reason, not
// only "Błąd konfiguracji", and the device program does not run.
TEST_F(RegisterRoad, ADeviceFolderThatCannotBeMadeIsNamedWithTheReason) {
  configure(store());
  writeText(folder / "data" / "1", "nie folder\n");
  const Outcome refused = operation("test");
  EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("Nie mo\xC5\xBCna utworzy\xC4\x87 katalogu urz\xC4\x85" "dzenia \"" +
                             (folder / "data" / "1").string() + "\" w katalogu danych: w jego miejscu jest plik"),
            std::string::npos)
      << refused.out;
  EXPECT_NE(refused.out.find("B\xC5\x82\xC4\x85" "d katalogu danych"), std::string::npos) << refused.out;
  EXPECT_EQ(register_.commandsAccepted(), 0u);
}

// Special functions by number: a number no driver has is refused before anything is sent; with the driver's dialog
// library registered, `special` alone lists the model's functions from its card, a number the model does not offer
// is refused naming the number and the list, and deleting every goods needs --yes.
TEST_F(RegisterRoad, SpecialFunctionsAreListedAndAnUnknownOrUnconfirmedOneSendsNothing) {
  configure(store());
  dob::sim::novitus::Plu bread;
  bread.key = "00101";
  bread.name = "Chleb";
  bread.price = 450;
  register_.program(bread);
  const size_t accepted = register_.commandsAccepted();

  const Outcome unknown = operation("special", {"--number", "0"});
  EXPECT_EQ(unknown.status, kExitUsage) << unknown.out << unknown.err;
  EXPECT_NE(unknown.err.find("no driver has a special function 0"), std::string::npos) << unknown.err;
  const Outcome unlisted = operation("special");
  EXPECT_EQ(unlisted.status, kExitNoDriver) << unlisted.out << unlisted.err;
  EXPECT_NE(unlisted.err.find("registerdialogs.so"), std::string::npos) << unlisted.err;

  ASSERT_EQ(runCaptured(DOB_DOBREGSVR, {DOB_REGISTERDIALOGS_MODULE}, folder.path()).status, 0);
  const Outcome listed = operation("special");
  EXPECT_EQ(listed.status, kExitOk) << listed.out << listed.err;
  const std::string list = "\n  35  Konfiguracja\n  36  Usu\xC5\x84 sprzeda\xC5\xBC\n  37  Usu\xC5\x84 wszystkie towary";
  EXPECT_NE(listed.out.find("Special functions of Novitus PS3000|Dobmar (dobhost special --device 1 --number N):" +
                            list + "\n"),
            std::string::npos)
      << listed.out;

  struct Refusal {
    std::vector<std::string> arguments;
    std::string said;
  };
  const Refusal refusals[] = {
      {{"--number", "38"}, "Novitus PS3000|Dobmar has no special function 38; nothing was sent to the device. Its "
                           "special functions:" + list},
      {{"--number", "37"}, "special function 37 deletes every goods of the device, which cannot be undone; add --yes"},
      {{"--number", "36"}, "special function 36 deletes the sales recorded in the device"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.arguments[1]);
    const Outcome refused = operation("special", r.arguments);
    EXPECT_EQ(refused.status, kExitUsage) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(r.said), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out.find("Wynik:"), std::string::npos) << refused.out;
  }
  EXPECT_EQ(register_.commandsAccepted(), accepted);
  EXPECT_TRUE(register_.find("00101").has_value());

  const Outcome deleted = operation("special", {"--number", "37", "--yes"});
  EXPECT_EQ(deleted.status, kExitOk) << deleted.out << deleted.err;
  EXPECT_TRUE(register_.database().empty());
}

// A map id the host's lists lack is refused naming the position, the id and the list, and the store is not changed.
TEST_F(RegisterRoad, AMapIdTheHostsListsLackIsRefusedNamingIt) {
  configure(store());
  const std::string before = testing::readText(store());
  struct Case {
    std::vector<std::string> arguments;
    const char* said;
  };
  const Case cases[] = {
      {{"--price-map", "1:3"}, "--price-map: position 1 names id 3, which the [prices] list of the store lacks (its "
                               "ids: 1, 2)"},
      {{"--vat-map", "1:1,2:9"}, "--vat-map: position 2 names id 9, which the [vat] list of the store lacks"},
      {{"--group-map", "1:1:7"}, "--group-map: position 1 names id 7, which the [groups] list of the store lacks"},
      {{"--other-map", "1:1"}, "--other-map: position 1 names id 1, which the [other] list of the store lacks (the "
                               "list is empty)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> arguments{"configure", "--device", "1"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome refused = dobhost(arguments);
    EXPECT_EQ(refused.status, kExitUsage) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(c.said), std::string::npos) << refused.err;
    EXPECT_EQ(testing::readText(store()), before);
  }
  EXPECT_EQ(dobhost({"configure", "--device", "1", "--price-map", "1:2", "--group-map", "1:3:0"}).status, kExitOk);
}

}  // namespace
}  // namespace dob::host
