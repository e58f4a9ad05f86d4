// How far a running device program has got: the goods records complete in its result file as it grows.
#include "registerserver/core/resultswatch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "registerserver/core/tests/testsupport.h"

namespace {

void append(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << bytes;
}

TEST(ResultsWatchTest, CountsTheRecordsCompleteSoFarAsTheFileGrows) {
  unicoretest::TempFolder folder;
  dob::unicore::ResultsWatch watch(folder.path().string());
  EXPECT_EQ(watch.count(), 0);  // the program has not made the file yet
  const auto file = folder.path() / "PROG_KOM.XML";  // the device program's spelling
  append(file, "<?xml version=\"1.0\"?>\r\n<Dane operacja=\"x\">\r\n\t<Towar><Id>1</Id></Towar>\r\n\t<Towar><Id>2</Id></To");
  EXPECT_EQ(watch.count(), 1);
  append(file, "war>\r\n\t<Towar><Id>3</Id></Towar>\r\n");  // a record's end mark split between two looks
  EXPECT_EQ(watch.count(), 3);
  EXPECT_EQ(watch.count(), 3);  // nothing new
  std::string many;
  for (int n = 4; n <= 5000; ++n) many += "\t<Towar><Id>" + std::to_string(n) + "</Id></Towar>\r\n";
  append(file, many + "</Dane>");
  EXPECT_EQ(watch.count(), 5000);
}

}  // namespace
