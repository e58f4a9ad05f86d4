// The mapping pages: assigning host items to device positions through the list and its combo, the checks on
// save, the preselection by id, the default position and each page's texts by device kind.
#include "dialogs/tests/sheetfixture.h"

#include "dialogs/universal/mappages.h"
#include "platform/text/codepage.h"

namespace dialogs_test {
namespace {

using namespace dob::dialogs;

// The fixture fills a page's device and program lists directly, points it at a three-item host set
// and runs onInit, as the sheet would before showing it.
class MapPageTest : public DialogTest {
protected:
  // A page with five device positions, none assigned, over a host set of three items.
  template <class Page>
  void load(Page& page, int32_t kind = 1) {
    page.device = positions({{1, "Stawka A"}, {2, "Stawka B"}, {3, "Stawka C"}, {4, "Stawka D"}, {5, "Stawka E"}});
    // Each program row holds -1 as its id, meaning no host item is assigned, so every row starts
    // unchecked.
    page.program = positions({{-1, "x"}, {-1, "x"}, {-1, "x"}, {-1, "x"}, {-1, "x"}});
    page.hostSet = &host_;
    page.setup.deviceKind = kind;
    page.onInit();
  }
  // Chooses the combo entry of a host id for a row, as the user does after opening the row.
  static bool assign(CMapBasePP& page, int row, int32_t id) {
    // Mimics the user: beginEdit fills the combo for the current row, the loop selects the entry
    // whose data is the id, and commitEdit reports whether the page accepted it; if no entry
    // matches, the combo keeps whatever beginEdit selected.
    page.list.current = row;
    page.beginEdit();
    for (std::size_t i = 0; i < page.combo.entries.size(); ++i) {
      if (page.combo.entries[i].data == id) page.combo.select(static_cast<int>(i));
    }
    return page.commitEdit();
  }

  EntryScope scope_;
  // Host ids 11 to 13 differ from device ids 1 to 5, so a test can tell which list a value came
  // from.
  CListaPozycji host_ = positions({{11, "VAT 23"}, {12, "VAT 2"}, {13, "VAT 8"}});
};

TEST_F(MapPageTest, OneHostItemForOneRowAndTheNoneEntryForAny) {
  CVATPP page;
  load(page);
  ASSERT_TRUE(assign(page, 2, 13));
  EXPECT_TRUE(page.list.rows[2].checked);
  EXPECT_EQ(page.list.rows[2].texts[1], "VAT 8");
  EXPECT_TRUE(page.modified);

  // Row 4 asking for the id row 2 already holds is refused and keeps -1; the message counts rows
  // from 1, so indices 4 and 2 appear as 5 and 3.
  EXPECT_FALSE(assign(page, 4, 13));
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text,
            cp1250("W wierszu 5 nie można zostosować mapowania 'VAT 8',\n ponieważ takie mapowanie istnieje już w wierszu 3."));
  EXPECT_EQ(page.program.Item(4).id, -1);

  // The none entry, -1, may go to any number of rows; assigning it clears the check mark and shows
  // the none text.
  for (int row : {0, 1, 4}) EXPECT_TRUE(assign(page, row, -1));
  EXPECT_EQ(page.list.rows[0].texts[1], cp1250("(nieużywany)"));
  EXPECT_FALSE(page.list.rows[0].checked);
}

TEST_F(MapPageTest, UntickingUnassignsAndTickingOpensTheCombo) {
  CCenyPP page;
  load(page);
  ASSERT_TRUE(assign(page, 1, 12));
  // Unticking clears the assignment at once, with no combo involved.
  EXPECT_TRUE(page.list.toggle(1, false));
  EXPECT_EQ(page.program.Item(1).id, -1);
  EXPECT_EQ(page.list.rows[1].texts[1], cp1250("(nieużywana)"));

  page.combo.visible = false;
  // Ticking an unassigned row opens the combo on that row, and the row becomes checked only after
  // a choice fires the combo's change handler.
  EXPECT_FALSE(page.list.toggle(3, true));  // refused until the choice is made
  EXPECT_FALSE(page.list.rows[3].checked);
  EXPECT_TRUE(page.combo.visible);
  EXPECT_EQ(page.list.current, 3);
  EXPECT_EQ(page.combo.shownText(), cp1250("(nieużywana)"));
  // Entry 0 is a host item, not the none entry, because the row ends up checked.
  page.combo.select(0);
  page.controls().find(kIdMapCombo)->onChange();
  EXPECT_TRUE(page.list.rows[3].checked);
  EXPECT_FALSE(page.combo.visible);
}

TEST_F(MapPageTest, TheComboOpensOnTheRowsItemByItsIdNotItsName) {
  CVATPP page;
  load(page);
  // The two host names share a prefix, so the combo must reopen by id; committing unchanged keeps
  // id 12.
  ASSERT_TRUE(assign(page, 0, 12));  // "VAT 2"; "VAT 23" is listed first
  page.list.current = 0;
  page.beginEdit();
  EXPECT_EQ(page.combo.shownText(), "VAT 2");
  ASSERT_TRUE(page.commitEdit());
  EXPECT_EQ(page.program.Item(0).id, 12);
}

TEST_F(MapPageTest, AHostSetWithoutItemsOffersOnlyTheNoneEntry) {
  CListaPozycji empty;
  CInnePP page;
  page.device = positions({{1, "Pole 1"}});
  page.program = positions({{-1, "x"}});
  page.hostSet = &empty;
  page.onInit();
  // With no host items the combo holds only the none entry, with this page's own none text.
  ASSERT_EQ(page.combo.entries.size(), 1u);
  EXPECT_EQ(page.combo.entries[0].data, -1);
  EXPECT_EQ(page.combo.entries[0].text, cp1250("(nieużywane)"));
}

TEST_F(MapPageTest, SaveChecksOfEachPage) {
  CCenyPP prices;
  load(prices);
  // exchange(true) is the save check: prices need at least one assignment and the base price, and
  // each refusal posts exactly one prompt.
  EXPECT_FALSE(prices.exchange(true));
  ASSERT_TRUE(assign(prices, 2, 11));
  EXPECT_FALSE(prices.exchange(true));  // the base price (row 1) is still unassigned
  ASSERT_TRUE(assign(prices, 0, 12));
  EXPECT_TRUE(prices.exchange(true));
  std::vector<std::string> texts;
  for (const auto& prompt : prompts.prompts()) texts.push_back(prompt.text);
  EXPECT_EQ(texts, (std::vector<std::string>{cp1250("Nie wybrano żadnego przyporządkowania."),
                                             cp1250("Nie wybrano przyporządkowania dla ceny podstawowej.")}));
  prompts.clear();
  CVATPP vat;
  load(vat);
  // The VAT page refuses an empty mapping, while the units and own-field pages accept it, so only
  // one prompt is added.
  EXPECT_FALSE(vat.exchange(true));
  CJmPP units;
  load(units);
  EXPECT_TRUE(units.exchange(true));
  CInnePP own;
  load(own);
  EXPECT_TRUE(own.exchange(true));
  EXPECT_EQ(prompts.prompts().size(), 1u);
}

TEST_F(MapPageTest, TheDefaultPositionIsChosenByIdOrNone) {
  CJmPP units;
  units.device = positions({{1, "szt"}, {2, "kg"}});
  units.device.DefaultPosition() = 2;
  units.program = positions({{-1, "x"}, {-1, "x"}});
  units.hostSet = &host_;
  units.onInit();
  // The default combo preselects by id, not index: DefaultPosition 2 is "kg" at index 1.
  EXPECT_EQ(units.defaultCombo.shownText(), "kg");
  EXPECT_EQ(units.defaultText.text, cp1250("Jednostka &domyślna:"));
  // Index 2 lies past the two items and is the none entry, so the stored default becomes -1.
  units.defaultCombo.select(2);
  units.controls().find(kIdDefaultCombo)->onChange();
  EXPECT_EQ(units.device.DefaultPosition(), -1);
  EXPECT_TRUE(units.modified);

  CJmPP unknown;
  unknown.device = positions({{1, "szt"}});
  unknown.device.DefaultPosition() = 9;
  unknown.program = positions({{-1, "x"}});
  unknown.onInit();
  // Id 9 is not in the one-item list, so the combo falls to index 1, the none entry.
  EXPECT_EQ(unknown.defaultCombo.selected, 1);
}

// Frame and column texts depend on page and kind: the prices page for kind 2 has an empty frame,
// and for kind 16 the VAT frame and device column use different words, so each is checked.
TEST_F(MapPageTest, TextsOfEachPageByDeviceKind) {
  const struct {
    const char* page;
    int32_t kind;
    bool departments;
    const char* frame;
    const char* device;
    const char* program;
  } cases[] = {
      {"ceny", 1, false, "Przyporządkowanie cen w kasie i programie:", "W kasie", "W programie"},
      {"ceny", 8, false, "Przyporządkowanie cen w wadze i programie:", "W wadze", "W programie"},
      {"ceny", 2, false, "", "W drukarce", "W programie"},
      {"vat", 2, false, "Przyporządkowanie stawek VAT w drukarce i programie:", "W drukarce", "W programie"},
      {"vat", 8, false, "Przyporządkowanie stawek VAT w wadze i programie:", "W wadze", "W programie"},
      {"vat", 16, false, "Przyporządkowanie stawek VAT w kasie i programie:", "W urządzeniu", "W programie"},
      {"dzialy", 1, true, "Przyporządkowanie działów w kasie grupom w programie:", "Działy w kasie", "Grupy w programie"},
      {"dzialy", 8, true, "Przyporządkowanie działów w wadze grupom w programie:", "Działy w wadze", "Grupy w programie"},
      {"dzialy", 8, false, "Przyporządkowanie grup w wadze grupom w programie:", "Grupy w wadze", "Grupy w programie"},
      {"jm", 1, false, "Przyporządkowanie jednostek miar w kasie i programie:", "W kasie", "W programie"},
      {"jm", 2, false, "Przyporządkowanie jednostek miar w drukarce i programie:", "W drukarce", "W programie"},
      {"jm", 8, false, "Przyporządkowanie jednostek miar w wadze i programie:", "W wadze", "W programie"},
      {"jm", 16, false, "Przyporządkowanie jednostek miar w urządzeniu i programie:", "W urządzeniu", "W programie"},
      {"inne", 8, false, "Przyporządkowanie atrybutów towaru polom własnym", "Atrybuty towaru w wadze", "Pola własne w programie"},
      {"inne", 1, false, "Przyporządkowanie atrybutów towaru polom własnym", "Atrybuty towaru w kasie", "Pola własne w programie"},
  };
  for (const auto& each : cases) {
    std::unique_ptr<CMapBasePP> page;
    const std::string name = each.page;
    if (name == "ceny") page = std::make_unique<CCenyPP>();
    if (name == "vat") page = std::make_unique<CVATPP>();
    if (name == "jm") page = std::make_unique<CJmPP>();
    if (name == "inne") page = std::make_unique<CInnePP>();
    if (name == "dzialy") {
      auto departments = std::make_unique<CDzialyPP>();
      // The flag is set before load runs onInit, and it also chooses the page caption.
      departments->departments = each.departments;
      EXPECT_EQ(departments->caption(), each.departments ? cp1250("Działy") : "Grupy");
      page = std::move(departments);
    }
    load(*page, each.kind);
    EXPECT_EQ(page->frame.text, cp1250(each.frame)) << name << " " << each.kind;
    EXPECT_EQ(page->list.columns, (std::vector<std::string>{cp1250(each.device), cp1250(each.program)}))
        << name << " " << each.kind;
  }
}

// The two-level page: which list a choice goes to and which duplicates are refused, by mode and column.
TEST_F(MapPageTest, TwoLevelCommitsByModeAndColumn) {
  // Each list gets its own id range, 21 to 22 and 31 to 32, so the results show which list
  // received a choice.
  const CListaPozycji taxes = positions({{21, "Podatek A"}, {22, "Podatek B"}});
  const CListaPozycji groups = positions({{31, "Grupa X"}, {32, "Grupa Y"}});
  const struct {
    int mode;
    int column;
    int32_t id;
    bool accepted;
    int32_t first, second;  // row 2 afterwards
  } cases[] = {
      {2, 2, 31, false, -1, -1},  // the second list is unique
      {2, 2, 32, true, -1, 32},
      {2, 1, 21, true, 21, -1},   // in mode 2 the kind is fixed: the first list may repeat
      {3, 1, 21, false, -1, -1},  // in mode 3 it may not
      {3, 1, 22, true, 22, -1},
      {1, 1, 22, true, -1, 22},   // mode 1 stores the first column's choice in the second list
  };
  for (const auto& each : cases) {
    prompts.clear();
    CDzialy2PP page;
    // A fresh page per case: row 0 holds 21 and 31, and row 1 is empty in both lists, so picking
    // 21 or 31 tests the duplicate rule.
    page.device = positions({{1, "Dział 1"}, {2, "Dział 2"}});
    page.first = positions({{21, "?"}, {-1, "?"}});
    page.second = positions({{31, "Grupa X"}, {-1, "?"}});
    page.firstSet = &taxes;
    page.secondSet = &groups;
    page.setup.mode = each.mode;
    page.onInit();
    // onInit renames the first list's entries by id from its host set.
    EXPECT_EQ(page.first.Item(0).name, "Podatek A");
    page.list.current = 1;
    page.beginEdit(each.column);
    // The column decides which combo the choice is made in.
    dob::ui::ComboBox& combo = each.column == 2 ? page.combo2 : page.combo1;
    for (std::size_t i = 0; i < combo.entries.size(); ++i) {
      if (combo.entries[i].data == each.id) combo.select(static_cast<int>(i));
    }
    EXPECT_EQ(page.commitEdit(each.column), each.accepted) << each.mode << "/" << each.column << "/" << each.id;
    EXPECT_EQ(page.first.Item(1).id, each.first) << each.mode << "/" << each.column << "/" << each.id;
    EXPECT_EQ(page.second.Item(1).id, each.second) << each.mode << "/" << each.column << "/" << each.id;
    // A refusal shows exactly one prompt, and an accepted choice shows none.
    EXPECT_EQ(prompts.prompts().size(), each.accepted ? 0u : 1u);
  }
}

TEST_F(MapPageTest, TwoLevelModeChangeAsksAndNoPutsTheRadioBack) {
  // Answering no restores the radio and leaves the page unmodified; answering yes switches to mode
  // 3, clears the first list and drops a column.
  CDzialy2PP page;
  page.device = positions({{1, "Dział 1"}});
  page.first = positions({{21, "Podatek A"}});
  page.second = positions({{31, "Grupa X"}});
  page.setup.mode = 2;
  page.onInit();
  EXPECT_EQ(page.list.columns.size(), 3u);
  prompts.queueAnswer(IDNO);
  // Radio index 0 stands for mode 3 and index 1 for mode 2, as the checks after each answer show.
  page.modeRadio.selected = 0;
  page.controls().find(kIdModeDevice)->onChange();
  EXPECT_EQ(page.modeRadio.selected, 1);
  EXPECT_EQ(page.setup.mode, 2);
  EXPECT_FALSE(page.modified);
  prompts.queueAnswer(IDYES);
  page.modeRadio.selected = 0;
  page.controls().find(kIdModeDevice)->onChange();
  EXPECT_EQ(page.setup.mode, 3);
  EXPECT_TRUE(page.kindMayChange);
  EXPECT_EQ(page.first.Item(0).id, -1);
  EXPECT_EQ(page.list.columns.size(), 2u);
  EXPECT_TRUE(page.modified);
  ASSERT_EQ(prompts.prompts().size(), 2u);
  EXPECT_EQ(prompts.prompts()[0].text, cp1250("Czy na pewno chcesz zmienić rodzaj przyporządkowania?"));
  EXPECT_FALSE(page.exchange(true));  // mode 3 with nothing in the first list
}

TEST_F(MapPageTest, ReadAndWriteButtonsSendTheirPagesCommands) {
  CVATReadWritePP page;
  std::vector<int> commands;
  page.setCommandSink([&](int command) { commands.push_back(command); });
  page.readAllowed = true;
  load(page);
  EXPECT_TRUE(page.read.visible);
  EXPECT_TRUE(page.write.visible);
  // Each button's control id is the command sent to the sink, in the order the buttons are
  // clicked.
  page.controls().find(3620)->onChange();
  page.controls().find(3621)->onChange();
  EXPECT_EQ(commands, (std::vector<int>{3620, 3621}));
  CDzialyReadWritePP departments;
  departments.writeAllowed = false;
  // With writeAllowed false the write button is hidden, and since load defaults the kind to 1, the
  // departments frame takes the kind-1 wording.
  load(departments);
  EXPECT_FALSE(departments.write.visible);
  EXPECT_EQ(departments.frame.text, cp1250("Przyporządkowanie działów w kasie grupom w programie:"));
}

}  // namespace
}  // namespace dialogs_test
