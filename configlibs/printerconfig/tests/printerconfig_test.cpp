/*
 * Checks the fiscal-printer configuration library from outside. It confirms that the about-data
 * record points at strings the loaded library resolves and that its texts come out in code page
 * 1250. It confirms that its XML resources load by id through res URLs into the library's file. It
 * also confirms that the built-in descriptor validates against its schema and holds one model with
 * exactly the header and item fields, operations and VAT positions its plug-in uses. SetUp links
 * the library's resources and clears the last-error text, so a failure message shows only the
 * current test's error.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "configlibs/printerconfig/printerconfig.h"
#include "framework/schemas/namespaces.h"
#include "devprogram/modeltable.h"
#include "framework/descriptor/descriptorxml.h"
#include "framework/util/lasterror.h"
#include "framework/util/xmlload.h"
#include "platform/os/files.h"
#include "platform/os/resources.h"
#include "platform/text/codepage.h"

namespace {

using dob::xml::Document;
using dob::xml::Node;

// Source literals are UTF-8, while the library's strings and XML element names are code page 1250.
// Converting first lets them compare byte for byte.
std::string cp(std::string_view utf8) { return dob::text::utf8ToCp1250(utf8); }

class PrinterConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitZovEDCfg();
    clearLastError();
  }
  // The built-in descriptor, validated against its schema.
  ::testing::AssertionResult loadBuiltin(Document& doc) {
    std::string url;
    if (LoadXmlWithSchema(doc, ResUrl(dob::schemas::kBuiltinDescriptorId, url, 2), dob::schemas::kDescriptorSchemaId,
                          dob::schemas::kDescriptorNamespace) == S_OK)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << lastErrorText();
  }
  // Looks the model up by name and producer under device kind 2 and expects the result 1. The node
  // comes back empty when nothing matched, so callers assert on it.
  Node giga(const Document& doc) {
    Node driver, model;
    EXPECT_EQ(findModelNode(doc, driver, model, 2, "Elemis Giga", "Dobmar"), 1) << lastErrorText();
    return model;
  }
};

TEST_F(PrinterConfigTest, AboutDataNamesItsStrings) {
  const CAboutDrvDataUni& about = CAboutDrvZovED::m_dataAboutDrv;
  // Only the low byte of deviceKind holds the kind.
  EXPECT_EQ(about.deviceKind & 0xFF, 2);
  EXPECT_EQ(about.idsAboutCLSID, 791u);  // the card CLSID of a fiscal-printer driver, which names its registry key
  EXPECT_EQ(about.idsWersja, 795u);
  EXPECT_EQ(dob::os::resourceString(about.idsAboutCLSID), "{FFB4E470-388C-11d9-AAE0-000C2963BED9}");
  EXPECT_EQ(dob::os::resourceString(about.idsDriverCLSID), "{FFB4E473-388C-11D9-AAE0-000C2963BED9}");
  EXPECT_EQ(dob::os::resourceString(about.idsDialogCLSID), "{FFB4E472-388C-11D9-AAE0-000C2963BED9}");
  EXPECT_EQ(dob::os::resourceString(about.idsNazwaDVC), "printerdriver.drx");
  for (UINT id : {about.idsNazwa, about.idsProducent, about.idsNazwaPlikuPomocy, about.idsWersja})
    EXPECT_FALSE(dob::os::resourceString(id).empty()) << id;
  // The file holding InitZovEDCfg's code must be the library itself.
  EXPECT_EQ(dob::os::modulePathOf(reinterpret_cast<const void*>(&InitZovEDCfg)).filename(), "printerconfig.cfx");
}

TEST_F(PrinterConfigTest, TheTextsTheDriverSendsAreCodePage1250) {
  struct Case {
    unsigned id;
    const char* utf8;
  };
  const Case cases[] = {
      {5000, "OK"},         {5005, "..."},
      {5050, "Połączenie OK"}, {5051, "Brak połączenia"},
      {5066, "Nieprawidłowy format pliku \"%s\""}, {6017, "Inicjalizacja połączenia"},
      {7000, "Urządzenia zewnętrzne"}, {7111, "drukarka fiskalna"},
      {7119, "drukarki fiskalne"},
  };
  for (const Case& c : cases) EXPECT_EQ(dob::os::resourceString(c.id), cp(c.utf8)) << c.id;
  EXPECT_EQ(dob::os::resourceString(6098), "");  // the goods check's operation text is the host's
}

TEST_F(PrinterConfigTest, XmlResourcesResolveThroughTheLoadedLibrary) {
  for (int id : {5001, 5002, 5003, 5004, 5005, 5010}) {
    Document doc;
    std::string url;
    EXPECT_TRUE(loadXmlDocument(doc, ResUrl(id, url, 2))) << id;
    // Each URL must point into the XML resources of the loaded library file.
    EXPECT_NE(url.find("printerconfig.cfx/XML/#"), std::string::npos) << url;
  }
}

TEST_F(PrinterConfigTest, TheBuiltinDescriptorIsValidAndHoldsOnlyFiscalPrinters) {
  Document doc;
  ASSERT_TRUE(loadBuiltin(doc));
  EXPECT_EQ(doc.selectNodes("/DobDvcUni:Vazededovu/DobDvcUni:Sterownik").size(), 1u);
  std::vector<Node> models;
  ASSERT_EQ(selectDriverModels(doc, models, 2, "Dobmar"), 1);
  std::set<std::string> ids;
  for (const Node& model : models) ids.insert(model.attribute("id").value_or(""));
  EXPECT_EQ(ids, (std::set<std::string>{"devbase_Elemis_Giga"}));
  std::vector<Node> registers;
  // Asking for device kind 1 must find no models, so the descriptor lists none for that kind.
  selectDriverModels(doc, registers, 1, "");
  EXPECT_TRUE(registers.empty());
  const ModelTable table;
  // Every model id must have a plug-in in the device program's model table.
  for (const std::string& id : ids) EXPECT_FALSE(table.pluginFor(id).empty()) << id << " has no plug-in";
}

// The Elemis Giga plug-in reads the document number and the two payments of the header, and the type, name, VAT,
// quantity, gross price and gross value of each item; its printer knows VAT ids 1 to 7.
TEST_F(PrinterConfigTest, TheGigaCarriesTheFieldsItsPluginReads) {
  Document doc;
  ASSERT_TRUE(loadBuiltin(doc));
  const Node model = giga(doc);
  ASSERT_TRUE(model);
  DWORD header = 0, item = 0;
  ModelPolaNaglowka(model, header);
  ModelPolaPozycji(model, item);
  EXPECT_EQ(header, 0x2u | 0x80u | 0x100u);                          // Numer, ZapłaconoGotówką, ZapłaconoKartą
  EXPECT_EQ(item, 0x1u | 0x4u | 0x8u | 0x20u | 0x80u | 0x200u);     // Typ, Nazwa, VAT, Ilość, CenaBrutto, WartośćBrutto

  std::set<std::string> operations;
  for (const Node& op : model.selectNodes("DobDvcUni:Operacje/*")) operations.insert(op.name());
  EXPECT_EQ(operations, (std::set<std::string>{cp("Konfiguracja"), cp("SprawdzeniePołączenia"), "WydrukFiskalny",
                                               "RaportFiskalny", "OtwieranieSzuflady", "SprawdzenieDatyICzasu",
                                               "SynchronizacjaDatyICzasu", cp("RaportOkresowyPełny"),
                                               cp("RaportOkresowySkrócony")}));
  DWORD configuration = 0;
  ModelOperacjeKonfiguracji(model, configuration);
  EXPECT_EQ(configuration, 0x4000u | 0x8000u);

  dob::descriptor::MappingPositions vat;
  // Mapping kind 8 answers 1 with seven positions, ids 1 to 7 in order (i + 1).
  ASSERT_EQ(ModelMapowanie(model, vat, 8), 1);
  ASSERT_EQ(vat.size(), 7u);
  for (LONG i = 0; i < 7; ++i) EXPECT_EQ(vat.at(i).id, i + 1);
  dob::descriptor::MappingPositions none;
  EXPECT_EQ(ModelMapowanie(model, none, 4), 0);  // no price, group or unit mappings
}

}  // namespace
