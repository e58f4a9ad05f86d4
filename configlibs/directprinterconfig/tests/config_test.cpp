// The direct printer's configuration object: reading the host, the settings record of every size, the maps,
// writing back by the save scope.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

#include "configlibs/directprinterconfig/configthermal.h"
#include "configlibs/directprinterconfig/adapter/maps.h"
#include "framework/config/tests/hosttables.h"
#include "interfaces/mocks/DobUFKonfiguracja.h"
#include "interfaces/mocks/DobUFKonfiguracja2.h"
#include "interfaces/mocks/DobUFKonfiguracjaUzytkownika.h"
#include "platform/com/oleauto.h"
#include "platform/os/prompt.h"

namespace {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using dob::config::testing::Cell;
using dob::config::testing::makeBytes;
using dob::config::testing::makeTable;
using dob::config::testing::readLongTable;
using dob::config::testing::WarningCapture;
using namespace thermal;
using Bytes = std::vector<uint8_t>;

// Turns a code page 1250 string into a BSTR with the platform's COM helper. Every string getter of
// the host double hands its text out this way.
BSTR text(const std::string& cp1250) { return dob::com::bstrFromCp1250(cp1250); }

// Copies out the bytes of a one-dimensional unsigned-byte SAFEARRAY, taking cElements of the first
// bound from pvData. Any other variant type, or a null array, gives an empty vector, so a put of
// the wrong kind fails the size checks instead of reading memory.
Bytes bytesOf(const VARIANT& value) {
  if (value.vt != (VT_ARRAY | VT_UI1) || value.parray == nullptr) return {};
  const auto* data = static_cast<const uint8_t*>(value.parray->pvData);
  return Bytes(data, data + value.parray->rgsabound[0].cElements);
}

// Serializes a settings record into exactly kSize bytes through toBytes. Tests store the result in
// values.settings to play a record the host already holds.
Bytes recordBytes(const CCzConfigDataThermal& record) {
  Bytes bytes(CCzConfigDataThermal::kSize);
  record.toBytes(bytes.data());
  return bytes;
}

// What the host double hands out; the getters read it at every call.
struct HostValues {
  // Starts as a model name the reader accepts (code kModelThermal2001). Tests change it and read
  // again to reach another model code or the rejection path.
  std::string uf = "POSNET THERMAL 2001";
  // Empty means the reader supplies the default file in the driver's folder; see
  // HelpFileIsCompletedFromTheDriversFolder.
  std::string helpFile;
  // Empty, so a plain read sees 0 bytes, falls back to the defaults and marks the configuration as
  // changed.
  Bytes settings;
  // Columns are position, host id and name. Two rows for 'B' check that the later one (102)
  // replaces the earlier (101). The 'Z' row checks that a position the model lacks is dropped. It
  // is a function so each get builds a fresh VARIANT.
  std::function<VARIANT()> mapaVAT = [] {
    return makeTable(3, {{int32_t{'A'}, 100, std::string("23%")}, {int32_t{'B'}, 101, std::string("8%")},
                         {int32_t{'B'}, 102, std::string("8% nowy")}, {int32_t{'Z'}, 103, std::string("?")}});
  };
  // One row: device position 49 maps to host id 7.
  std::function<VARIANT()> mapaCena = [] { return makeTable(3, {{49, 7, std::string("Detaliczna")}}); };
};

class ThermalConfigTest : public ::testing::Test {
 protected:
  // Runs InitThermalCfg and then gives every host getter a default answer. The lambdas that
  // capture this read values at call time, so a test edits values before read() instead of
  // stubbing the mock again.
  void SetUp() override {
    InitThermalCfg();
    ON_CALL(host, get_IdDobUF(_)).WillByDefault([](int32_t* out) { *out = 12; return S_OK; });
    ON_CALL(host, get_Nazwa(_)).WillByDefault([](BSTR* out) { *out = text("Drukarka w sklepie"); return S_OK; });
    ON_CALL(host, get_UF(_)).WillByDefault([this](BSTR* out) { *out = text(values.uf); return S_OK; });
    ON_CALL(host, get_Komputer(_)).WillByDefault([](BSTR* out) { *out = text("KASA1"); return S_OK; });
    ON_CALL(host, get_Medium(_)).WillByDefault([](BSTR* out) { *out = text("COM2"); return S_OK; });
    ON_CALL(host, get_KatalogDanych(_)).WillByDefault([](BSTR* out) { *out = text("/var/dane"); return S_OK; });
    ON_CALL(host, get_KatalogSterownika(_)).WillByDefault([](BSTR* out) { *out = text("/opt/dobmar"); return S_OK; });
    ON_CALL(host, get_HelpFileName(_)).WillByDefault([this](BSTR* out) { *out = text(values.helpFile); return S_OK; });
    ON_CALL(host, get_CzyBinarnyZapisTransmisji(_)).WillByDefault([](VARIANT_BOOL* out) {
      *out = VARIANT_TRUE;
      return S_OK;
    });
    ON_CALL(host, get_Konfiguracja(_)).WillByDefault([this](VARIANT* out) {
      *out = makeBytes(values.settings);
      return S_OK;
    });
    // A two-column table (id, name) with one row; it comes back as the single CPozycjaListy{7,
    // ...} checked in the first test.
    ON_CALL(host, get_Magazyn(_)).WillByDefault([](VARIANT* out) {
      *out = makeTable(2, {{7, std::string("Magazyn g\xB3\xF3wny")}});
      return S_OK;
    });
    ON_CALL(host, get_MapaVAT(_)).WillByDefault([this](VARIANT* out) { *out = values.mapaVAT(); return S_OK; });
    ON_CALL(host, get_MapaCena(_)).WillByDefault([this](VARIANT* out) { *out = values.mapaCena(); return S_OK; });
  }

  // A failed read is recorded as a test failure, but the object is still returned. Tests that
  // expect the read to fail build CCzConfigThermal themselves.
  std::unique_ptr<CCzConfigThermal> read() {
    auto config = std::make_unique<CCzConfigThermal>();
    EXPECT_TRUE(config->CzytajZHosta(&host));
    return config;
  }
  // The Konfiguracja array the next write-back puts.
  Bytes* capturePut() {
    // WillOnce makes a second put in the same test a failure unless the expectations are cleared.
    // The returned pointer refers to put, which is filled only when the put happens.
    EXPECT_CALL(host, put_Konfiguracja(_)).WillOnce([this](VARIANT value) {
      put = bytesOf(value);
      return S_OK;
    });
    return &put;
  }

  HostValues values;
  // NiceMock lets the configuration make calls that no test stubs without warnings.
  NiceMock<dob::mocks::MockDobUFKonfiguracja> host;
  // Records the message boxes instead of showing them; tests count its entries to see which
  // failures reached the user.
  dob::os::PromptRecorder prompts;
  WarningCapture warnings;
  Bytes put;
};

TEST_F(ThermalConfigTest, ReadsTheHostsValuesAndTheModel) {
  auto config = read();
  EXPECT_EQ(config->IdDobUF(), 12);
  EXPECT_EQ(config->Nazwa(), "Drukarka w sklepie");
  EXPECT_EQ(config->UF(), "POSNET THERMAL 2001");
  EXPECT_EQ(config->KodModelu(), kModelThermal2001);
  EXPECT_EQ(config->Komputer(), "KASA1");
  EXPECT_EQ(config->Magazyn(), (CPozycjaListy{7, "Magazyn g\xB3\xF3wny"}));
  EXPECT_EQ(config->Medium(), "COM2");
  EXPECT_TRUE(config->CzyBinarnyZapisTransmisji());
  EXPECT_EQ(config->KatalogDanych(), "/var/dane") << "the host's folder as given";
  // The empty help file name is completed from the KatalogSterownika answer, "/opt/dobmar".
  EXPECT_EQ(config->HelpFileName(), "/opt/dobmar/directprinter.chm");
  // With no second interface, dialogs are on and editing is unlocked.
  EXPECT_TRUE(config->WyswietlanieDialogow()) << "no DobUFKonfiguracja2: the default";
  EXPECT_FALSE(config->BlokadaEdycji());
  EXPECT_EQ(config->IdentyfikatorTowaru(), 4);
  EXPECT_EQ(config->DomyslnyDzial(), -1);
  EXPECT_EQ(config->MapaDzialGrupa().DefaultPosition(), -1);
  EXPECT_EQ(config->ZakresZapisu(), kZakresUstawienia);
  EXPECT_EQ(config->About().IndeksModelu(), 0);
  // VAT: the last entry for a position wins, an entry for no position is left out.
  CCzVATThermal& vat = config->MapaVAT();
  EXPECT_EQ(vat.KodModelu(), kModelThermal2001);
  // Item 0 is position 'A' with host 100. Item 1 is 'B' with 102, the later row. Item 2 has no
  // host entry and reads as id -1.
  EXPECT_EQ(vat.HostList().Item(0), (CPozycjaListy{100, "23%"}));
  EXPECT_EQ(vat.HostList().Item(1), (CPozycjaListy{102, "8% nowy"}));
  EXPECT_EQ(vat.HostList().Item(2).id, -1);
  EXPECT_EQ(config->MapaCena().Count(), 1);
  // The device-side name of price position 49 comes from the library's own text, not from the host
  // table.
  EXPECT_EQ(config->MapaCena().DeviceList().Item(0), (CPozycjaListy{49, "Cena w urz\xB9" "dzeniu"}));
  EXPECT_EQ(config->MapaCena().HostList().Item(0), (CPozycjaListy{7, "Detaliczna"}));
  EXPECT_EQ(config->MapaDzialGrupa().Count(), 0) << "the printers have no departments";
  EXPECT_TRUE(prompts.prompts().empty());
  // While the configuration lives it holds a reference to the host, and destroying it releases
  // every one.
  EXPECT_GT(host.refCount(), 0u);
  config.reset();
  EXPECT_EQ(host.refCount(), 0u);
}

TEST_F(ThermalConfigTest, ModelsMatchByTheirExactName) {
  struct Case { const char* uf; int32_t code; };
  for (const Case& c : {Case{"POSNET THERMAL 2001", 1}, Case{"INNOVA PROFIT", 2}, Case{"INNOVA MARKET", 4},
                        Case{"POSNET temo", 8}}) {
    values.uf = c.uf;
    EXPECT_EQ(read()->KodModelu(), c.code) << c.uf;
  }
  values.uf = "POSNET Temo";
  // Built directly because read() would record the expected false as a failure. After the
  // rejection the model code stays 0 and exactly one prompt names the unknown device.
  CCzConfigThermal config;
  EXPECT_FALSE(config.CzytajZHosta(&host));
  EXPECT_EQ(config.KodModelu(), 0);
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text, "Ten sterownik nie obs\xB3uguje urz\xB9" "dzenia o nazwie 'POSNET Temo'");
  EXPECT_EQ(prompts.prompts()[0].caption, "Urz\xB9" "dzenia zewn\xEAtrzne");
}

TEST_F(ThermalConfigTest, HelpFileIsCompletedFromTheDriversFolder) {
  struct Case { const char* given; const char* completed; };
  // Rules traced: an empty name gives the default stem and ".chm". An extension alone keeps its
  // case on the default stem (".CHM" gives "directprinter.CHM"). A full path is used unchanged.
  for (const Case& c : {Case{"", "/opt/dobmar/directprinter.chm"}, Case{".CHM", "/opt/dobmar/directprinter.CHM"},
                        Case{".hlp", "/opt/dobmar/directprinter.hlp"}, Case{"/pomoc/moja.chm", "/pomoc/moja.chm"}}) {
    values.helpFile = c.given;
    EXPECT_EQ(read()->HelpFileName(), c.completed) << c.given;
  }
}

TEST_F(ThermalConfigTest, SettingsRecordOfEverySize) {
  CCzConfigDataThermal stored;
  stored.predkosc = 19200;
  stored.oznaczenieTerminala = "K1";
  stored.czasPotwierdzenia = 5;
  DATE from = 0;
  DATE to = 0;
  // SYSTEMTIME fields are year, month, day of week, day, hour, minute, second and milliseconds.
  // These are the first and last second of the month.
  SYSTEMTIME first{2024, 3, 0, 1, 0, 0, 0, 0};
  SYSTEMTIME last{2024, 3, 0, 31, 23, 59, 59, 0};
  ASSERT_TRUE(SystemTimeToVariantTime(&first, &from));
  ASSERT_TRUE(SystemTimeToVariantTime(&last, &to));
  // A 40-byte record laid out as the universal driver writes it: zeros except two OLE DATE doubles
  // at offsets 24 and 32, the period's start and end.
  Bytes universal(40, 0);
  std::memcpy(universal.data() + 24, &from, 8);
  std::memcpy(universal.data() + 32, &to, 8);
  // Expected Unix seconds for the same moments in local time. tm_year counts from 1900 and tm_mon
  // from 0, and tm_isdst=-1 lets mktime decide daylight saving. The reader has to turn the DATEs
  // into these values.
  const auto localTime = [](int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = 124;
    parts.tm_mon = 2;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return static_cast<int32_t>(std::mktime(&parts));
  };

  struct Case {
    const char* what;
    Bytes bytes;
    bool changed;
    int32_t speed;
    int32_t reportFrom;
    int32_t reportTo;
  };
  // Only the 164-byte record is taken as stored and left unchanged. Every other size gives the
  // defaults and sets CzyZmiana so the record is written back; the 100 bytes of 0x33 show an
  // unknown size is not parsed.
  const Case cases[] = {
      {"164 bytes: taken as they are", recordBytes(stored), false, 19200, 0, 0},
      {"0 bytes: the defaults", {}, true, 9600, 0, 0},
      {"40 bytes: the defaults and the period of the universal driver", universal, true, 9600,
       localTime(1, 0, 0, 0), localTime(31, 23, 59, 59)},
      {"another size: the defaults", Bytes(100, 0x33), true, 9600, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    values.settings = c.bytes;
    auto config = read();
    EXPECT_EQ(config->CzyZmiana(), c.changed);
    EXPECT_EQ(config->Predkosc(), c.speed);
    EXPECT_EQ(config->RaportOkresowyOd(), c.reportFrom);
    EXPECT_EQ(config->RaportOkresowyDo(), c.reportTo);
    // The defaults are checked only when they apply; the 164-byte case keeps the stored
    // czasPotwierdzenia of 5.
    if (c.changed) {
      EXPECT_EQ(config->CzasPotwierdzenia(), 2);
      EXPECT_TRUE(config->DrukowanieNumeruTransakcji());
      EXPECT_TRUE(config->DrukowanieJednostekMiar());
      EXPECT_TRUE(config->DrukowanieFormPlatnosci());
      EXPECT_FALSE(config->DrukowanieRabatow());
      // The changed configuration goes back as a 164-byte record, by the save scope.
      EXPECT_CALL(host, put_MapaVAT(_)).Times(0);
      const Bytes* written = capturePut();
      EXPECT_TRUE(config->ZapiszDoHosta());
      EXPECT_EQ(written->size(), CCzConfigDataThermal::kSize);
    } else {
      EXPECT_CALL(host, put_Konfiguracja(_)).Times(0);
      EXPECT_TRUE(config->ZapiszDoHosta()) << "nothing changed: nothing written";
    }
    ::testing::Mock::VerifyAndClearExpectations(&host);
  }
}

TEST_F(ThermalConfigTest, SettingsSurviveAWriteAndARead) {
  auto config = read();
  config->Predkosc() = 38400;
  // Kept to 8 characters: "KASA12345" becomes "KASA1234".
  config->UstawOznaczenieTerminala("KASA12345");  // 8 characters kept
  config->UstawLiniaDodatkowa1("Zapraszamy ponownie");
  config->UstawLiniaDodatkowa2("");
  // 41 characters are cut to 40, as the read-back shows.
  config->UstawLiniaDodatkowa3(std::string(41, 'x'));
  config->DrukowanieNiefiskalnychNaOryginale() = true;
  config->OtwieranieSzuflady() = true;
  config->KontrolaDatyICzasu() = true;
  config->CzasPotwierdzenia() = 7;
  config->CzasPrzedOtwarciemSzuflady() = 500;
  config->RaportOkresowyOd() = 1709251200;
  config->RaportOkresowyDo() = 1711929599;
  config->DrukowanieRabatow() = true;
  config->DrukowanieNumeruTransakcji() = false;
  config->DrukowanieJednostekMiar() = false;
  config->DrukowanieFormPlatnosci() = true;
  // Taken before the write. The re-read record has to equal it, so the cutting is already done
  // when the value is set.
  const CCzConfigDataThermal written = config->Ustawienia();
  // Marks the configuration changed so that ZapiszDoHosta puts the array; without a change it
  // writes nothing.
  config->UstawZmiane(true);
  capturePut();
  ASSERT_TRUE(config->ZapiszDoHosta());
  ::testing::Mock::VerifyAndClearExpectations(&host);

  // The captured bytes are a kSize record, so the new read takes them as they are and reports no
  // change.
  values.settings = put;
  auto again = read();
  EXPECT_FALSE(again->CzyZmiana());
  EXPECT_EQ(again->Ustawienia(), written);
  EXPECT_EQ(again->OznaczenieTerminala(), "KASA1234");
  EXPECT_EQ(again->LiniaDodatkowa1(), "Zapraszamy ponownie");
  EXPECT_EQ(again->LiniaDodatkowa3(), std::string(40, 'x'));
  EXPECT_EQ(again->Predkosc(), 38400);
  EXPECT_EQ(again->CzasPotwierdzenia(), 7);
  EXPECT_TRUE(again->OtwieranieSzuflady());
  EXPECT_FALSE(again->DrukowanieNumeruTransakcji());
}

TEST_F(ThermalConfigTest, ValuesOutsideTheirRangeAreBroughtIn) {
  CCzConfigDataThermal stored;
  // Out-of-range values are brought in: -1 becomes the default 9600, 100000 becomes the upper
  // bound 10 and -5 becomes 0.
  stored.predkosc = -1;
  stored.czasPotwierdzenia = 100000;
  stored.czasPrzedOtwarciemSzuflady = -5;
  values.settings = recordBytes(stored);
  auto config = read();
  EXPECT_EQ(config->Predkosc(), 9600);
  EXPECT_EQ(config->CzasPotwierdzenia(), 10);
  EXPECT_EQ(config->CzasPrzedOtwarciemSzuflady(), 0);
}

TEST_F(ThermalConfigTest, WriteBackFollowsTheSaveScope) {
  values.settings = recordBytes(CCzConfigDataThermal{});
  auto config = read();
  config->UstawZmiane(true);
  config->Medium() = "/dev/ttyUSB0";
  // The call answers with the scope in force before it, the default kZakresUstawienia, while the
  // four-flag scope drives the write below.
  EXPECT_EQ(config->UstawZakresZapisu(kZakresUstawienia | kZakresMedium | kZakresMapaVAT | kZakresMapaDzialGrupa),
            kZakresUstawienia);
  std::vector<std::vector<int32_t>> vat;
  // Starts non-empty, so finding it empty later proves the department put really happened, with an
  // empty table.
  std::vector<std::vector<int32_t>> departments = {{0}};
  std::string medium;
  {
    ::testing::InSequence order;
    EXPECT_CALL(host, put_MapaVAT(_)).WillOnce([&](VARIANT value) {
      vat = readLongTable(value);
      return S_OK;
    });
    EXPECT_CALL(host, put_MapaDzialGrupa(_)).WillOnce([&](VARIANT value) {
      departments = readLongTable(value);
      return S_OK;
    });
    EXPECT_CALL(host, put_Medium(_)).WillOnce([&](BSTR value) {
      medium = dob::com::cp1250FromBstr(value);
      return S_OK;
    });
    EXPECT_CALL(host, ZapiszMedium()).WillOnce(Return(S_OK));
    capturePut();
  }
  EXPECT_TRUE(config->ZapiszDoHosta());
  // One item per mapped position, in position order: (position id, host id).
  EXPECT_EQ(vat, (std::vector<std::vector<int32_t>>{{'A', 100}, {'B', 102}}));
  EXPECT_TRUE(departments.empty());
  EXPECT_EQ(medium, "/dev/ttyUSB0");
  EXPECT_EQ(put.size(), CCzConfigDataThermal::kSize);
  ::testing::Mock::VerifyAndClearExpectations(&host);

  // Scope 0 still puts the array; a failing ZapiszMedium is shown and answers false.
  config->UstawZakresZapisu(0);
  capturePut();
  EXPECT_TRUE(config->ZapiszDoKonfiguracji());
  ::testing::Mock::VerifyAndClearExpectations(&host);
  config->UstawZakresZapisu(kZakresMedium);
  EXPECT_CALL(host, ZapiszMedium()).WillOnce(Return(E_ACCESSDENIED));
  // The failing ZapiszMedium stops the write before the array, so nothing is put.
  EXPECT_CALL(host, put_Konfiguracja(_)).Times(0);
  EXPECT_FALSE(config->ZapiszDoKonfiguracji());
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].style & MB_ICONMASK, MB_ICONERROR);
}

TEST_F(ThermalConfigTest, AFailedHostCallIsShownAndGivesFalse) {
  EXPECT_CALL(host, get_Medium(_)).WillOnce(Return(E_FAIL));
  CCzConfigThermal config;
  EXPECT_FALSE(config.CzytajZHosta(&host));
  ASSERT_EQ(prompts.prompts().size(), 1u);
  // The prompt text carries the HRESULT in hex; 80004005 is E_FAIL.
  EXPECT_NE(prompts.prompts()[0].text.find("80004005"), std::string::npos) << prompts.prompts()[0].text;
  CCzConfigThermal none;
  // A null host is refused with false and a prompt of its own, the second one.
  EXPECT_FALSE(none.CzytajZHosta(nullptr));
  EXPECT_EQ(prompts.prompts().size(), 2u);
}

TEST_F(ThermalConfigTest, TheSecondHostInterfaceGivesTheDialogSwitches) {
  NiceMock<dob::mocks::MockDobUFKonfiguracja2> second;
  ON_CALL(second, get_WyswietlanieDialogow(_)).WillByDefault([](VARIANT_BOOL* out) {
    *out = VARIANT_FALSE;
    return S_OK;
  });
  ON_CALL(second, get_BlokadaEdycji(_)).WillByDefault([](VARIANT_BOOL* out) {
    *out = VARIANT_TRUE;
    return S_OK;
  });
  // The host double now also answers for DobUFKonfiguracja2, so the read takes both switches from
  // it.
  host.answerAlso<DobUFKonfiguracja2>(&second);
  auto config = read();
  EXPECT_FALSE(config->WyswietlanieDialogow());
  EXPECT_TRUE(config->BlokadaEdycji());
  config.reset();
  // Reaching zero shows the configuration released its reference to the second interface as well.
  EXPECT_EQ(second.refCount(), 0u);
}

TEST_F(ThermalConfigTest, LookupsByHostId) {
  auto config = read();
  CCzVATThermal& vat = config->MapaVAT();
  // 'B' is reached through host id 102 and sits at index 1, the second position.
  EXPECT_EQ(vat.PozycjaDlaIdHosta(102), 'B');
  EXPECT_EQ(vat.IndeksDlaIdHosta(102), 1);
  // 101 was replaced by the later entry. Unmapped positions carry -1, which is why looking up -1
  // has to find no position.
  EXPECT_EQ(vat.PozycjaDlaIdHosta(101), -1) << "replaced by the later entry";
  EXPECT_EQ(vat.PozycjaDlaIdHosta(-1), -1) << "unmapped positions are nobody's";
  EXPECT_FALSE(vat.CzyIdHosta(-1));
  EXPECT_TRUE(vat.CzyIdHosta(100));
  EXPECT_TRUE(vat.CzyPozycja('G'));
  EXPECT_FALSE(vat.CzyPozycja('Z'));
  // Known positions get a name from the model even without a host entry; a position the model
  // lacks gives nullopt.
  EXPECT_EQ(vat.NazwaPozycji('C'), std::optional<std::string>("PTU C"));
  EXPECT_EQ(vat.NazwaPozycji('Z'), std::nullopt);
}

TEST(ThermalDepartments, NumberedPositionsAndTheirArrays) {
  InitThermalCfg();
  // Three numbered positions, 1 to 3. The device list names them from the kStrDzial text, and the
  // host list starts from the library's unused placeholder.
  CCzDzial departments(3, kStrDzial);
  ASSERT_TRUE(departments.Wymiaruj());
  EXPECT_EQ(departments.DeviceList().Item(2), (CPozycjaListy{3, "Dzia\xB3 3"}));
  EXPECT_EQ(departments.HostList().Item(0).name, "(nieu\xBFywany)");
  CCzDzial groups(2, kStrGrupa);
  groups.Wymiaruj();
  EXPECT_EQ(groups.DeviceList().Item(1).name, "Grupa 2");
  EXPECT_EQ(groups.HostList().Item(0).name, "(nieu\xBFywana)");

  CPropertyArray hostMap;
  // Four columns: position 2 maps to host id 20 and second id 200, named "Napoje".
  VARIANT table = makeTable(4, {{2, 20, 200, std::string("Napoje")}});
  hostMap.Attach(table);
  departments.FillFromHost(hostMap);
  EXPECT_EQ(departments.HostList().Item(1), (CPozycjaListy{20, "Napoje"}));
  VARIANT out;
  VariantInit(&out);
  ASSERT_TRUE(departments.BuildPut(out));
  // BuildPut writes one row per position in order, with -1 in both id columns for each position
  // that is not mapped.
  EXPECT_EQ(readLongTable(out), (std::vector<std::vector<int32_t>>{{1, -1, -1}, {2, 20, 200}, {3, -1, -1}}));
  VariantClear(&out);
  CCzDzial none;
  EXPECT_FALSE(none.Wymiaruj()) << "a count of 0 makes no positions";
}

TEST_F(ThermalConfigTest, DialogsWriteThroughTheUserConfiguration) {
  NiceMock<dob::mocks::MockDobUFKonfiguracjaUzytkownika> user;
  ON_CALL(user, get_ZbiorMagazyn(_)).WillByDefault([](VARIANT* out) {
    *out = makeTable(2, {{1, std::string("M1")}, {2, std::string("M2")}});
    return S_OK;
  });
  CCzConfigThermal config;
  ASSERT_TRUE(config.Podlacz(&host, &user));
  EXPECT_EQ(config.ZbiorMagazyn().Count(), 2);
  // An index past the two items gives an empty entry with id -1 instead of failing.
  EXPECT_EQ(config.ZbiorMagazyn().Item(5), (CPozycjaListy{-1, ""}));
  std::string name;
  {
    ::testing::InSequence order;
    // The user configuration gets the name, medium, network flag and computer before the host's
    // array, and Zapisz comes last.
    EXPECT_CALL(user, put_Nazwa(_)).WillOnce([&](BSTR value) {
      name = dob::com::cp1250FromBstr(value);
      return S_OK;
    });
    EXPECT_CALL(user, put_Medium(_)).WillOnce(Return(S_OK));
    EXPECT_CALL(user, put_DostepnePrzezSiec(_)).WillOnce(Return(S_OK));
    EXPECT_CALL(user, put_Komputer(_)).WillOnce(Return(S_OK));
    capturePut();
    EXPECT_CALL(user, Zapisz()).WillOnce(Return(S_OK));
  }
  EXPECT_TRUE(config.ZapiszWszystko());
  EXPECT_EQ(name, "Drukarka w sklepie");
  EXPECT_EQ(put.size(), CCzConfigDataThermal::kSize);
  ::testing::Mock::VerifyAndClearExpectations(&user);
  ::testing::Mock::VerifyAndClearExpectations(&host);
  EXPECT_CALL(host, put_Konfiguracja(_)).WillOnce(Return(S_OK));
  EXPECT_CALL(user, Zapisz()).WillOnce(Return(E_FAIL));
  // Unlike ZapiszDoKonfiguracji, which prompts and returns false, this call lets the _com_error
  // from the failing Zapisz escape.
  EXPECT_THROW(config.ZapiszKonfiguracje(), _com_error) << "the other operations pass failures on";
}

}  // namespace
