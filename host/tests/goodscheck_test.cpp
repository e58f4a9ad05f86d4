// The host's own look at a goods list before a driver gets it, and how its refusals and notes are shown.
#include "host/goodscheck.h"

#include <gtest/gtest.h>

#include "framework/descriptor/goodsrules.h"
#include "host/comhelpers.h"
#include "host/messages.h"
#include "host/status.h"
#include "host/tests/testutil.h"
#include "host/unitmap.h"
#include "platform/com/bstr.h"

namespace dob::host {
namespace {

// Builds a goods record whose name is "Towar " plus the id, so goods 3 is named "Towar 3", the
// name a duplicate-PLU refusal quotes for the goods already holding the code; kind defaults to 1,
// and the cases pass 4 where they mean packaging.
GoodsRecord goods(int32_t id, const std::string& plu, int32_t vat, uint8_t kind = 1) {
  GoodsRecord record;
  record.id = id;
  record.plu = plu;
  record.vatId = vat;
  record.kind = kind;
  record.name = "Towar " + std::to_string(id);
  return record;
}

// Keeps the list's order, so comparing against an expected id vector checks which goods were
// accepted and in what order.
std::vector<int32_t> idsOf(const std::vector<GoodsRecord>& list) {
  std::vector<int32_t> ids;
  for (const GoodsRecord& record : list) ids.push_back(record.id);
  return ids;
}

TEST(GoodsCheckTest, WhatTheHostRefusesAndWhatItNotes) {
  const std::vector<HostEntry> vat = {{1, "A", 230000}, {2, "B", 80000}};
  const std::vector<MapEntry> vatMap = {{1, 1, 0}};  // the device knows the host's rate 1 only
  const std::vector<MapEntry> noMap;
  struct Case {
    const char* title;
    std::vector<GoodsRecord> list;
    // Positional rules: the host's rate list, the device's VAT map, then flags; across the cases a
    // set third flag silences the map note, a set fourth turns on the duplicate-PLU refusal, and a
    // fifth given as false in the last case alone lets unknown rate 9 through.
    GoodsCheckRules rules;
    std::vector<int32_t> accepted;
    // Keyed by goods id, so this table checks what was refused but not in what order; the in-place
    // test below checks the order.
    std::map<int32_t, std::string> refused;  // id -> text
    std::map<int32_t, std::string> notes;
  };
  const Case cases[] = {
      {"a VAT id the [vat] list lacks",
       {goods(1, "10", 1), goods(2, "11", 9)},
       {&vat, &vatMap, false, false},
       {1},
       {{2, "VAT: stawki 9 nie ma na li\x9c" "cie [vat]; odrzucono"}},
       {}},
      {"no VAT id given is no unknown rate, but the device's map has no place for it",
       {goods(1, "10", 0)},
       {&vat, &vatMap, false, false},
       {1},
       {},
       {{1, "VAT: towar nie ma stawki VAT"}}},
      {"a rate the device's map leaves out is the driver's refusal, with the host's note",
       {goods(1, "10", 1), goods(2, "11", 2)},
       {&vat, &vatMap, false, false},
       {1, 2},
       {},
       {{2, "VAT: stawki 2 nie ma w mapie VAT urz\xb9" "dzenia (vatMap)"}}},
      {"a driver that maps rates itself, or a device without a map, needs no note",
       {goods(1, "10", 2)},
       {&vat, &vatMap, true, false},
       {1},
       {},
       {}},
      {"without a map the host's ids go as they are", {goods(1, "10", 2)}, {&vat, &noMap, false, false}, {1}, {}, {}},
      {"one PLU code twice: the first stands",
       {goods(1, "10", 1), goods(2, "10", 1), goods(3, "11", 1), goods(4, "10", 1)},
       {&vat, &vatMap, false, true},
       {1, 3},
       {{2, "KodPLU: kod 10 ma ju\xbf towar 1 \"Towar 1\"; odrzucono"},
        {4, "KodPLU: kod 10 ma ju\xbf towar 1 \"Towar 1\"; odrzucono"}},
       {}},
      {"packaging keeps its codes apart from the goods", {goods(1, "1", 1, 4), goods(2, "1", 1)},
       {&vat, &vatMap, false, true}, {1, 2}, {}, {}},
      {"goods without a PLU code are the driver's to judge", {goods(1, "", 1), goods(2, "", 1)},
       {&vat, &vatMap, false, true}, {1, 2}, {}, {}},
      {"deleting or checking keeps doubles", {goods(1, "10", 1), goods(2, "10", 1)}, {&vat, &vatMap, false, false},
       {1, 2}, {}, {}},
      {"deleting: the rates do not matter", {goods(1, "10", 9), goods(2, "11", 2)}, {&vat, &vatMap, false, false, false},
       {1, 2}, {}, {}},
  };
  // SCOPED_TRACE prefixes any failure with the case title, since every case shares these
  // assertions.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // c.list is const, so the check gets a copy and each case starts from its own untouched list.
    const GoodsCheck check = checkGoodsList(c.list, c.rules);
    EXPECT_EQ(idsOf(check.accepted), c.accepted);
    std::map<int32_t, std::string> refused;
    // Refusals are keyed by id here; two refusals of one goods would leave only the last text.
    for (const GoodsRefusal& refusal : check.refused) refused[refusal.id] = refusal.text;
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(check.notes, c.notes);
  }
}

// A register whose VAT rates are positions 0 to 6 and whose units are positions too, for goods but not packaging.
ModelDescription registerWithUnits() {
  // Positions are filed under the descriptor flag of each device map kind, which is where the
  // check finds VAT positions 0 to 6 and unit positions 0 to 3.
  ModelDescription model;
  model.positions[deviceMapKind(&DeviceConfiguration::vatMap).descriptorFlag] = {
      {0, "PTU A"}, {1, "PTU B"}, {2, "PTU C"}, {3, "PTU D"}, {4, "PTU E"}, {5, "PTU F"}, {6, "PTU G"}};
  model.positions[deviceMapKind(&DeviceConfiguration::unitMap).descriptorFlag] = {
      {0, "szt."}, {1, "kg"}, {2, "l"}, {3, "m"}};
  // Only goods carry the unit field; packaging lacks it, which is why the packaging case below,
  // with no unit and an empty map, expects no note.
  model.goods.fields = kFieldKodPLU | kFieldNazwa | kFieldVAT | kFieldJednostkaMiary;
  model.packaging.fields = kFieldKodPLU | kFieldNazwa | kFieldVAT;
  return model;
}

// The PLU code is the id as text and the rate is host rate 1, which the VAT map below puts at
// position 0, so these goods raise no VAT note.
GoodsRecord goodsIn(int32_t id, const std::string& unit, uint8_t kind = 1) {
  GoodsRecord record = goods(id, std::to_string(id), 1, kind);
  record.unit = unit;
  return record;
}

// The refusals the driver gives no reason for get the host's note naming the map, its option and the position: a
// unit the device's unit map does not find (an empty one too), a VAT rate at a position the model lacks.
TEST(GoodsCheckTest, TheNoteOfARefusalNamesTheMapItsOptionAndThePosition) {
  const ModelDescription model = registerWithUnits();
  const std::vector<HostEntry> vat = {{1, "A", 230000}, {5, "E zw.", 0}};
  const std::vector<HostEntry> units = {{1, "szt."}, {2, "kg"}, {5, "opak."}};
  // Entries read position then host id: host rate 1 at position 0, host rate 5 at position 7, a
  // position the model's seven VAT positions lack.
  const std::vector<MapEntry> vatMap = {{0, 1, 0}, {7, 5, 0}};
  struct Case {
    const char* title;
    GoodsRecord goods;
    std::vector<MapEntry> unitMap;
    std::string note;  // empty: none
  };
  const std::string jm = "JM: jednostki '";
  const std::string notMapped = "' nie ma w mapie jednostek urz\xb9" "dzenia (unitMap)";
  // Traced for the second case: the map holds only 1:2 (kg), the goods' unit is host unit 1,
  // "szt.", which model position 0 shares, so the note suggests the existing entry plus 0:1; with
  // an empty map every name-matched position is suggested, 0:1,1:2.
  const Case cases[] = {
      {"a unit the map finds, letter case aside", goodsIn(1, "SZT."), {{0, 1, 0}}, ""},
      {"a unit of the same name as a position the map leaves free", goodsIn(1, "szt."), {{1, 2, 0}},
       jm + "szt." + notMapped + "; urz\xb9" "dzenie ma j\xb9 na pozycji 0 (--unit-map 1:2,0:1)"},
      {"an empty map", goodsIn(1, "kg"), {},
       jm + "kg" + notMapped + "; urz\xb9" "dzenie ma j\xb9 na pozycji 1 (--unit-map 0:1,1:2)"},
      {"a unit of no position's name", goodsIn(1, "opak."), {{0, 1, 0}},
       jm + "opak." + notMapped + "; --unit-map POZYCJA:ID da jej pozycj\xea (pozycje jednostek urz\xb9" "dzenia: 0 "
       "szt., 1 kg, 2 l, 3 m)"},
      {"a unit the [units] list lacks", goodsIn(1, "litr"), {{0, 1, 0}},
       jm + "litr' nie ma na li\x9c" "cie [units] ani w mapie jednostek urz\xb9" "dzenia (unitMap); dopisz j\xb9 do "
       "listy [units], a --unit-map POZYCJA:ID da jej pozycj\xea (pozycje jednostek urz\xb9" "dzenia: 0 szt., 1 kg, "
       "2 l, 3 m)"},
      {"no unit, the map naming no position 0: what an import of the register's pieces gives", goodsIn(1, ""),
       {{1, 2, 0}},
       "JM: towar nie ma jednostki miary, a urz\xb9" "dzenie bierze j\xb9 z mapy jednostek (unitMap): podaj w JM "
       "jednostk\xea mapy: kg (pozycja 1); import nie daje jednostki towarom pozycji, kt\xf3rym mapa jej nie daje: 0 "
       "szt., 2 l, 3 m (--unit-map 1:2,0:1)"},
      {"packaging takes no unit", goodsIn(1, "", 4), {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The fourth flag is on, as in the duplicate cases; each case then adds the model, its name,
    // its own unit map and the host's units, which the unit notes draw on.
    GoodsCheckRules rules{&vat, &vatMap, false, true};
    rules.model = &model;
    rules.modelName = "POSNET NEO|Dobmar";
    rules.unitMap = &c.unitMap;
    rules.units = &units;
    const GoodsCheck check = checkGoodsList({c.goods}, rules);
    std::map<int32_t, std::string> notes;
    if (!c.note.empty()) notes[1] = c.note;
    EXPECT_EQ(check.notes, notes);
  }

  // Host rate 5 kept at position 7 from a register whose VAT positions run to 7; with units unmapped besides.
  GoodsRecord exempt = goodsIn(2, "");
  exempt.vatId = 5;
  // Fresh rules without a unit map or unit list: the check then gives only the VAT note, though
  // the goods has no unit.
  GoodsCheckRules rules{&vat, &vatMap, false, true};
  rules.model = &model;
  rules.modelName = "Posnet Mobile|Dobmar";
  const GoodsCheck check = checkGoodsList({exempt}, rules);
  // Position 7 is named because the map puts host rate 5 there while the model's VAT positions end
  // at 6; the note lists all seven.
  const std::string vatNote = "VAT: stawka 5 ma w mapie VAT urz\xb9" "dzenia (vatMap) pozycj\xea 7, kt\xf3rej Posnet "
                              "Mobile|Dobmar nie ma (--vat-map POZYCJA:ID; jego pozycje VAT: 0 PTU A, 1 PTU B, 2 "
                              "PTU C, 3 PTU D, 4 PTU E, 5 PTU F, 6 PTU G)";
  EXPECT_EQ(check.notes, (std::map<int32_t, std::string>{{2, vatNote}}));
  const std::vector<MapEntry> noUnits;
  rules.unitMap = &noUnits;
  rules.units = &units;
  const std::string both = checkGoodsList({exempt}, rules).notes.at(2);
  // The VAT part comes first and the unit part follows after a semicolon, so one goods still has
  // one note.
  EXPECT_EQ(both.find("VAT: stawka 5 ma w mapie"), 0u) << both;
  EXPECT_NE(both.find("; JM: towar nie ma jednostki miary"), std::string::npos) << both;
}

// A model that takes units only through the unit map, configured without one (and without a default unit
// position): the warning names the map, its option, the model's positions and the [units] of their names.
TEST(GoodsCheckTest, AModelTakingUnitsThroughTheMapNeedsOne) {
  const ModelDescription model = registerWithUnits();
  const std::vector<HostEntry> units = {{1, "szt."}, {2, "kg"}, {3, "l"}, {4, "m"}};
  DeviceConfiguration device;
  device.id = 3;
  device.model = "POSNET NEO|Dobmar";
  // The suggested map pairs each unit position with the host unit of the same name, positions 0 to
  // 3 with host ids 1 to 4, and the command names device id 3.
  EXPECT_EQ(unitMapNeeded(model, device, units),
            "POSNET NEO|Dobmar takes a goods' unit (JM) only through the device's unit map (unitMap), which is empty: "
            "the driver refuses every goods sent to it for its unit. Give the map: dobhost configure --device 3 "
            "--unit-map POSITION:ID (the unit positions of POSNET NEO|Dobmar are 0 szt., 1 kg, 2 l, 3 m; the [units] "
            "of the same names: --unit-map 0:1,1:2,2:3,3:4)");
  DeviceConfiguration mapped = device;
  // One entry in the map is enough to silence the warning.
  mapped.unitMap = {{0, 1, 0}};
  EXPECT_EQ(unitMapNeeded(model, mapped, units), "");
  DeviceConfiguration withDefault = device;
  // A settings record of the header alone, its first byte holding the header's length, with the
  // default unit position set in it below.
  withDefault.settings.assign(kSettingsHeaderSize, 0);
  withDefault.settings[0] = kSettingsHeaderSize;
  withDefault.settings[12] = 1;  // default unit position 1
  EXPECT_EQ(unitMapNeeded(model, withDefault, units), "");
  ModelDescription noUnits = model;
  // Without the unit field among the goods' fields, the model needs no unit map.
  noUnits.goods.fields &= ~kFieldJednostkaMiary;
  EXPECT_EQ(unitMapNeeded(noUnits, device, units), "");
}

// The list is checked where it lies: what is accepted stays in the same vector, in the list's order, and the
// refusals come in the list's order too; a goods refused for its rate claims no PLU code.
TEST(GoodsCheckTest, TheListIsCheckedInPlaceAndTheRefusalsComeInItsOrder) {
  const std::vector<HostEntry> vat = {{1, "A", 230000}};
  // Traced: goods 1 is refused for rate 9, so goods 3 becomes the first holder of PLU 10 and goods
  // 6 its duplicate; goods 5 repeats goods 2's code 12; goods 7 is refused for its rate, not for
  // code 11 that goods 4 holds.
  std::vector<GoodsRecord> list = {goods(1, "10", 9), goods(2, "12", 1), goods(3, "10", 1), goods(4, "11", 1),
                                   goods(5, "12", 1), goods(6, "10", 1), goods(7, "11", 9)};
  // The buffer is taken before the move, so the check's reuse of it can be seen.
  const GoodsRecord* buffer = list.data();
  const GoodsCheck check = checkGoodsList(std::move(list), {&vat, nullptr, false, true});
  // The accepted goods are compacted inside the moved vector instead of being copied elsewhere.
  EXPECT_EQ(check.accepted.data(), buffer);
  EXPECT_EQ(idsOf(check.accepted), (std::vector<int32_t>{2, 3, 4}));
  std::vector<std::pair<int32_t, std::string>> refused;
  for (const GoodsRefusal& refusal : check.refused) refused.emplace_back(refusal.id, refusal.text);
  EXPECT_EQ(refused, (std::vector<std::pair<int32_t, std::string>>{
                         {1, "VAT: stawki 9 nie ma na li\x9c" "cie [vat]; odrzucono"},
                         {5, "KodPLU: kod 12 ma ju\xbf towar 2 \"Towar 2\"; odrzucono"},
                         {6, "KodPLU: kod 10 ma ju\xbf towar 3 \"Towar 3\"; odrzucono"},
                         {7, "VAT: stawki 9 nie ma na li\x9c" "cie [vat]; odrzucono"}}));
}

TEST(GoodsCheckTest, AHostRefusalNamesTheGoodsCountsAsAFailureAndMakesTheEndAWarning) {
  testing::RecordingView view;
  const auto status = makeObject<HostStatus, DobUFStatus2>(view);
  // A host refusal carries the goods' id and name, which the formatted line appends after the
  // refusal text.
  status->refuseGoods(7, "Chleb", "KodPLU: kod 10 ma ju\xbf towar 3 \"Bu\xb3ka\"; odrzucono");
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(formatStatusLine(view.messages[0]),
            "[I 0x100000BE] KodPLU: kod 10 ma ju\xbf towar 3 \"Bu\xb3ka\"; odrzucono (towar 7 \"Chleb\")");
  EXPECT_EQ(status->failures(), 1);
  const dob::com::Bstr text = dob::com::Bstr::fromCp1250("Zako\xf1" "czono");
  // With one failure counted, ending the operation yields final type 2, what this test's title
  // calls a warning.
  status->put_Koniec(0, text.get());
  EXPECT_EQ(status->finalType(), 2);
}

// A column the host's note explains is named by the note alone, not listed besides.
TEST(GoodsCheckTest, AColumnTheNoteExplainsIsNotListedTwice) {
  testing::RecordingView view;
  const auto status = makeObject<HostStatus, DobUFStatus2>(view);
  status->setRefusalNotes({{2, "VAT: stawki 2 nie ma w mapie VAT urz\xb9" "dzenia (vatMap); JM: jednostki 'szt.' nie "
                                "ma w mapie jednostek urz\xb9" "dzenia (unitMap)"}});
  const dob::com::Bstr unit = dob::com::Bstr::fromCp1250("Towar ma jednostk\xea miary 'szt.'");
  // Opis2 receives the text, a code, 1, the goods id and a field code; this message, field 64, is
  // the one the note's unit part already explains.
  status->Opis2(unit.get(), 0x40000087, 1, 2, 64);
  const dob::com::Bstr name = dob::com::Bstr::fromCp1250("Towar ma za d\xb3ug\xb9 nazw\xea");
  status->Opis2(name.get(), 0x40000086, 1, 2, 4);
  const dob::com::Bstr refused = dob::com::Bstr::fromCp1250("Towar (kod PLU '11') odrzucono");
  // The refusal line lists only Nazwa, from field 4, followed by the note; field 64 is left out
  // because the note names that column, and with no names set the line ends with the goods id.
  status->Opis2(refused.get(), kGoodsRejected, 1, 2, 0);
  ASSERT_EQ(view.messages.size(), 3u);
  EXPECT_EQ(formatStatusLine(view.messages[2]),
            "[I 0x100000BE] Towar (kod PLU '11') odrzucono: Nazwa; VAT: stawki 2 nie ma w mapie VAT urz\xb9" "dzenia "
            "(vatMap); JM: jednostki 'szt.' nie ma w mapie jednostek urz\xb9" "dzenia (unitMap) (towar 2)");
}

TEST(GoodsCheckTest, TheDriversRefusalOfAGoodsNamesTheFieldsFoundWrongAndTheHostsNote) {
  testing::RecordingView view;
  const auto status = makeObject<HostStatus, DobUFStatus2>(view);
  // A name lookup: goods 2 is "Woda", every other id gets an empty name.
  status->setGoodsNames([](int32_t id) { return id == 2 ? std::string("Woda") : std::string(); });
  status->setRefusalNotes({{2, "VAT: stawki 2 nie ma w mapie VAT urz\xb9" "dzenia (vatMap)"}});
  // The driver's checks of goods 2 name the name and the price (field codes 4 and 8).
  const dob::com::Bstr longName = dob::com::Bstr::fromCp1250("Towar (kod PLU '11', nazwa 'Woda') ma za d\xb3ug\xb9 nazw\xea");
  status->Opis2(longName.get(), 0x40000086, 1, 2, 4);
  const dob::com::Bstr zeroPrice = dob::com::Bstr::fromCp1250("Towar (kod PLU '11', nazwa 'Woda') ma cen\xea zerow\xb9");
  status->Opis2(zeroPrice.get(), 0x4000007B, 1, 2, 8);
  const dob::com::Bstr refused = dob::com::Bstr::fromCp1250("Towar (kod PLU '11', nazwa 'Woda') odrzucono");
  // Both fields reported earlier for goods 2 are listed in their order, Nazwa then Ceny, before
  // the note; with its name known, its line has no id tail, unlike goods 3's.
  status->Opis2(refused.get(), kGoodsRejected, 1, 2, 0);
  const dob::com::Bstr other = dob::com::Bstr::fromCp1250("Towar (kod PLU '12') odrzucono");
  status->Opis2(other.get(), kGoodsRejected, 1, 3, 0);
  ASSERT_EQ(view.messages.size(), 4u);
  EXPECT_EQ(formatStatusLine(view.messages[2]),
            "[I 0x100000BE] Towar (kod PLU '11', nazwa 'Woda') odrzucono: Nazwa, Ceny; VAT: stawki 2 nie ma w mapie "
            "VAT urz\xb9" "dzenia (vatMap)");
  EXPECT_EQ(formatStatusLine(view.messages[3]), "[I 0x100000BE] Towar (kod PLU '12') odrzucono (towar 3)");
}

// The bar of a terminal is redrawn a few times a second however often the driver moves it, and never shows less
// than was reached once a line follows.
TEST(ProgressViewTest, TheBarIsRedrawnAtMostAFewTimesASecond) {
  // The manual clock moves only when advanced, so each step below decides the redraws exactly.
  dob::os::ManualClock clock;
  std::FILE* file = std::tmpfile();
  {
    // The view lives in a block, so the file is read back only after the view has ended.
    StreamView view(file, true, &clock);
    // Only the first call, 1 of 1000, is drawn; 0.1% shows as 0% on an empty bar of 40 cells.
    for (int i = 1; i <= 1000; ++i) view.progress(i, 1000);  // within one instant: one redraw
    clock.advance(StreamView::kRedrawInterval);
    view.progress(1, 2000);  // a new total, once the interval is over
    clock.advance(std::chrono::milliseconds(300));
    // After 300ms more the position is unchanged, so nothing is drawn.
    view.progress(1, 2000);  // where the bar stands: nothing to redraw
    clock.advance(std::chrono::milliseconds(10));
    // Drawn 310ms after the last redraw: 500 of 2000 is 25%, 10 of the 40 cells.
    view.progress(500, 2000);
    view.progress(600, 2000);  // too soon: drawn before the next line
    // The status line first draws the pending 600 of 2000, 30% or 12 cells, then ends the bar's
    // line.
    view.status("Transmisja...");
  }
  const std::string text = testing::readAll(file);
  std::fclose(file);
  size_t redraws = 0;
  // Each redraw starts with a carriage return, so four returns mean four redraws: 1/1000, 1/2000,
  // 500/2000 and 600/2000.
  for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) ++redraws;
  EXPECT_EQ(redraws, 4u) << text;
  EXPECT_NE(text.find("\r[........................................]   0% (1/1000)"), std::string::npos) << text;
  EXPECT_EQ(text.find("(1000/1000)"), std::string::npos) << text;  // replaced by the next total before a redraw
  EXPECT_NE(text.find("(1/2000)\r[##########..............................]  25% (500/2000)\r"
                      "[############............................]  30% (600/2000)\nStatus: Transmisja..."),
            std::string::npos)
      << text;
}

TEST(ProgressViewTest, TheHostsTotalHoldsUntilTheDriverNamesOne) {
  testing::RecordingView view;
  const auto progress = makeObject<HostProgress, DobUFPasekPostepu>(view);
  // The host's total of 3000 holds for the first move, reported as 250 of 3000.
  progress->expect(3000);
  progress->Rosnij(250);
  // Once the driver names its own total, 40, the next position is reported against it: 20 of 40.
  progress->put_Ostatni(40);
  progress->UstawNa(20);
  EXPECT_EQ(view.positions, (std::vector<std::pair<int32_t, int32_t>>{{250, 3000}, {20, 40}}));
}

}  // namespace
}  // namespace dob::host
