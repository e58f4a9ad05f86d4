// The device program run as a child process in a temporary data folder with the test plug-in:
// the report and result files of every dispatch and failure rule.
#include <gtest/gtest.h>

#include "devprogram/tests/runner.h"

namespace {

using namespace devprogram_test;

using Calls = std::vector<std::string>;
using Texts = std::vector<std::string>;

// The results file of a configuration run holds only the XML declaration and an empty Dane
// element. The calls show the plug-in's init and free around the operation.
TEST_F(DeviceProgramRun, ConfigurationSucceedsSilently) {
  EXPECT_EQ(run(dataFile("Konfiguracja", "")), 0);
  expectComplete();
  EXPECT_EQ(calls(), (Calls{"pluginAttach", "opDriverInit", "opKonfiguracja", "opDriverFree", "pluginDetach"}));
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(status().type, "OK");
  EXPECT_TRUE(status().text.empty());
  EXPECT_NE(report().find("<Raport operacja=\"Konfiguracja\" xmlns=\"http://www.dobmar.pl/UF/Raport.xsd\">"),
            std::string::npos);
  EXPECT_EQ(results(), "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\r\n<Dane operacja=\"Konfiguracja\" xmlns=\"" +
                           kNamespace + "\">\r\n</Dane>");
}

TEST_F(DeviceProgramRun, ConnectionTestPasses) {
  run(dataFile("SprawdzeniePo\xb3\xb9" "czenia", ""));
  EXPECT_EQ(status().type, "OK");
  // The status text is compared as a list, so exactly one text element is expected.
  EXPECT_EQ(status().text, Texts{"Po\xb3\xb9" "czenie jest prawid\xb3owe."});
}

TEST_F(DeviceProgramRun, ConnectionTestFails) {
  // The configuration string is written to prog_kom.cfg, from which the test plug-in takes its
  // behaviour. opDriverFree is still called after the operation fails.
  run(dataFile("SprawdzeniePo\xb3\xb9" "czenia", ""), "connection=0\n");
  EXPECT_EQ(messages(), Texts{"Przekroczony czas oczekiwania przy odczycie portu szeregowego"});
  EXPECT_EQ(status().type, "E");
  EXPECT_EQ(status().text, Texts{"Brak po\xb3\xb9" "czenia"});
  EXPECT_EQ(calls(), (Calls{"pluginAttach", "opDriverInit", "opSprawdzeniePolaczenia", "opDriverFree", "pluginDetach"}));
}

TEST_F(DeviceProgramRun, GoodsAcceptedAndRefused) {
  run(dataFile("Przesy\xb3" "anieTowar\xf3w", kThreeGoods), "refuse=2\n");
  // With goods 2 refused, only 1 and 3 reach the results. The refused id is listed under the
  // message, and the status stays OK.
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "3"}));
  EXPECT_EQ(messages(), Texts{"Urz\xb9" "dzenie odrzuci\xb3o towar"});
  EXPECT_NE(report().find("</Tre\x9c\xe6>\r\n\t\t<Towar>2</Towar>"), std::string::npos);
  EXPECT_EQ(status().type, "OK");
}

TEST_F(DeviceProgramRun, EmptyListsAreNotSentToThePlugin) {
  struct Case { std::string operation; std::string text; };
  for (const Case& c : {Case{"Przesy\xb3" "anieTowar\xf3w", "Brak towar\xf3w do przes\xb3" "ania"},
                        Case{"ZmianaCenTowar\xf3w", "Brak towar\xf3w do przes\xb3" "ania"},
                        Case{"UsuwanieTowar\xf3w", "Brak towar\xf3w do usuni\xea" "cia"},
                        Case{"WydrukFiskalny", "Brak danych do fiskalizacji"}}) {
    // calls() reads the whole log, so the log is removed before each case and shows only this run.
    std::filesystem::remove(m_folder / "plugtest.log");
    run(dataFile(c.operation, ""));
    EXPECT_EQ(messages(), Texts{c.text}) << c.operation;
    EXPECT_EQ(status().type, "W");
    EXPECT_EQ(status().text, Texts{c.text});
    // An empty list is never handed to the plug-in. It is attached and detached, but neither init
    // nor the operation runs.
    EXPECT_EQ(calls(), (Calls{"pluginAttach", "pluginDetach"}));
  }
}

// The minimal test plug-in has no goods check.
TEST_F(DeviceProgramRun, OperationWithoutExportIsUnknown) {
  run(dataFile("SprawdzenieDanychTowar\xf3w", kThreeGoods, "devbase_TEST_MIN"));
  const std::string text = "Nieznana operacja SprawdzenieDanychTowar\xf3w";
  EXPECT_EQ(messages(), Texts{text});
  EXPECT_EQ(status().type, "E");
  EXPECT_EQ(status().text, Texts{text});
  // The plug-in logs no call, so the unknown operation never reaches it.
  EXPECT_EQ(calls(), Calls{});
}

TEST_F(DeviceProgramRun, FailingInitEndsTheRun) {
  run(dataFile("Konfiguracja", ""), "init=0\n");
  // After a failed init neither the operation nor opDriverFree runs, but the plug-in is still
  // detached.
  EXPECT_EQ(calls(), (Calls{"pluginAttach", "opDriverInit", "pluginDetach"}));
  EXPECT_EQ(messages(), Texts{"Wyst\xb9pi\xb3 b\xb3\xb9" "d urz\xb9" "dzenia"});
  EXPECT_EQ(status().type, "E");
}

TEST_F(DeviceProgramRun, RefusingAttachReportsOnlyItsOwnError) {
  run(dataFile("Konfiguracja", ""), "attach=0\n");
  EXPECT_EQ(calls(), Calls{"pluginAttach"});
  EXPECT_EQ(messages(), Texts{"Nieprawid\xb3owy plik konfiguracji PROG_KOM.CFG"});
  EXPECT_EQ(status().type, "E");
  // A refused attach still leaves a report that ends with "</Raport>".
  expectComplete();
}

TEST_F(DeviceProgramRun, UnknownModel) {
  run(dataFile("Konfiguracja", "", "devbase_NOWY"));
  EXPECT_EQ(messages(), Texts{"Nieznany model urz\xb9" "dzenia devbase_NOWY"});
  EXPECT_EQ(status().type, "E");
}

TEST_F(DeviceProgramRun, PluginIsNeverLoadedFromTheDataFolder) {
  // The library the model names exists only in the data folder, the run's current folder, and the
  // run reports it as not found.
  std::filesystem::copy_file(kStage / "libplugtest.so", m_folder / "libplugnothere.so");
  run(dataFile("Konfiguracja", "", "devbase_TEST_NOLIB"));
  EXPECT_EQ(messages(), Texts{"Nie znaleziono biblioteki DLL libplugnothere.so"});
  EXPECT_TRUE(calls().empty());
}

TEST_F(DeviceProgramRun, PluginWithoutInitAndFree) {
  run(dataFile("Konfiguracja", "", "devbase_TEST_MIN"));
  // The minimal plug-in logs only its operation. The run still succeeds without init and free
  // exports.
  EXPECT_EQ(calls(), Calls{"opKonfiguracja"});
  EXPECT_EQ(status().type, "OK");
}

TEST_F(DeviceProgramRun, MissingDataFile) {
  // An empty string writes no ster_uni.xml. The load is refused with exit code 1, and no results
  // file is created.
  EXPECT_EQ(run(""), 1);
  expectComplete();
  EXPECT_EQ(messages(), Texts{"Brak pliku STER_UNI.XML"});
  EXPECT_EQ(status().type, "E");
  EXPECT_EQ(status().text, Texts{"Brak pliku STER_UNI.XML"});
  EXPECT_FALSE(m_folder.exists("prog_kom.xml"));
  EXPECT_TRUE(calls().empty());
}

TEST_F(DeviceProgramRun, InvalidDataFileRefusesTheLoad) {
  // A KP of 0 fails the load. The report still carries the operation name read from the data file.
  EXPECT_EQ(run(dataFile("Przesy\xb3" "anieTowar\xf3w", "<Towar><KP>0</KP></Towar>")), 1);
  EXPECT_EQ(messages(), Texts{"Liczba ca\xb3kowita poni\xbf" "ej dopuszczalnego zakresu 0"});
  EXPECT_EQ(status().type, "E");
  EXPECT_NE(report().find("<Raport operacja=\"Przesy\xb3" "anieTowar\xf3w\""), std::string::npos);
  EXPECT_TRUE(calls().empty());
}

TEST_F(DeviceProgramRun, ImportAndSalesResults) {
  run(dataFile("ImportTowar\xf3w", ""), "import=2\n");
  EXPECT_EQ(elementTexts(results(), "Na"), (Texts{"Towar 1", "Towar 2"}));
  EXPECT_NE(results().find("\t<Towar><Ty>T</Ty><KP>2</KP><Na>Towar 2</Na><Ce id=\"1\">2.5</Ce><Va>1</Va></Towar>\r\n"),
            std::string::npos);
  // Both runs share one folder, so this run's files replace the import's.
  run(dataFile("Odbi\xf3rSprzeda\xbfy", ""), "sales=2\n");
  EXPECT_EQ(elementTexts(results(), "Warto\x9c\xe6"), (Texts{"2.25", "4.25"}));
  EXPECT_EQ(elementTexts(results(), "IdUF"), (Texts{"1", "2"}));
}

}  // namespace
