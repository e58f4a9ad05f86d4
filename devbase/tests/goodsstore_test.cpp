// The goods list's compact store: records read back exactly whether their bytes are in the list's file or in
// memory, long fields at their limits, many records, and records handed out for writing kept at their address.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devbase/errors.h"
#include "devbase/goodsstore.h"
#include "devbase/sterunixml.h"
#include "devbase/tests/testfolder.h"

namespace {

constexpr size_t kLongest = 64 * 1024;  // the longest text of one element of the data file

std::string bytesOf(const CTowar& record) {
  std::string bytes;
  CTowarBytes::encode(record, bytes);
  return bytes;
}

// Every field given, one presence flag taken back with its value kept.
CTowar everyField() {
  CTowar t;
  t.Id() = 4000000000u;
  t.Ty() = 'O';
  t.Sy() = "SY";
  t.KP() = 999999;
  t.KK() = "5901234123457";
  t.DodajDK("111");
  t.DodajDK("222");
  t.KO() = "77";
  t.Na() = "Mas\xb3o \xbf\xf3\xb3te 82%";
  t.Ce(0) = CUfCurrency(int64_t{-123456789});
  t.Ce(1) = CUfCurrency(int64_t{5});
  t.CO() = true;
  t.Va() = -7;
  t.Gr() = 2147483647;
  t.Wl(0) = "first own";
  t.Wl(7) = std::string("\0\x01\xff", 3);
  t.JM() = 3;
  t.Wa() = true;
  t.Op() = "description";
  t.Uw() = "remarks";
  t.OW() = 12;
  t.DW() = CDateTime(2030, 1, 31, 23, 59, 58);
  t.SW() = "SWW";
  t.PK() = "PKWiU";
  t.IdUF() = "uf";
  t.Ilosc() = CUfCurrency(int64_t{-20000});
  t.Wartosc() = CUfCurrency(int64_t{990000});
  t.Usun(CTowar::pGr);
  return t;
}

CTowar longFields() {
  CTowar t;
  t.Id() = 2;
  t.Na() = std::string(kLongest, 'N');
  t.KK() = std::string(kLongest, '9');
  t.Wl(3) = std::string(kLongest, '\xb3');
  t.Op() = std::string(kLongest, 'o');
  return t;
}

CTowar filler(uint32_t id) {
  CTowar t;
  t.Id() = id;
  t.Ty() = id % 3 == 0 ? 'O' : 'T';
  t.KP() = id;
  t.Na() = "Towar nr " + std::to_string(id) + std::string(id % 97, 'x');
  if (id % 5 == 0) t.KK() = std::to_string(5900000000000ull + id);
  return t;
}

// The list's records in list order, each as its bytes and presence flags.
std::vector<std::string> readBack(CSterUniXml& list) {
  std::vector<std::string> records;
  list.TwIterReset(SortNone, ' ');
  while (!list.TwIterEmpty()) records.push_back(bytesOf(list.TwIterGetNext()));
  return records;
}

struct StoreCase {
  const char* name;
  bool inFile;  // a data folder that takes the list's file; otherwise one that does not exist
};

class GoodsStoreReadBack : public ::testing::TestWithParam<StoreCase> {};

TEST_P(GoodsStoreReadBack, RecordsComeBackExactlyAsAdded) {
  TestFolder folder;
  ErrorSetRaport(nullptr);
  ClearError("");
  CSterUniXml list;
  // Reading a data file that is not there sets the folder the list keeps its records in.
  const std::filesystem::path data = GetParam().inFile ? folder.path() : folder / "missing";
  EXPECT_EQ(list.readHeader(data), 6);
  ClearError("");
  std::vector<CTowar> added = {everyField(), CTowar(), longFields()};
  for (uint32_t id = 10; id < 3000; ++id) added.push_back(filler(id));
  added.push_back(longFields());
  for (const CTowar& t : added) list.DodajTowar(t);

  std::vector<std::string> expected;
  for (const CTowar& t : added) expected.push_back(bytesOf(t));
  ASSERT_EQ(readBack(list), expected);
  // Once more from the middle of the list, after the walk moved every read-ahead window.
  list.TwIterReset(SortKP, ' ');
  CTowar probe;
  probe.KP() = 999999;
  const CTowar* found = list.SearchTowar(probe);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(bytesOf(*found), bytesOf(everyField()));
  EXPECT_TRUE(found->Jest(CTowar::pNa));
  EXPECT_FALSE(found->Jest(CTowar::pGr));
  EXPECT_EQ(found->Gr(), 2147483647);  // the value stays with its flag taken back
  EXPECT_EQ(found->Wl(7), std::string("\0\x01\xff", 3));
  EXPECT_EQ(found->GetDK(1), "222");
  EXPECT_EQ(found->DW(), CDateTime(2030, 1, 31, 23, 59, 58));
  EXPECT_EQ(found->Wartosc().GetRaw(), everyField().Wartosc().GetRaw());
  EXPECT_NE(found->Wartosc().GetRaw(), 0);
  // The list's file has no name: the data folder holds nothing new.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

INSTANTIATE_TEST_SUITE_P(Table, GoodsStoreReadBack,
                         ::testing::Values(StoreCase{"in_the_data_folder", true}, StoreCase{"in_memory", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GoodsStore, ManyRecordsFromTheDataFile) {
  TestFolder folder;
  std::string body;
  constexpr uint32_t kCount = 20000;
  for (uint32_t i = 1; i <= kCount; ++i) {
    body += "<Towar><Id>" + std::to_string(i) + "</Id><KP>" + std::to_string(i) + "</KP><KK>" +
            std::to_string(5900000000000ull + i) + "</KK><Na>Towar \xbf\xf3\xb3ty nr " + std::to_string(i) +
            "</Na><Ce>1.5</Ce></Towar>\r\n";
  }
  folder.write("ster_uni.xml",
               "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Dane operacja=\"Przesy\xb3" "anieTowar\xf3w\" "
               "idModelu=\"devbase_TEST\" idTowaru=\"KodPLU\">\r\n" + body + "</Dane>\r\n");
  ErrorSetRaport(nullptr);
  ClearError("");
  CSterUniXml list;
  ASSERT_EQ(list.readHeader(folder.path()), 0) << GetErrorMsg();
  EXPECT_EQ(list.IleTow(), kCount);
  list.SetUnikNazwRule(UniRemoveChars, " ");
  list.TwIterReset(SortNone, ' ');
  uint32_t id = 0;
  while (!list.TwIterEmpty()) {
    const CTowar& t = list.TwIterGetNext();
    ++id;
    ASSERT_EQ(t.Id(), id);
    ASSERT_EQ(t.Na(), "Towar \xbf\xf3\xb3ty nr " + std::to_string(id));
    ASSERT_EQ(t.KK(), std::to_string(5900000000000ull + id));
    ASSERT_EQ(list.SprawdzUnikNazw(t.Na(), t.Id()), 0);  // the record itself is no other
    ASSERT_EQ(list.SprawdzUnikNazw("Towar\xbf\xf3\xb3tynr" + std::to_string(id), 0), 1);
  }
  EXPECT_EQ(id, kCount);
  EXPECT_EQ(std::vector<std::string>{"ster_uni.xml"}.size(),
            static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder.path()),
                                              std::filesystem::directory_iterator())));
}

// A record handed out for writing keeps its address and its changes however many records are asked for after it.
TEST(GoodsStore, AWritableRecordStaysWhereItWasHandedOut) {
  CSterUniXml list;
  for (uint32_t id = 1; id <= 3 * GoodsStore::kAtHand; ++id) list.DodajTowar(filler(id));
  list.TwIterReset(SortNone, ' ');
  CTowar* kept = list.TwIterGetReadWrite(list.TwIterGetNext());
  ASSERT_NE(kept, nullptr);
  kept->Na() = "changed";
  kept->KP() = 5000;
  uint32_t visited = 1;
  while (!list.TwIterEmpty()) {
    list.TwIterGetNext();
    ++visited;
  }
  EXPECT_EQ(visited, 3 * GoodsStore::kAtHand);
  EXPECT_EQ(kept->Id(), 1u);
  EXPECT_EQ(kept->Na(), "changed");
  list.TwIterReset(SortKP, ' ');
  CTowar probe;
  probe.KP() = 5000;
  EXPECT_EQ(list.SearchTowar(probe), kept);
  probe.KP() = 1;
  EXPECT_EQ(list.SearchTowar(probe), nullptr);  // filed again under its new PLU code
  EXPECT_EQ(&list.TwIterGetNext(), kept);         // the greatest PLU code now
  list.SetUnikNazwRule(UniRemoveChars, " ");
  EXPECT_EQ(list.SprawdzUnikNazw("chan ged", 99), 1);
}

}  // namespace
