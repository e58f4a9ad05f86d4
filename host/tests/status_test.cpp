// Status, progress and message boxes: texts of codes from the driver's string table, the final status, the
// views' output.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "configlibs/registerconfig/registerconfig.h"
#include "host/comhelpers.h"
#include "host/messages.h"
#include "host/status.h"
#include "host/tests/testutil.h"
#include "platform/com/bstr.h"

namespace dob::host {
namespace {

using dob::com::Bstr;

class StatusTest : public ::testing::Test {
 protected:
  // The status object is made on the fixture's recording view, so each test reads what it reported
  // from that view's lists.
  void SetUp() override {
    InitVidUZCfg();
    status = makeObject<HostStatus, DobUFStatus2>(view);
  }
  // Records every call the status, progress and dialog objects make: messages, operation names,
  // final statuses, progress positions and dialog questions; its answer field is what a dialog is
  // given back.
  testing::RecordingView view;
  dob::com::ComPtr<HostStatus> status;
};

TEST_F(StatusTest, CodesTakeTheirTextsFromTheDriverStrings) {
  struct Case { int32_t code; const char* text; };
  const Case cases[] = {
      {static_cast<int32_t>(0x80000033), "Brak po\xB3\xB9" "czenia"},
      {50, "Po\xB3\xB9" "czenie OK"},
      {0x40000071, "Brak towar\xF3w"},
      {0x0FFFFFFF, "Komunikat nr 268435455"},  // no such string: the host's own text
  };
  // On a failure, the code is printed in hex so it can be matched against the table.
  for (const auto& c : cases) EXPECT_EQ(messageText(c.code), c.text) << std::hex << c.code;
  EXPECT_EQ(operationText(17), "Testowanie po\xB3\xB9" "czenia");
  // An operation with no text, even a negative one, falls back to the numbered form.
  EXPECT_EQ(operationText(-7000), "Operacja nr -7000");
  // The fiscal-printer drivers count from 6000; the goods check's text is the host's own.
  EXPECT_EQ(operationText(98, kPrinterOperationTextBase), "Sprawdzanie towar\xF3w");
  // So are the direct printer's connection, identification and mode steps, which it names by code alone.
  EXPECT_EQ(operationText(17, kPrinterOperationTextBase), "Inicjalizacja po\xB3\xB9" "czenia");
  // Steps 128 and 176 have their own host texts, but 177, right next to them, has none and falls
  // back to the numbered form.
  EXPECT_EQ(operationText(128, kPrinterOperationTextBase), "Identyfikacja drukarki");
  EXPECT_EQ(operationText(176, kPrinterOperationTextBase), "Przygotowanie drukarki");
  EXPECT_EQ(operationText(177, kPrinterOperationTextBase), "Operacja nr 177");

  // The third argument, 12, is kept as the message's contextParam and comes out as the "(towar
  // 12)" suffix of the formatted line.
  EXPECT_EQ(status->KodOpis2(static_cast<int32_t>(0x80000033), 1, 12, 0), S_OK);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].contextParam, 12);
  // The kind follows the code, as these tests show: 0x80000033 gives E, 0x40000071 gives W and 50
  // gives OK.
  EXPECT_EQ(formatStatusLine(view.messages[0]), "[E 0x80000033] Brak po\xB3\xB9" "czenia (towar 12)");
  EXPECT_EQ(status->KodOperacja(17), S_OK);
  EXPECT_EQ(view.operations.back(), "Testowanie po\xB3\xB9" "czenia");
}

// The code formatStatusLine puts before a text comes off whole, of every kind; a text that only looks like one stays.
TEST(StatusCode, TheCodeBeforeATextIsSplitOffOnlyWhenItIsOne) {
  struct Case {
    std::string line;
    const char* kind;
    const char* text;
  };
  const Case cases[] = {
      {formatStatusLine({StatusLine::Source::StatusMessage, 0x40000071, "Brak towar\xF3w"}), "W", "Brak towar\xF3w"},
      {formatStatusLine({StatusLine::Source::StatusMessage, 50, "Po\xB3\xB9" "czenie OK"}), "OK",
       "Po\xB3\xB9" "czenie OK"},
      {formatStatusLine({StatusLine::Source::StatusMessage, static_cast<int32_t>(0x80000033), ""}), "E", ""},
      {"Nie ma takiego towaru w kasie", "", "Nie ma takiego towaru w kasie"},
      {"[W 0x4000007] seven digits", "", "[W 0x4000007] seven digits"},
      {"[W 0x4000007G] not hexadecimal", "", "[W 0x4000007G] not hexadecimal"},
      {"[Kasa 0x40000071] a word", "", "[Kasa 0x40000071] a word"},
      {"[W 0x40000071]without a blank", "", "[W 0x40000071]without a blank"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // When the line holds no code, kind is empty and text is the whole line, so a failed split
    // loses nothing.
    const CodedText split = splitStatusCode(c.line);
    EXPECT_EQ(split.kind, c.kind) << c.line;
    EXPECT_EQ(split.text, c.text) << c.line;
  }
}

TEST_F(StatusTest, AMessageAboutOneGoodsRecordNamesItUnlessItsTextDoes) {
  // A goods id the lookup does not know gets an empty name, and the message then shows the bare id
  // ("towar 30").
  status->setGoodsNames([](int32_t id) { return id == 29 ? std::string("Piwo jasne") : std::string(); });
  const Bstr nonUnique = Bstr::fromCp1250("Towary o nieunikalnych nazwach nie zosta\xB3y przes\xB3" "ane");
  const Bstr named = Bstr::fromCp1250("Towar 'Piwo jasne' ma za d\xB3ug\xB9 nazw\xEA");
  EXPECT_EQ(status->Opis2(nonUnique.get(), 0x400003F5, 1, 29, 0), S_OK);
  EXPECT_EQ(status->Opis2(nonUnique.get(), 0x400003F5, 1, 30, 0), S_OK);  // not among the host's goods
  // This text already names the goods, so no goods suffix is added even though goods id 29 is
  // known.
  EXPECT_EQ(status->Opis2(named.get(), 0x40000086, 1, 29, 4), S_OK);
  // The last three arguments (0, -1) point at no goods record, so the goods field stays empty.
  EXPECT_EQ(status->Opis2(nonUnique.get(), 0x400003F5, 0, -1, 0), S_OK);  // about no goods record
  ASSERT_EQ(view.messages.size(), 4u);
  EXPECT_EQ(formatStatusLine(view.messages[0]),
            "[W 0x400003F5] Towary o nieunikalnych nazwach nie zosta\xB3y przes\xB3" "ane (towar 29 \"Piwo jasne\")");
  EXPECT_EQ(view.messages[1].goods, "towar 30");
  EXPECT_EQ(view.messages[2].goods, "");
  EXPECT_EQ(view.messages[3].goods, "");
}

// Refused goods are counted by the columns their refusals name: the host's own refusals by the column their reason
// starts with, the driver's by the fields its checks of the goods named (two at once as one cause), else by the
// column of the host's note on the goods; a refusal naming no column is not counted.
TEST_F(StatusTest, RefusedGoodsAreCountedByTheColumnsTheirRefusalsName) {
  // A host refusal is counted by the word before its colon, here VAT, and the next line's by
  // KodPLU.
  status->refuseGoods(3, "Woda", "VAT: stawki 9 nie ma na li\x9c" "cie [vat]; odrzucono");
  status->refuseGoods(4, "Bulka", "KodPLU: kod 10 ma ju\xbf towar 1 \"Chleb\"; odrzucono");
  // The note gives goods 7 a VAT cause, which it has neither from refuseGoods nor from a driver
  // check.
  status->setRefusalNotes({{7, "VAT: stawki 4 nie ma w mapie VAT urz\xb9" "dzenia (vatMap)"}});
  const Bstr tooLong = Bstr::fromCp1250("Towar ma za d\xB3ug\xB9 nazw\xEA (limit znak\xF3w: 19)");
  // The fields are a bit mask. 1|4 is two fields at once and is counted as the one cause
  // "KodPLU+Nazwa".
  const std::pair<int32_t, int32_t> checked[] = {{5, 4}, {6, 4}, {8, 1 | 4}};  // goods id, fields (4 the name)
  for (const auto& [goods, fields] : checked) {
    EXPECT_EQ(status->Opis2(tooLong.get(), 0x40000086, 1, goods, fields), S_OK);
  }
  // Goods 9 has no check and no note, so its rejection names no column and is left out of the
  // tally. The expected counts are: Nazwa 2 (goods 5 and 6), VAT 2 (goods 3 and 7), KodPLU 1
  // (goods 4) and KodPLU+Nazwa 1 (goods 8).
  for (const int32_t goods : {5, 6, 7, 8, 9}) EXPECT_EQ(status->KodOpis2(kGoodsRejected, 1, goods, 0), S_OK);
  EXPECT_EQ(status->refusalsByCause(), (std::vector<std::pair<std::string, int32_t>>{
                                           {"Nazwa", 2}, {"VAT", 2}, {"KodPLU", 1}, {"KodPLU+Nazwa", 1}}));
}

TEST_F(StatusTest, FirstFinalStatusHoldsAndKeepsTheWorstType) {
  EXPECT_EQ(status->put_Typ(128), S_OK);
  // The code 50 gives the final text "[OK 0x00000032]", since 50 is 0x32. The type stays 128 from
  // put_Typ rather than taking the call's 0.
  EXPECT_EQ(status->KodKoniec(0, 50), S_OK);
  auto later = Bstr::fromCp1250("later");
  // A second final status is ignored: the text and the single finals entry stay from KodKoniec.
  EXPECT_EQ(status->put_Koniec(0, later.get()), S_OK);
  EXPECT_TRUE(status->ended());
  EXPECT_EQ(status->finalType(), 128);
  EXPECT_EQ(status->finalText(), "[OK 0x00000032] Po\xB3\xB9" "czenie OK");
  ASSERT_EQ(view.finals.size(), 1u);
  EXPECT_TRUE(isFailureType(status->finalType()));
  EXPECT_FALSE(isFailureType(2));
  EXPECT_TRUE(isFailureType(4));
}

TEST_F(StatusTest, CountersStopRequestsAndDoneObjects) {
  status->Powodzenie(2);
  status->Niepowodzenie(1);
  std::int32_t count = 0;
  status->get_IlePowodzen(&count);
  EXPECT_EQ(count, 2);
  VARIANT_BOOL stop = VARIANT_TRUE;
  status->get_Przerwij(&stop);
  EXPECT_EQ(stop, VARIANT_FALSE);
  // While stopping is blocked, the request is held back. Unblocking it below reveals the request
  // that is still pending.
  status->requestStop();
  status->put_ZablokujPrzerwanie(1);
  status->get_Przerwij(&stop);
  EXPECT_EQ(stop, VARIANT_FALSE);  // stopping is blocked
  status->put_ZablokujPrzerwanie(0);
  status->get_Przerwij(&stop);
  EXPECT_NE(stop, VARIANT_FALSE);
  status->requestStop();
  status->put_ZablokujPrzerwanie(0);
  // A new object starts unstopped, so a stop requested on one status does not reach another.
  auto fresh = makeObject<HostStatus, DobUFStatus2>(view);
  fresh->get_Przerwij(&stop);
  EXPECT_EQ(stop, VARIANT_FALSE);
  requestStopFromSignal();  // Ctrl-C reaches every operation
  fresh->get_Przerwij(&stop);
  // The signal flag is shared by every object, so it is cleared after the read; otherwise later
  // tests would see a stop.
  resetStopSignal();
  EXPECT_NE(stop, VARIANT_FALSE);
  auto device = Bstr::fromCp1250("12");
  // The id and the device text are kept as a pair in doneObjects.
  status->UstawPowodzenie(7, device.get());
  ASSERT_EQ(status->doneObjects().size(), 1u);
  EXPECT_EQ(status->doneObjects()[0].second, "12");
  RTCD type = 0;
  EXPECT_EQ(status->OpuscTyp(2, &type), S_OK);
  EXPECT_EQ(type, 2);
  // A null out-pointer is refused with E_POINTER instead of being written through.
  EXPECT_EQ(status->get_Typ(nullptr), E_POINTER);
}

TEST_F(StatusTest, OlderInterfaceAnswersThroughTheNewerObject) {
  dob::com::ComPtr<DobUFStatus> older;
  // The static_cast picks the DobUFStatus2 base, so QueryInterface is called through one definite
  // interface.
  ASSERT_EQ(static_cast<DobUFStatus2*>(status.get())->QueryInterface(dob::com::iidOf<DobUFStatus>(), older.putVoid()),
            S_OK);
  auto text = Bstr::fromCp1250("Uwaga");
  EXPECT_EQ(older->Opis(text.get(), 0x40000001), S_OK);
  ASSERT_EQ(view.messages.size(), 1u);
  // The older Opis carries no goods record, so contextParam is -1 and the line gets no suffix.
  EXPECT_EQ(view.messages[0].contextParam, -1);
  EXPECT_EQ(formatStatusLine(view.messages[0]), "[W 0x40000001] Uwaga");
}

TEST(Progress, PositionsStayWithinTheTotal) {
  testing::RecordingView view;
  auto progress = makeObject<HostProgress, DobUFPasekPostepu>(view);
  progress->put_Ostatni(10);
  progress->Inicjuj();
  progress->Rosnij(4);
  progress->Rosnij(40);
  progress->UstawNa(-3);
  progress->Dopelnij();
  // Rosnij(40) from 4 stops at the total of 10, and UstawNa(-3) is raised to 0. Inicjuj reports
  // 0/10 and Dopelnij reports 10/10.
  EXPECT_EQ(view.positions,
            (std::vector<std::pair<int32_t, int32_t>>{{0, 10}, {4, 10}, {10, 10}, {0, 10}, {10, 10}}));
}

TEST(Dialog, AsksTheViewAndReturnsTheButton) {
  testing::RecordingView view;
  view.answer = 7;  // IDNO
  auto dialog = makeObject<HostDialog, DobUFDialog>(view);
  auto text = Bstr::fromCp1250("Usun\xB9\xE6?");
  auto caption = Bstr::fromCp1250("Kasa");
  std::int32_t answer = 0;
  // Whatever the view answers is handed back unchanged as the pressed button.
  EXPECT_EQ(dialog->MessageBox(text.get(), caption.get(), 4, &answer), S_OK);
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(view.questions, std::vector<std::string>{"Usun\xB9\xE6?"});
}

// Output of the stream view, read back from a temporary file.
std::string viewOutput(bool terminal, const std::function<void(StreamView&)>& show) {
  std::FILE* file = std::tmpfile();
  {
    // The view is destroyed inside this scope, before the file is rewound, so whatever it writes
    // when it ends is in the text read back.
    StreamView view(file, terminal);
    show(view);
  }
  std::rewind(file);
  std::string text;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  // fclose also removes the temporary file made by tmpfile.
  std::fclose(file);
  return text;
}

TEST(StreamViewTest, PlainLinesWithoutATerminalAndABarOnOne) {
  const auto show = [](StreamView& view) {
    // Without a terminal, one line is written per tenth of the total, so with 20 steps only the
    // even positions 0, 2, …, 20 get a line.
    for (int i = 0; i <= 20; ++i) view.progress(i, 20);
    view.message({StatusLine::Source::Message, static_cast<int32_t>(0x80000033), "B\xB3\xB9" "d"});
    view.finished(128, "Koniec");
  };
  const std::string plain = viewOutput(false, show);
  EXPECT_EQ(plain.find('\r'), std::string::npos);
  EXPECT_NE(plain.find("progress 2/20\n"), std::string::npos);
  EXPECT_EQ(plain.find("progress 3/20\n"), std::string::npos);  // only every tenth
  // The message's CP1250 bytes come out as UTF-8, on the line right after the last progress line.
  EXPECT_NE(plain.find("progress 20/20\n[E 0x80000033] B\xC5\x82\xC4\x85" "d\n"), std::string::npos);
  // Type 128 is written with a failure label before the final text.
  EXPECT_NE(plain.find("Koniec (b\xC5\x82\xC4\x85" "d): Koniec\n"), std::string::npos);

  const std::string bar = viewOutput(true, show);
  // On a terminal, the bar is redrawn after a carriage return, 40 marks wide at 100%, and the line
  // is ended before the message is written.
  EXPECT_NE(bar.find("\r[########################################] 100% (20/20)\n[E 0x80000033]"), std::string::npos);
}

TEST(StatusThreadsTest, StatusAndProgressCalledFromSeveralThreadsShareOneView) {
  testing::RecordingView recorder;
  // LockedView puts the shared recorder behind one lock, so the four threads' calls reach it one
  // at a time.
  LockedView view(recorder);
  const auto status = makeObject<HostStatus, DobUFStatus2>(view);
  const auto progress = makeObject<HostProgress, DobUFPasekPostepu>(view);
  progress->put_Ostatni(1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        status->Powodzenie(1);
        const Bstr text = Bstr::fromCp1250("linia");
        status->Opis(text.get(), 0);
        progress->Rosnij(1);
      }
    });
  }
  // Every thread is joined before the counts are read; 4 threads of 250 rounds make the expected
  // 1000.
  for (auto& thread : threads) thread.join();
  const Bstr end = Bstr::fromCp1250("koniec");
  status->put_Koniec(0, end.get());
  EXPECT_EQ(status->successes(), 1000);
  EXPECT_EQ(status->lines().size(), 1000u);
  EXPECT_EQ(recorder.messages.size(), 1000u);
  // The last position is 1000 of 1000, so none of the concurrent Rosnij(1) steps was lost.
  EXPECT_EQ(recorder.positions.back(), std::make_pair(1000, 1000));
  EXPECT_TRUE(status->ended());
}

}  // namespace
}  // namespace dob::host
