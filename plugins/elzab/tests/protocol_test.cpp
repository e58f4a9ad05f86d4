// The WinIP link: status texts, goods-level statuses, file lists, and the library or a function missing.
#include "plugins/elzab/protocol.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "devbase/tests/testfolder.h"

namespace plugelzab {
namespace {

using Texts = std::vector<std::string>;

TEST(ElzabStatus, TextsOfTheStatuses) {
  struct Case {
    int status;
    std::string text;
  };
  const Case cases[] = {
      {1, "B\xb3\xb9" "d nr 1: Brak nazwy pliku wejsciowego."},
      {24, "B\xb3\xb9" "d nr 24: Kasa odpowiedziala NAK na sekwencje sterujaca."},
      {26, "B\xb3\xb9" "d nr 26: Nie wlaczona opcja \"serwis z PC\"."},
      {62, "B\xb3\xb9" "d nr 62: Nie mozna otworzyc portu szeregowego."},
      {101, "B\xb3\xb9" "d nr 101: Niemozliwe do wykonania poniewaz pamiec CMOS zostala skasowana (wezwij serwis)."},
      {202, "B\xb3\xb9" "d nr 202: Pod podanym numerem towaru brak danych."},
      {221, "B\xb3\xb9" "d nr 221: Numer PLU zajety przez inny towar."},
      {232, "B\xb3\xb9" "d nr 232: Towar do zmiany lub skasowania jest uzyty w biezacym paragonie."},
      {63, "B\xb3\xb9" "d nr 63"},
      {106, "B\xb3\xb9" "d nr 106"},
      {213, "B\xb3\xb9" "d nr 213"},
      {255, "B\xb3\xb9" "d nr 255"},
  };
  // Every status gets the same leading text and its number; only statuses with a description add
  // ': ' and the text, so 63, 106, 213 and 255 get the number alone.
  for (const Case& c : cases) EXPECT_EQ(elzabErrorText(c.status), c.text) << c.status;
  int withText = 0;
  for (int status = 0; status < 256; ++status) {
    // Counting texts that contain ': ' over all 256 byte values gives the number of described
    // statuses; adding or removing a description changes the expected 107.
    if (elzabErrorText(status).find(": ") != std::string::npos) ++withText;
  }
  EXPECT_EQ(withText, 107);
}

TEST(ElzabStatus, GoodsLevelStatuses) {
  std::vector<int> goodsLevel;
  for (int status = 0; status < 256; ++status) {
    if (isGoodsLevelStatus(status)) goodsLevel.push_back(status);
  }
  std::vector<int> expected;
  // The expected list is built from ranges, so 106, 213, 214 and 216, which fall between them,
  // must not count as goods-level.
  for (int s = 102; s <= 105; ++s) expected.push_back(s);
  for (int s = 107; s <= 118; ++s) expected.push_back(s);
  for (int s = 200; s <= 212; ++s) expected.push_back(s);
  for (int s : {215, 217}) expected.push_back(s);
  for (int s = 220; s <= 232; ++s) expected.push_back(s);
  EXPECT_EQ(goodsLevel, expected);
}

TEST(ElzabStatus, FileListsOfTheFunctions) {
  for (const char* name : {"KTowMax", "OSpOpMax", "ZCTowar", "KTowar", "KTBarkod", "KDBarMax", "ModStart", "ModStop",
                           "KWiaz", "ZDataAkt", "ZWiaz"}) {
    // Functions that send data name the input and configuration files only; those that read data
    // back put EZB_OUT.TXT between them.
    EXPECT_EQ(winipFileList(name), "EZB_IN.TXT;SKONFIG.TXT") << name;
  }
  for (const char* name : {"OBajty", "ZBPTowar", "ZDBarkod", "TowarMax", "OWiaz", "ODBarkod"}) {
    EXPECT_EQ(winipFileList(name), "EZB_IN.TXT;EZB_OUT.TXT;SKONFIG.TXT") << name;
  }
}

TEST(ElzabLinkTest, AMissingLibraryOrFunctionIsSaid) {
  ReportCapture report;
  TestFolder folder;
  ElzabLink link;
  // The empty test folder holds no library file, so load returns false.
  EXPECT_FALSE(link.load(folder.path()));
  EXPECT_EQ(link.call("OBajty", nullptr, true), -1);  // nothing is called without the library

  // A library of that name without the register's functions.
  std::filesystem::copy_file(std::filesystem::path(DOB_UNI_STAGE_DIR) / "libplugtestmin.so",
                             folder.path() / "libWinIP.so");
  // A library without the register functions is copied under the expected file name, so load
  // succeeds and only the lookup of the exported function fails.
  ClearError("");
  ASSERT_TRUE(link.load(folder.path()));
  EXPECT_EQ(link.call("OBajty", nullptr, true), -1);
  // Both failures are reported in order: the missing library from the first load, then the missing
  // function from the call.
  EXPECT_EQ(report.messages(), (Texts{"Nie znaleziono biblioteki WinIP.dll.",
                                      "Nie znaleziono funkcji 'OBajty' w bibliotece WinIP.dll."}));
}

// The library says only that the port is busy or did not open: the port's own error follows, where it is seen; other
// statuses of the line say nothing of it.
TEST(ElzabLinkTest, APortTheLibraryCannotHaveIsExplained) {
  ReportCapture report;
  TestFolder folder;
  ElzabLink link;
  // load also takes the port path; a path that does not exist makes opening it fail with ENOENT,
  // which is kept for the port statuses.
  EXPECT_FALSE(link.load(folder.path(), "/nonexistent/ttyX"));
  ClearError("");
  // report writes through the global raport pointer, which points at the capture only for these
  // three calls and is reset afterwards.
  raport = &report.raport();
  // 58 and 62 carry the port's error in parentheses; 60 is a read error and carries none.
  for (const uint8_t status : {58, 62, 60}) link.report(status, nullptr);
  raport = nullptr;
  EXPECT_EQ(report.messages(), (Texts{"Nie znaleziono biblioteki WinIP.dll.",
                                      "B\xb3\xb9" "d nr 58: Port szeregowy jest zajety. (/nonexistent/ttyX: ENOENT)",
                                      "B\xb3\xb9" "d nr 62: Nie mozna otworzyc portu szeregowego. "
                                      "(/nonexistent/ttyX: ENOENT)",
                                      "B\xb3\xb9" "d nr 60: Blad odczytu z portu szeregowego."}));
}

}  // namespace
}  // namespace plugelzab
