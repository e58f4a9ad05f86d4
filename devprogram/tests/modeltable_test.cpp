/*
 * Tests of ModelTable: lookups in the fixed table, then how map lines override entries or are
 * skipped.
 */
#include "devprogram/modeltable.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(ModelTable, FixedEntriesAndMapFile) {
  ModelTable models;
  EXPECT_EQ(models.pluginFor("devbase_TEST"), "plugtest");
  EXPECT_EQ(models.pluginFor("devbase_Elcom_EuroSmart"), "plugelcom");
  EXPECT_EQ(models.pluginFor("devbase_ALEXIA"), "plugdsp585");
  EXPECT_EQ(models.pluginFor("devbase_PosnetMobile"), "plugposnetmobile");
  EXPECT_EQ(models.pluginFor("nieznany"), "");
  // The map covers a comment line, spaces and a trailing comment, a line with no '=', two plug-in
  // names the name check rejects, and a CRLF line.
  std::istringstream map(
      "# comment\n"
      "ELZAB_ALFA = plugelzab  # trailing comment\n"
      "bad line\n"
      "EVIL=../../tmp/x\n"
      "EVIL2=plug x\n"
      "devbase_TEST=plugother\r\n");
  models.addMap(map);
  EXPECT_EQ(models.pluginFor("ELZAB_ALFA"), "plugelzab");
  EXPECT_EQ(models.pluginFor("EVIL"), "");
  EXPECT_EQ(models.pluginFor("EVIL2"), "");
  // A map line replaces a fixed entry.
  EXPECT_EQ(models.pluginFor("devbase_TEST"), "plugother");
  // A file that cannot be opened gives false and leaves the table as it was.
  EXPECT_FALSE(models.addMapFile("/nonexistent/models.map"));
}
