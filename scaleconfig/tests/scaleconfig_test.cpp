// The scale driver's configuration library as the drivers read it: its about data and own strings, the
// drivers' texts it shares, its XML resources, and the built-in scale descriptor's four models with their
// mappings and goods rules as the descriptor reader sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/schemas/namespaces.h"
#include "framework/descriptor/descriptorxml.h"
#include "framework/descriptor/ziverarero.h"
#include "framework/util/lasterror.h"
#include "framework/util/xmlload.h"
#include "platform/os/files.h"
#include "platform/os/resources.h"
#include "platform/text/codepage.h"
#include "scaleconfig/scaleconfig.h"

namespace {

using dob::descriptor::MappingPositions;
using dob::xml::Document;
using dob::xml::Node;

// Device kind of the label scale: the about data's deviceKind, and the kind ResUrl is given to
// find the built-in descriptor.
constexpr LONG kScale = 8;

// The library stores its texts in code page 1250, so expected UTF-8 literals are converted before
// they are compared.
std::string cp(std::string_view utf8) { return dob::text::utf8ToCp1250(utf8); }

class ScaleConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDodAZCfg();
    clearLastError();
  }
  // The file of the module that holds InitDodAZCfg, which is the scale library itself.
  static std::string libraryPath() {
    return dob::os::modulePathOf(reinterpret_cast<const void*>(&InitDodAZCfg)).string();
  }
  static std::string builtinUrl() {
    std::string url;
    return ResUrl(dob::schemas::kBuiltinDescriptorId, url, kScale);
  }
};

// Each about field must hold its expected id and that id must resolve to its text. Three fields
// share id 851.
TEST_F(ScaleConfigTest, AboutDataNamesTheScaleDriversOwnStrings) {
  const CAboutDrvDataUni& about = CAboutDrvUniKFWE::m_dataAboutDrv;
  EXPECT_EQ(about.deviceKind, 8);
  struct Case {
    UINT id;
    UINT expectedId;
    const char* text;
  };
  const Case cases[] = {
      {about.idsDriverCLSID, 803, "{DCC51003-388C-11d9-AAE0-000C2963BED9}"},
      {about.idsDialogCLSID, 802, "{DCC51002-388C-11d9-AAE0-000C2963BED9}"},
      {about.idsAboutCLSID, 792, "{DCC51001-388C-11d9-AAE0-000C2963BED9}"},
      {about.idsNazwa, 851, "scaleserver"},
      {about.idsWersja, 795, "3.0.2"},
      {about.idsProducent, 780, "Dobmar"},
      {about.idsNazwaDVC, 851, "scaleserver"},
      {about.idsNazwaPlikuPomocy, 851, "scaleserver"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.id, c.expectedId);
    EXPECT_EQ(dob::os::resourceString(c.id), c.text) << c.id;
  }
  // The cash-register driver's own strings are not the scale library's.
  for (unsigned other : {790u, 800u, 801u, 850u, 501u, 1000u}) EXPECT_EQ(dob::os::resourceString(other), "") << other;
  // The strings must come from the scale library's own file.
  EXPECT_EQ(std::filesystem::path(libraryPath()).filename(), "scaleconfig.cfx");
}

// Ids run from 700 up to 7137; texts with Polish letters match only after conversion to code page
// 1250.
TEST_F(ScaleConfigTest, CarriesTheDriversSharedTextsInCodePage1250) {
  struct Case {
    unsigned id;
    const char* utf8;
  };
  const Case cases[] = {
      {700, "(nieużywane)"},
      {706, "Jednostka miary %lu"},
      {745, "PTU 9 (zw)"},
      {779, "Drukowanie raportu stanu drukarki"},
      {782, "Zakłady Urządzeń Komputerowych \"ELZAB\" S.A."},
      {786, "JTT"},
      {5000, "OK"},
      {5060, "Brak zainstalowanego sterownika do urządzenia o nazwie '%s'"},
      {5113, "Brak towarów"},
      {6019, "Przesyłanie towarów"},
      {7000, "Urządzenia zewnętrzne"},
      {7120, "wagi etykietujące"},
      {7137, "czytnikach kodów kreskowych"},
  };
  for (const Case& c : cases) EXPECT_EQ(dob::os::resourceString(c.id), cp(c.utf8)) << c.id;
}

// Each of the six XML resources must load (LoadXmlResource answers 1) and start with a
// windows-1250 XML declaration. rfind at position 0 equal to 0 is a starts-with test.
TEST_F(ScaleConfigTest, XmlResourcesResolveThroughTheLoadedLibrary) {
  EXPECT_EQ(builtinUrl(), "res://" + libraryPath() + "/XML/#5010");
  for (int id : {5001, 5002, 5003, 5004, 5005, 5010}) {
    Document doc;
    EXPECT_EQ(LoadXmlResource(doc, id, true), 1) << id << ": " << lastErrorText();
    EXPECT_EQ(doc.sourceBytes().rfind("<?xml version=\"1.0\" encoding=\"windows-1250\"?>", 0), 0u) << id;
  }
}

// The descriptor is validated against the descriptor schema while it loads; nothing is read unless
// that returns S_OK.
TEST_F(ScaleConfigTest, BuiltinDescriptorValidatesAndListsTheFourScales) {
  Document doc;
  ASSERT_EQ(LoadXmlWithSchema(doc, builtinUrl(), dob::schemas::kDescriptorSchemaId, dob::schemas::kDescriptorNamespace),
            S_OK)
      << lastErrorText();
  // The built-in descriptor must hold exactly one driver element under its root.
  const std::vector<Node> drivers = doc.selectNodes("/DobDvcUni:Vazededovu/DobDvcUni:Sterownik");
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].attribute("typ"), cp("Waga etykietująca"));
  struct Field {
    const char* path;
    const char* text;
  };
  // Link must be present but empty: XmlChildText succeeds and yields "".
  for (const Field& f : {Field{"DobDvcUni:Nazwa", "devbase"}, Field{"DobDvcUni:Producent", "Dobmar"},
                         Field{"DobDvcUni:Wersja", "1"}, Field{"DobDvcUni:PlikExe", "devbase.exe"},
                         Field{"DobDvcUni:Link", ""}}) {
    std::string text;
    EXPECT_TRUE(XmlChildText(drivers[0], f.path, text)) << f.path;
    EXPECT_EQ(text, f.text) << f.path;
  }
  // Holds id, name and producer of each model in document order, so the comparison checks the
  // order as well.
  std::vector<std::vector<std::string>> seen;
  for (const Node& model : drivers[0].selectNodes("DobDvcUni:Modele/DobDvcUni:Model")) {
    std::string name, producer;
    XmlChildText(model, "DobDvcUni:Nazwa", name);
    XmlChildText(model, "DobDvcUni:Producent", producer);
    // No built-in model may carry a param attribute.
    EXPECT_FALSE(model.attribute("param").has_value()) << name;
    seen.push_back({model.attribute("id").value_or(""), name, producer});
  }
  const std::vector<std::vector<std::string>> expected = {
      {"devbase_DSP585", "Dataprocess DSP-585", "Dataprocess"},
      {"devbase_ALEXIA", "Dataprocess Alexia", "Dataprocess"},
      {"devbase_Medesa_EcoLabel", "Medesa Eco LABEL", "Medesa"},
      {"devbase_Medesa_Proxima", "Medesa Proxima", "Medesa"},
  };
  EXPECT_EQ(seen, expected);
}

// What a driver reads of each built-in model: operations, mappings and goods rules.
struct ScaleModel {
  const char* name;
  DWORD operations;  // capability bits
  // Expected (id, name) pairs of the price, unit and own-field mappings, in the order the
  // descriptor delivers them; empty when a model has none.
  std::vector<std::pair<LONG, std::string>> prices, units, own;
  // Only the count of group positions is compared, plus the first group's id.
  size_t groups;  // group positions, numbered from 1
  LONG pluMax;
  LONG barCodeLength;
  LONG nameLength;
  DWORD fields;  // fields sent with the goods
};

// The flag picks the mapping kind; positions are gathered in the order the callback receives them.
std::vector<std::pair<LONG, std::string>> positionsOf(CZiverareroXml& descriptor, int flag) {
  std::vector<std::pair<LONG, std::string>> read;
  descriptor.WczytajMapowanie(
      [&](const MappingPositions& positions) {
        for (const auto& position : positions.items()) read.emplace_back(position.id, position.name);
        return true;
      },
      flag);
  return read;
}

// Each model's descriptor is built as an entry installed at index 1 by producer Dobmar from the
// built-in URL. It is then read in the order Wczytaj, WczytajInfo, WczytajReguly.
TEST_F(ScaleConfigTest, EachModelOffersItsOperationsMappingsAndGoodsRules) {
  const DWORD dataprocessOps = kOpSprawdzeniePolaczenia | kOpPrzesylanieTowarow | kOpUsuwanieTowarow |
                               kOpImportTowarow | kFnUsuwanieWszystkichTowarow;
  const DWORD medesaOps = kOpSprawdzeniePolaczenia | kOpPrzesylanieTowarow;
  const std::vector<std::pair<LONG, std::string>> units = {{0, "kg"}, {1, "100g"}, {2, "szt."}};
  const DWORD dataprocessFields = kFieldKodPLU | kFieldKodKreskowy | kFieldNazwa | kFieldCena | kFieldCenaOtwarta |
                                  kFieldGrupa | kFieldJednostkaMiary | kFieldWlasne | kFieldDoWazenia | kFieldOpis |
                                  kFieldUwagi | kFieldOkresWaznosci;
  const DWORD medesaFields = kFieldKodPLU | kFieldNazwa | kFieldCena | kFieldDoWazenia;
  auto own = [](const char* label) {
    return std::vector<std::pair<LONG, std::string>>{{0, cp(label)},
                                                     {1, "Typ kodu kreskowego (8 lub 13)"},
                                                     {2, "Numer tary (1-20)"},
                                                     {3, cp("Klawisz bezpośredniego dostępu (1-99)")}};
  };
  const ScaleModel models[] = {
      {"Dataprocess DSP-585", dataprocessOps, {{1, "Cena podstawowa"}}, units, own("Format etykiety (1-20)"), 10,
       999999, 7, 20, dataprocessFields},
      {"Dataprocess Alexia", dataprocessOps, {{1, "Cena podstawowa"}}, units, own("Format etykiety (1-15)"), 20,
       999999, 7, 20, dataprocessFields},
      {"Medesa Eco LABEL", medesaOps, {{0, "Cena podstawowa"}}, {}, {}, 0, 9999, 0, 24, medesaFields},
      {"Medesa Proxima", medesaOps, {{0, "Cena podstawowa"}}, {}, {}, 0, 9999, 0, 24, medesaFields},
  };
  for (const ScaleModel& m : models) {
    SCOPED_TRACE(m.name);
    CZiverareroXml descriptor(InstalledModel{1, kScale, m.name, "Dobmar", builtinUrl()});
    ASSERT_TRUE(descriptor.Wczytaj()) << lastErrorText();
    ASSERT_TRUE(descriptor.WczytajInfo());
    // The two configuration bits are masked out here because OperacjeKonfiguracji checks them on
    // the next line.
    EXPECT_EQ(descriptor.Operacje() & ~(kConfigOpKonfiguracja | kConfigOpSprawdzeniePolaczenia), m.operations);
    EXPECT_EQ(descriptor.OperacjeKonfiguracji(), kConfigOpKonfiguracja | kConfigOpSprawdzeniePolaczenia);
    // PlikExe must end in the 11 characters "devbase.exe"; a directory before them is allowed.
    EXPECT_EQ(descriptor.PlikExe().rfind("devbase.exe"), descriptor.PlikExe().size() - 11);
    // Only the low byte of the goods identification is compared.
    EXPECT_EQ(descriptor.IdentyfikacjaTowaru() & 0xFF, kIdentKodPLU);
    EXPECT_EQ(positionsOf(descriptor, kMappingCeny), m.prices);
    EXPECT_EQ(positionsOf(descriptor, kMappingJednostki), m.units);
    EXPECT_EQ(positionsOf(descriptor, kMappingWlasne), m.own);
    EXPECT_TRUE(positionsOf(descriptor, kMappingVAT).empty());
    const auto groups = positionsOf(descriptor, kMappingGrupy);
    ASSERT_EQ(groups.size(), m.groups);
    // The Medesa models have no groups, so only non-empty group lists must start at id 1.
    if (!groups.empty()) {
      EXPECT_EQ(groups.front().first, 1);
    }

    ASSERT_TRUE(descriptor.WczytajReguly());
    const CRegulyTowaru& rules = descriptor.RegulyTowaru();
    EXPECT_EQ(rules.PolaPrzesylania(), m.fields);
    EXPECT_EQ(rules.PolaUsuwania(), kFieldKodPLU);
    EXPECT_EQ(rules.KodPLUMin(), 1);
    EXPECT_EQ(rules.KodPLUMax(), m.pluMax);
    EXPECT_EQ(rules.DlugoscKodKreskowy(), m.barCodeLength);
    EXPECT_EQ(rules.DlugoscNazwy(), m.nameLength);
    EXPECT_EQ(rules.ZakazaneZnaki(), nullptr);
    EXPECT_EQ(rules.DozwoloneZnaki(), nullptr);
    EXPECT_FALSE(rules.CenaZerowa());
    // CY keeps an amount scaled by 10000, so an int64 of 99999900 is a maximum price of 9999.99.
    CY maximum{};
    rules.CenaMax(maximum);
    EXPECT_EQ(maximum.int64, 99999900);
    // The Dataprocess record's fixed-width fields: four digits of shelf life, two of each own number.
    const bool dataprocess = !m.own.empty();
    // Only the Dataprocess models have own fields, which is how they are told apart here; the
    // Medesa models give 0 for both limits.
    EXPECT_EQ(rules.OkresWaznosciMax(), dataprocess ? 9999 : 0);
    EXPECT_EQ(rules.WlasneMax(), dataprocess ? 99 : 0);
    EXPECT_EQ(descriptor.RozdzielnoscKodowPLU(), 0);
  }
}

}  // namespace
