// The basic, connection and additional pages: validation, the computer the device is attached to, the
// warehouse and the identification combos, and the data folder.
#include "dialogs/tests/sheetfixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "dialogs/universal/basicpage.h"
#include "dialogs/universal/connectionpage.h"
#include "platform/text/codepage.h"

namespace dialogs_test {
namespace {

using namespace dob::dialogs;

// Each page test holds an EntryScope for its whole run.
class PageTest : public DialogTest {
protected:
  EntryScope scope_;
};

// Each name and attachment is checked by exchange(true). An accepted case raises no prompt and
// asks for no focus. A refused case raises one prompt titled "Konfiguracja" and asks for focus on
// the offending control.
TEST_F(PageTest, TheBasicPageRefusesBadNamesAndAMissingComputer) {
  ComputerNamesScope names("kasa-pc");
  // Every forbidden character, including the tab, gets this same message.
  const std::string forbidden = cp1250("Nazwa urządzenia fiskalnego nie może zawierać następujących znaków: \\ / : * ? \" < > | ");
  const struct {
    std::string name;
    int attachment;
    std::string computer;
    std::string message;  // empty: accepted
    // The control id expected to take focus; 0 stands for no request, because of the value_or(0)
    // below.
    int focus;
  } cases[] = {
      {"", 0, "", cp1250("Nie podano nazwy urządzenia."), kIdDeviceName},
      {std::string(50, 'x'), 0, "", "", 0},
      {std::string(51, 'x'), 0, "", cp1250("Nazwa urządzenia może mieć najwyżej 50 znaków."), kIdDeviceName},
      {"a\\b", 0, "", forbidden, kIdDeviceName}, {"a/b", 0, "", forbidden, kIdDeviceName},
      {"a:b", 0, "", forbidden, kIdDeviceName},  {"a*b", 0, "", forbidden, kIdDeviceName},
      {"a?b", 0, "", forbidden, kIdDeviceName},  {"a\"b", 0, "", forbidden, kIdDeviceName},
      {"a<b", 0, "", forbidden, kIdDeviceName},  {"a>b", 0, "", forbidden, kIdDeviceName},
      {"a|b", 0, "", forbidden, kIdDeviceName},  {"a\tb", 0, "", forbidden, kIdDeviceName},
      {"Kasa", 1, "", cp1250("Nie podano nazwy komputera."), kIdComputer},
      {"Kasa", 1, "SKLEP", "", 0},
  };
  for (const auto& each : cases) {
    // Prompts are cleared per case so that each count covers one case only.
    prompts.clear();
    CPodstawowePP page(kTemplateBasicPrinter);
    page.onInit();
    page.name.text = each.name;
    page.attached.selected = each.attachment;
    page.computer.text = each.computer;
    // exchange(true) returns true only when the page accepts its data. For example, 50 characters
    // pass and 51 are refused, and attachment 1 with an empty computer name is refused.
    EXPECT_EQ(page.exchange(true), each.message.empty()) << each.name;
    EXPECT_EQ(page.takeFocusRequest().value_or(0), each.focus) << each.name;
    if (each.message.empty()) {
      EXPECT_TRUE(prompts.prompts().empty()) << each.name;
    } else {
      ASSERT_EQ(prompts.prompts().size(), 1u) << each.name;
      EXPECT_EQ(prompts.prompts()[0].text, each.message);
      EXPECT_EQ(prompts.prompts()[0].caption, "Konfiguracja");
    }
  }
}

// A stored name is compared to the local name without regard to case and to list entries only in
// full. "KASA-PC" means this computer (attachment 0) but is shown as stored. "PC1" is not taken
// for the earlier "PC10". An empty name means this computer.
TEST_F(PageTest, TheStoredComputerIsMatchedWholeNeverByItsBeginning) {
  const std::string longName(40, 'h');
  const struct {
    std::string local;
    std::string stored;
    int attachment;
    std::string shown;
    std::string effective;
  } cases[] = {
      {"kasa-pc", "KASA-PC", 0, "KASA-PC", "kasa-pc"},  // this computer in other letters
      {"kasa-pc", "PC1", 1, "PC1", "PC1"},              // "PC10" is listed first
      {longName, longName, 0, longName, longName},      // a long host name stays whole
      {"kasa-pc", "", 0, "", "kasa-pc"},
  };
  for (const auto& each : cases) {
    ComputerNamesScope names(each.local, {"PC10", "PC1"});
    CPodstawowePP page(kTemplateBasicOther);
    // PC10 is already in the combo before onInit, so a match on a prefix would land on it first.
    page.computer.add("PC10");
    page.computerName = each.stored;
    page.onInit();
    EXPECT_EQ(page.attachment, each.attachment) << each.stored;
    EXPECT_EQ(page.computer.enabled, each.attachment == 1) << each.stored;
    EXPECT_EQ(page.computer.shownText(), each.shown) << each.stored;
    page.name.text = "Waga";
    ASSERT_TRUE(page.exchange(true)) << each.stored;
    // With attachment 0 the effective computer is the local name, whatever was stored.
    EXPECT_EQ(page.effectiveComputer(), each.effective) << each.stored;
    // Loading the stored values and saving them unchanged leaves the page unmodified.
    EXPECT_FALSE(page.modified);
  }
}

TEST_F(PageTest, TheComputerListComesFromTheNetworkAndKeepsTheTypedName) {
  ComputerNamesScope names("kasa-pc", {"PC10", "SERWER"});
  CPodstawowePP page(kTemplateBasicOther);
  page.computerName = "PC1";
  page.onInit();
  // Dropping the list down fetches the network names, PC10 and SERWER, and adds them next to the
  // typed PC1, giving 3 entries. PC10 is first, and the shown text stays PC1.
  page.computer.onDropDown();
  ASSERT_EQ(page.computer.entries.size(), 3u);
  EXPECT_EQ(page.computer.entries[0].text, "PC10");
  EXPECT_EQ(page.computer.shownText(), "PC1");

  // A network that cannot be browsed leaves the list as it was.
  dob::dialogs::ComputerNames failing{[] { return std::string("kasa-pc"); },
                                      [](std::vector<std::string>&) { return false; }};
  // This browser always fails. After SERWER is selected, a second drop-down keeps the three
  // entries and the selection.
  auto previous = setComputerNames(failing);
  page.computer.select(1);
  page.computer.onDropDown();
  EXPECT_EQ(page.computer.entries.size(), 3u);
  EXPECT_EQ(page.computer.shownText(), "SERWER");
  setComputerNames(std::move(previous));
}

TEST_F(PageTest, WithoutThisComputersNameTheBasicPageRefusesToSave) {
  // An empty local name leaves "this computer" without a name to save, so the same prompt as a
  // missing computer name appears.
  ComputerNamesScope names("");
  CPodstawowePP page(kTemplateBasicOther);
  page.onInit();
  page.name.text = "Waga";
  EXPECT_FALSE(page.exchange(true));
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text, cp1250("Nie podano nazwy komputera."));
}

// The warehouse combo selects by id rather than by position. Id 7 is at index 1 and id 4 at index
// 0. An unknown id (99) falls back to index 0. Saving after index 1 is selected always writes id
// 7.
TEST_F(PageTest, TheWarehouseOfACashRegisterIsChosenById) {
  ComputerNamesScope names("kasa-pc");
  const CListaPozycji warehouses = positions({{4, "Główny"}, {7, "Zaplecze"}});
  const struct {
    int32_t stored;
    int selected;
  } cases[] = {{7, 1}, {4, 0}, {99, 0}};
  for (const auto& each : cases) {
    CPodstawowePP page(kTemplateBasicCashRegister);
    page.warehouses = &warehouses;
    page.warehouseId = each.stored;
    page.deviceName = "Kasa";
    page.onInit();
    EXPECT_EQ(page.warehouse.selected, each.selected) << each.stored;
    page.warehouse.select(1);
    ASSERT_TRUE(page.exchange(true));
    EXPECT_EQ(page.warehouseId, 7);
  }
  CPodstawowePP printer(kTemplateBasicPrinter);
  // Only the cash register template has a warehouse control.
  EXPECT_EQ(printer.controls().find(kIdWarehouse), nullptr);
}

TEST_F(PageTest, EditsMarkTheBasicPageModified) {
  ComputerNamesScope names("kasa-pc");
  // A change in any of these five controls must set modified.
  for (int id : {kIdDeviceName, kIdThisComputer, kIdOtherComputer, kIdComputer, kIdShared}) {
    CPodstawowePP page(kTemplateBasicOther);
    page.onInit();
    page.controls().find(id)->onChange();
    EXPECT_TRUE(page.modified) << id;
  }
  CPodstawowePP page(kTemplateBasicOther);
  page.computerName = "SKLEP";
  page.onInit();
  // Choosing this computer disables the computer combo, and choosing another computer enables it
  // again.
  page.controls().find(kIdThisComputer)->onChange();
  EXPECT_FALSE(page.computer.enabled);
  page.controls().find(kIdOtherComputer)->onChange();
  EXPECT_TRUE(page.computer.enabled);
}

// Both combos follow the same rules. Kind 2, or nothing allowed, hides them. Bit 1 allows the PLU
// code and bit 2 the barcode. A combo is enabled only when both are allowed. The selection is the
// current value's position among the listed entries: value 2 is index 1 of two entries, but index
// 0 when the barcode is listed alone.
TEST_F(PageTest, IdentificationCombosByDeviceKindAndWhatTheModelAllows) {
  const struct {
    int32_t kind;
    int32_t allowed;
    int current;
    bool visible, enabled;
    std::vector<std::string> entries;
    int selected;
  } cases[] = {
      {2, 3, 1, false, false, {}, -1},
      {1, 0, 1, false, false, {}, -1},
      {1, 1, 1, true, false, {"kod PLU"}, 0},
      {1, 3, 2, true, true, {"kod PLU", "kod kreskowy"}, 1},
      {8, 2, 2, true, false, {"kod kreskowy"}, 0},
  };
  for (const auto& each : cases) {
    CDodatkoweUniPP page;
    page.deviceKind = each.kind;
    page.allowedGoods = each.allowed;
    page.allowedPackage = each.allowed;
    page.goodsIdentification = each.current;
    page.packageIdentification = each.current;
    page.onInit();
    for (const dob::ui::ComboBox* combo : {&page.goods, &page.package}) {
      EXPECT_EQ(combo->visible, each.visible) << each.kind << "/" << each.allowed;
      EXPECT_EQ(combo->enabled, each.enabled) << each.kind << "/" << each.allowed;
      std::vector<std::string> texts;
      for (const auto& entry : combo->entries) texts.push_back(entry.text);
      EXPECT_EQ(texts, each.entries);
      EXPECT_EQ(combo->selected, each.selected);
    }
  }
  CDodatkoweUniPP page;
  page.allowedGoods = 3;
  page.onInit();
  page.goods.select(1);
  // The change handler maps index 1 back to value 2 and marks the page modified.
  page.controls().find(kIdGoodsIdentification)->onChange();
  EXPECT_EQ(page.goodsIdentification, 2);
  EXPECT_TRUE(page.modified);
}

// Only a real directory reached without a symlink is handed to the opener, and without its
// trailing slash. The link, the plain file and the missing path each raise a prompt instead, 3 in
// all.
TEST_F(PageTest, OnlyAnExistingFolderReachedWithoutALinkIsOpened) {
  std::vector<std::string> opened;
  auto previous = setFolderOpener([&](const std::string& folder) { opened.push_back(folder); });
  const std::string dir = (folder_ / "dane").string();
  ::mkdir(dir.c_str(), 0700);
  const std::string link = (folder_ / "link").string();
  // The symlink case below is meaningful only if the link was actually created.
  ASSERT_EQ(::symlink(dir.c_str(), link.c_str()), 0);
  const std::string file = write("plik.desktop", "x");
  for (const std::string& path : {dir + "/", link, file, (folder_ / "brak").string()}) {
    CDodatkoweUniPP page;
    page.dataFolder = path;
    page.openDataFolder();
  }
  EXPECT_EQ(opened, std::vector<std::string>{dir});
  EXPECT_EQ(prompts.prompts().size(), 3u);
  setFolderOpener(std::move(previous));
}

// With checkAllowed set, the check button is enabled and the configure button disabled. Each
// button's change is passed to the command sink as its own control id.
TEST_F(PageTest, TheConnectionPageForwardsItsButtons) {
  CPolaczenieUniPP page;
  std::vector<int> commands;
  page.setCommandSink([&](int command) { commands.push_back(command); });
  page.checkAllowed = true;
  page.onInit();
  EXPECT_TRUE(page.check.enabled);
  EXPECT_FALSE(page.configure.enabled);
  page.controls().find(3600)->onChange();
  page.controls().find(3603)->onChange();
  EXPECT_EQ(commands, (std::vector<int>{3600, 3603}));
}

}  // namespace
}  // namespace dialogs_test
