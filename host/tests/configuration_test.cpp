// The configuration object as a driver reads it: the array layouts through the driver's own array reader,
// and what putters and saves leave in the store file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "framework/config/propertyarray.h"
#include "host/comhelpers.h"
#include "host/configuration.h"
#include "host/hostarrays.h"
#include "host/otherconfigurations.h"
#include "host/tests/testutil.h"
#include "platform/com/bstr.h"
#include "platform/os/clock.h"

namespace dob::host {
namespace {

using dob::com::ComPtr;

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostStore lists = HostStore::withDefaults();
    DeviceConfiguration device;
    device.id = 4;
    device.name = "Kasa \xB3\xF3" "d\x9F";
    device.model = "PS3000|Novitus|x";
    device.warehouse = 1;
    device.dataFolder = "/data";
    device.vatMap = {{1, 1, 0}, {2, 2, 0}};
    device.groupMap = {{1, 3, 0}};
    lists.devices.push_back(device);
    DeviceConfiguration other;
    other.id = 5;
    other.name = "Waga";
    lists.devices.push_back(other);
    std::string error;
    ASSERT_TRUE(saveStore(folder / "devices.ini", lists, error));
    ASSERT_TRUE(store.load(false, error)) << error;
    configuration = makeObject<HostConfiguration, DobUFKonfiguracja>(store, 4);
  }

  // What a driver's reader makes of an array getter.
  template <class Getter>
  CPropertyArray read(Getter getter) {
    VARIANT value;
    EXPECT_EQ((configuration.get()->*getter)(&value), S_OK);
    CPropertyArray array;
    array.Attach(value);
    return array;
  }

  DeviceConfiguration reloaded() {
    HostStore again;
    std::string error;
    EXPECT_TRUE(loadStore(folder / "devices.ini", again, error)) << error;
    return *again.findDevice(4);
  }

  testing::TempFolder folder;
  StoreFile store{folder / "devices.ini"};
  ComPtr<HostConfiguration> configuration;
};

TEST_F(ConfigurationTest, ArraysHaveTheLayoutsTheDriverReads) {
  const CPropertyArray vatMap = read(&HostConfiguration::get_MapaVAT);
  ASSERT_TRUE(vatMap.IsTable());
  EXPECT_EQ(vatMap.GetCount(1), 3);
  ASSERT_EQ(vatMap.GetCount(2), 2);
  EXPECT_EQ(vatMap.GetLong(0, 1), 2);
  EXPECT_EQ(vatMap.GetLong(1, 1), 2);
  EXPECT_EQ(vatMap.GetString(2, 1), "B");

  const CPropertyArray groupMap = read(&HostConfiguration::get_MapaDzialGrupa);
  EXPECT_EQ(groupMap.GetCount(1), 4);
  EXPECT_EQ(groupMap.GetString(3, 0), "Napoje");

  const CPropertyArray vatSet = read(&HostConfiguration::get_ZbiorVAT);
  EXPECT_EQ(vatSet.GetCount(1), 3);
  EXPECT_EQ(vatSet.GetCount(2), 5);
  EXPECT_EQ(vatSet.GetValue8(2, 0), 230000);  // 23% as CURRENCY

  // Texts in the arrays are 8-bit code page 1250, read from the element's buffer as they are.
  const CPropertyArray warehouse = read(&HostConfiguration::get_Magazyn);
  EXPECT_EQ(warehouse.GetLong(0, 0), 1);
  EXPECT_EQ(warehouse.GetString(1, 0), "Magazyn g\xB3\xF3wny");

  const CPropertyArray empty = read(&HostConfiguration::get_MapaJM);
  EXPECT_TRUE(empty.IsTable());
  EXPECT_EQ(empty.GetCount(2), 0);

  VARIANT settings;
  ASSERT_EQ(configuration->get_Konfiguracja(&settings), S_OK);
  EXPECT_EQ(settings.vt, VT_EMPTY);  // none yet: the driver makes its defaults
}

// The driver asks for a price only at a position the map gives a host price: without a map of its own the
// device takes each host price at the position of its own number, so its price 1 is the host's price 1.
TEST_F(ConfigurationTest, ADeviceWithoutAPriceMapTakesTheHostPricesAtTheirOwnNumbers) {
  struct Case {
    const char* title;
    std::vector<MapEntry> priceMap;
    std::vector<std::pair<int32_t, int32_t>> expected;  // position, host id
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"no map: the host's ids as they are", {}, {{1, 1}, {2, 2}}, {"Detaliczna", "Hurtowa"}},
      {"a map: as given", {{0, 2, 0}}, {{0, 2}}, {"Hurtowa"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    store.store().findDevice(4)->priceMap = c.priceMap;
    configuration = makeObject<HostConfiguration, DobUFKonfiguracja>(store, 4);
    const CPropertyArray map = read(&HostConfiguration::get_MapaCena);
    ASSERT_EQ(map.GetCount(2), static_cast<int32_t>(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(map.GetLong(0, static_cast<int32_t>(i)), c.expected[i].first);
      EXPECT_EQ(map.GetLong(1, static_cast<int32_t>(i)), c.expected[i].second);
      EXPECT_EQ(map.GetString(2, static_cast<int32_t>(i)), c.names[i]);
    }
  }
}

TEST_F(ConfigurationTest, ScalarsAndTheNewerInterface) {
  dob::com::Bstr text;
  ASSERT_EQ(configuration->get_UF(text.put()), S_OK);
  EXPECT_EQ(dob::com::cp1250FromBstr(text.get()), "PS3000|Novitus|x");
  ASSERT_EQ(configuration->get_Nazwa(text.put()), S_OK);
  EXPECT_EQ(dob::com::cp1250FromBstr(text.get()), "Kasa \xB3\xF3" "d\x9F");
  std::int32_t id = 0;
  EXPECT_EQ(configuration->get_IdDobUF(&id), S_OK);
  EXPECT_EQ(id, 4);

  ComPtr<DobUFKonfiguracja2> second;
  ASSERT_EQ(static_cast<DobUFKonfiguracja*>(configuration.get())->QueryInterface(
                dob::com::iidOf<DobUFKonfiguracja2>(), second.putVoid()),
            S_OK);
  VARIANT_BOOL dialogs = VARIANT_FALSE, locked = VARIANT_TRUE;
  second->get_WyswietlanieDialogow(&dialogs);
  second->get_BlokadaEdycji(&locked);
  EXPECT_NE(dialogs, VARIANT_FALSE);
  EXPECT_EQ(locked, VARIANT_FALSE);
  ComPtr<IUnknown> none;
  EXPECT_EQ(static_cast<DobUFKonfiguracja*>(configuration.get())->QueryInterface(dob::com::iidOf<DobUFStatus>(),
                                                                               none.putVoid()),
            E_NOINTERFACE);
}

TEST_F(ConfigurationTest, DriverWriteBackReachesTheStoreWithTheSettingsPut) {
  HostTable map(2, 1);
  map.setLong(0, 0, 3);
  map.setLong(1, 0, 4);
  VARIANT value;
  map.detachTo(&value);
  EXPECT_EQ(configuration->put_MapaVAT(value), S_OK);
  VariantClear(&value);
  EXPECT_EQ(reloaded().vatMap.size(), 2u);  // not yet written

  makeSettingsBytes({40, 0, 0, 0, 1}, &value);
  EXPECT_EQ(configuration->put_Konfiguracja(value), S_OK);
  VariantClear(&value);
  const DeviceConfiguration saved = reloaded();
  EXPECT_EQ(saved.settings, (std::vector<uint8_t>{40, 0, 0, 0, 1}));
  ASSERT_EQ(saved.vatMap.size(), 1u);
  EXPECT_EQ(saved.vatMap[0].position, 3);
  EXPECT_EQ(saved.vatMap[0].hostId, 4);
  EXPECT_EQ(saved.name, "Kasa \xB3\xF3" "d\x9F");
}

// Another process writes the store while the driver works (a command configuring another device, or this device's
// maps): what it stores is there after the driver's write-back, which writes only what the driver changed; a field
// both changed goes to the last to store, and that is said.
TEST_F(ConfigurationTest, TheWriteBackKeepsWhatAnotherProcessStoredMeanwhile) {
  struct Case {
    const char* title;
    std::vector<MapEntry> driversVatMap;  // what the driver puts back as the VAT map
    std::vector<MapEntry> expectedVatMap;
    std::vector<std::string> replaced;  // what the write-back says it wrote over
  };
  const std::vector<MapEntry> handed = {{1, 1, 0}, {2, 2, 0}}, others = {{1, 3, 0}}, drivers = {{1, 4, 0}};
  const Case cases[] = {
      {"the driver puts back the map it was handed", handed, others, {}},
      {"the driver changed the map as well", drivers, drivers,
       {"device 4's vatMap = 1:3, which another command stored while this one ran, was replaced by this one's 1:4 "
        "(the last to store wins)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SetUp();
    HostStore meanwhile;
    std::string error;
    ASSERT_TRUE(loadStore(folder / "devices.ini", meanwhile, error)) << error;
    meanwhile.findDevice(4)->vatMap = others;
    meanwhile.findDevice(4)->medium = "COM9";
    meanwhile.findDevice(5)->unitMap = {{1, 2, 0}};
    DeviceConfiguration added;
    added.id = 6;
    added.name = "Kasa 2";
    meanwhile.devices.push_back(added);
    ASSERT_TRUE(saveStore(folder / "devices.ini", meanwhile, error)) << error;

    HostTable map(2, static_cast<int32_t>(c.driversVatMap.size()));
    for (size_t row = 0; row < c.driversVatMap.size(); ++row) {
      map.setLong(0, static_cast<int32_t>(row), c.driversVatMap[row].position);
      map.setLong(1, static_cast<int32_t>(row), c.driversVatMap[row].hostId);
    }
    VARIANT value;
    map.detachTo(&value);
    EXPECT_EQ(configuration->put_MapaVAT(value), S_OK);
    VariantClear(&value);
    makeSettingsBytes({40, 0, 0, 0, 1}, &value);
    EXPECT_EQ(configuration->put_Konfiguracja(value), S_OK);
    VariantClear(&value);

    HostStore after;
    ASSERT_TRUE(loadStore(folder / "devices.ini", after, error)) << error;
    const DeviceConfiguration& device = *after.findDevice(4);
    EXPECT_EQ(device.settings, (std::vector<uint8_t>{40, 0, 0, 0, 1}));
    EXPECT_EQ(device.vatMap, c.expectedVatMap);
    EXPECT_EQ(device.medium, "COM9");
    EXPECT_EQ(after.findDevice(5)->unitMap, (std::vector<MapEntry>{{1, 2, 0}}));
    ASSERT_NE(after.findDevice(6), nullptr);
    EXPECT_EQ(configuration->takeReplacedFields(), c.replaced);
    EXPECT_TRUE(configuration->takeReplacedFields().empty()) << "said once";
  }
}

// A write the store file cannot take (another process holds its lock past the wait): a dialog, which keeps a
// configuration it could not save open, is answered E_FAIL; an operation's driver is answered as done, the host
// keeping what was put and saying the failure itself, and the next write that goes through takes all of it.
TEST_F(ConfigurationTest, AWriteTheStoreCannotTakeIsAnsweredAsItsCallerCanUseIt) {
  dob::os::ManualClock clock;  // the wait for the lock ends at once
  const dob::os::ScopedClock scoped(clock);
  const int held = ::open(storeLockFile(folder / "devices.ini").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  VARIANT value;
  makeSettingsBytes({40, 0, 0, 0, 1}, &value);
  EXPECT_EQ(configuration->put_Konfiguracja(value), E_FAIL);
  EXPECT_EQ(configuration->storeFailureKind(), StoreUpdate::Busy);

  ComPtr<HostConfiguration> forDriver = makeObject<HostConfiguration, DobUFKonfiguracja>(store, 4);
  forDriver->answerStoreFailuresItself();
  EXPECT_EQ(forDriver->put_Konfiguracja(value), S_OK);
  VariantClear(&value);
  EXPECT_NE(forDriver->storeFailure().find("is writing it"), std::string::npos) << forDriver->storeFailure();
  EXPECT_EQ(forDriver->storeFailureKind(), StoreUpdate::Busy);
  EXPECT_TRUE(reloaded().settings.empty());

  ::close(held);
  const dob::com::Bstr medium = dob::com::Bstr::fromCp1250("COM7");
  EXPECT_EQ(forDriver->put_Medium(medium.get()), S_OK);
  EXPECT_EQ(forDriver->ZapiszMedium(), S_OK);
  EXPECT_EQ(forDriver->storeFailure(), "");
  EXPECT_EQ(forDriver->storeFailureKind(), StoreUpdate::Written);
  EXPECT_EQ(reloaded().settings, (std::vector<uint8_t>{40, 0, 0, 0, 1}));
  EXPECT_EQ(reloaded().medium, "COM7");
}

// A dialog's save, as long after the sheet was read as the user takes: the fields the user changed, nothing else.
TEST_F(ConfigurationTest, ADialogsSaveWritesOnlyTheFieldsTheUserChanged) {
  DobUFKonfiguracjaUzytkownika* user = configuration.get();
  HostStore meanwhile;
  std::string error;
  ASSERT_TRUE(loadStore(folder / "devices.ini", meanwhile, error)) << error;
  meanwhile.findDevice(4)->settings = {40, 0, 0, 0, 7};
  meanwhile.findDevice(4)->warehouse = 3;
  ASSERT_TRUE(saveStore(folder / "devices.ini", meanwhile, error)) << error;

  auto name = dob::com::Bstr::fromCp1250("Nowa");
  EXPECT_EQ(user->put_Nazwa(name.get()), S_OK);
  EXPECT_EQ(user->Zapisz(), S_OK);
  const DeviceConfiguration saved = reloaded();
  EXPECT_EQ(saved.name, "Nowa");
  EXPECT_EQ(saved.settings, (std::vector<uint8_t>{40, 0, 0, 0, 7}));
  EXPECT_EQ(saved.warehouse, 3);
  EXPECT_TRUE(configuration->takeReplacedFields().empty());
}

// The fields a writer carries over: every field the writer changed, whatever the store holds, and none other.
TEST(DeviceChangesTest, OnlyTheFieldsTheWriterChangedAreCarried) {
  DeviceConfiguration handed;
  handed.id = 2;
  handed.name = "Kasa";
  handed.medium = "COM1";
  handed.vatMap = {{1, 1, 0}};
  handed.groupMap = {{1, 1, 0}};
  handed.settings = {40, 0, 0, 0};
  DeviceConfiguration changed = handed, stored = handed;
  changed.medium = "COM2";              // this writer alone
  changed.settings = {40, 0, 0, 0, 9};  // both, the same value
  changed.groupMap = {{1, 1, 2}};       // both, other values
  changed.network = true;
  stored.settings = changed.settings;
  stored.groupMap = {{1, 3, 0}};
  stored.vatMap = {{1, 5, 0}};  // the other writer alone
  stored.warehouse = 4;

  const std::vector<ReplacedField> replaced = applyDeviceChanges(stored, handed, changed);
  EXPECT_EQ(stored.medium, "COM2");
  EXPECT_EQ(stored.settings, changed.settings);
  EXPECT_EQ(stored.groupMap, changed.groupMap);
  EXPECT_TRUE(stored.network);
  EXPECT_EQ(stored.vatMap, (std::vector<MapEntry>{{1, 5, 0}}));
  EXPECT_EQ(stored.warehouse, 4);
  EXPECT_EQ(stored.name, "Kasa");
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].device, 2);
  EXPECT_EQ(replaced[0].key, "groupMap");
  EXPECT_EQ(replaced[0].theirs, "1:3:0");
  EXPECT_EQ(replaced[0].ours, "1:1:2");
}

TEST_F(ConfigurationTest, MalformedPutsAreRefusedAndChangeNothing) {
  HostTable oneRow(1, 2);
  VARIANT value;
  oneRow.detachTo(&value);
  EXPECT_EQ(configuration->put_MapaDzialGrupa(value), E_INVALIDARG);
  VariantClear(&value);
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = dob::com::bstrFromCp1250("nope");
  EXPECT_EQ(configuration->put_Konfiguracja(text), E_INVALIDARG);
  VariantClear(&text);
  EXPECT_EQ(configuration->current().groupMap.size(), 1u);
}

TEST_F(ConfigurationTest, DialogEditsWaitForZapiszAndWczytajDropsThem) {
  DobUFKonfiguracjaUzytkownika* user = configuration.get();
  auto name = dob::com::Bstr::fromCp1250("Nowa");
  EXPECT_EQ(user->put_Nazwa(name.get()), S_OK);
  EXPECT_EQ(user->put_Magazyn(7), S_OK);
  EXPECT_EQ(user->Wczytaj(), S_OK);
  EXPECT_EQ(configuration->current().name, "Kasa \xB3\xF3" "d\x9F");

  EXPECT_EQ(user->put_Nazwa(name.get()), S_OK);
  EXPECT_EQ(user->Zapisz(), S_OK);
  EXPECT_EQ(reloaded().name, "Nowa");
}

TEST_F(ConfigurationTest, NamesMustBeUniqueAndNonEmpty) {
  struct Case { const char* name; bool valid; };
  const Case cases[] = {{"Kasa 2", true}, {"Waga", false}, {"", false}, {"Kasa \xB3\xF3" "d\x9F", true},
                        {"two\nlines", false}, {"tab\tin", false}, {"Kasa 3 ", false}};
  for (const auto& c : cases) {
    auto name = dob::com::Bstr::fromCp1250(c.name);
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(configuration->CzyPoprawnaNazwa(name.get(), &valid), S_OK);
    EXPECT_EQ(valid != VARIANT_FALSE, c.valid) << c.name;
  }
}

// Whatever a driver or a dialog hands back, the store keeps its layout: a text with a control character (which
// would start a line of its own in the file, a section or another device's key) is refused naming the device and
// the field, nothing of the write-back is stored (the settings put with it neither), and the file stays byte for
// byte. A name another device has is refused the same way.
TEST_F(ConfigurationTest, AHandBackTheStoreCannotHoldIsRefusedNamingItsFieldAndStoresNothing) {
  using Put = HRESULT (*)(HostConfiguration&, BSTR);
  struct Field {
    const char* key;
    const char* through;
    Put put;
  };
  const Field fields[] = {
      {"medium", "the driver's ZapiszMedium",
       [](HostConfiguration& c, BSTR text) {
         static_cast<DobUFKonfiguracja&>(c).put_Medium(text);
         return c.ZapiszMedium();
       }},
      {"medium", "the settings put after it",
       [](HostConfiguration& c, BSTR text) {
         static_cast<DobUFKonfiguracja&>(c).put_Medium(text);
         VARIANT value;
         makeSettingsBytes({40, 0, 0, 0, 9}, &value);
         const HRESULT hr = c.put_Konfiguracja(value);
         VariantClear(&value);
         return hr;
       }},
      {"medium", "a dialog's save",
       [](HostConfiguration& c, BSTR text) {
         static_cast<DobUFKonfiguracjaUzytkownika&>(c).put_Medium(text);
         return c.Zapisz();
       }},
      {"name", "a dialog's save", [](HostConfiguration& c, BSTR text) {
         c.put_Nazwa(text);
         return c.Zapisz();
       }},
      {"computer", "a dialog's save", [](HostConfiguration& c, BSTR text) {
         c.put_Komputer(text);
         return c.Zapisz();
       }},
  };
  struct Bad {
    std::string byte;
    const char* named;
  };
  const Bad bads[] = {{"\n", "a line break"}, {"\r", "a carriage return"}, {std::string(1, '\0'), "a NUL"},
                      {"\t", "a tab"}, {"\x1B", "the control character 0x1B"}};
  std::error_code error;
  const std::string before = dob::os::readWholeFile(folder / "devices.ini", error).value_or("?");
  for (const Field& field : fields) {
    for (const Bad& bad : bads) {
      SCOPED_TRACE(std::string(field.key) + " through " + field.through + ", " + bad.named);
      SetUp();
      const auto text = dob::com::Bstr::fromCp1250("COM3" + bad.byte + "[device 5]");
      EXPECT_EQ(field.put(*configuration, text.get()), E_FAIL);
      EXPECT_EQ(configuration->storeFailureKind(), StoreUpdate::Refused);
      EXPECT_NE(configuration->storeFailure().find(std::string("device 4's ") + field.key + " holds " + bad.named +
                                                   " at character 5, which the store file cannot hold as it is"),
                std::string::npos)
          << configuration->storeFailure();
      EXPECT_EQ(dob::os::readWholeFile(folder / "devices.ini", error).value_or("?"), before);
    }
  }
  SetUp();
  const auto taken = dob::com::Bstr::fromCp1250("Waga");
  EXPECT_EQ(fields[3].put(*configuration, taken.get()), E_FAIL);
  EXPECT_EQ(configuration->storeFailureKind(), StoreUpdate::Refused);
  EXPECT_NE(configuration->storeFailure().find("device 4's name \"Waga\" is device 5's name"), std::string::npos)
      << configuration->storeFailure();
  EXPECT_EQ(dob::os::readWholeFile(folder / "devices.ini", error).value_or("?"), before);
  SetUp();
  const auto blank = dob::com::Bstr::fromCp1250("COM3 ");
  EXPECT_EQ(fields[0].put(*configuration, blank.get()), E_FAIL);
  EXPECT_NE(configuration->storeFailure().find("device 4's medium ends with a blank"), std::string::npos)
      << configuration->storeFailure();
  EXPECT_EQ(dob::os::readWholeFile(folder / "devices.ini", error).value_or("?"), before);
}

TEST(OtherConfigurationsTest, CursorsSkipTheEditedConfigurationAndFilterByModelAndDriver) {
  HostStore store = HostStore::withDefaults();
  auto device = [](int32_t id, const char* name, const char* model, const char* driver) {
    DeviceConfiguration d;
    d.id = id;
    d.name = name;
    d.model = model;
    d.driver = driver;
    d.warehouse = 1;
    return d;
  };
  store.devices = {device(1, "A", "PS3000|Novitus", "VidUZ"), device(2, "B", "PS3000|Novitus", "VidUZ"),
                   device(3, "C", "Mini|Elzab", "VidUZ"), device(4, "D", "Waga|Medesa", "DodAZ")};
  auto others = makeObject<OtherConfigurations, DobUFKonfiguracjeInne>(store, store.devices[0]);
  // Walks with one of the three cursors and gives the ids seen.
  auto walk = [&](auto first, auto next) {
    std::vector<int32_t> ids;
    VARIANT_BOOL found = VARIANT_FALSE;
    for ((others.get()->*first)(&found); found != VARIANT_FALSE; (others.get()->*next)(&found)) {
      std::int32_t id = 0;
      others->get_InnyIdDobUF(&id);
      ids.push_back(id);
    }
    return ids;
  };
  using O = OtherConfigurations;
  EXPECT_EQ(walk(&O::MoveFirst, &O::MoveNext), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(walk(&O::MoveFirstUF, &O::MoveNextUF), (std::vector<int32_t>{2}));
  EXPECT_EQ(walk(&O::MoveFirstDrv, &O::MoveNextDrv), (std::vector<int32_t>{2, 3}));
  VARIANT_BOOL eof = VARIANT_FALSE;
  others->IsEOF(&eof);
  EXPECT_NE(eof, VARIANT_FALSE);
  dob::com::Bstr name;
  EXPECT_EQ(others->get_InnaNazwa(name.put()), E_UNEXPECTED);

  VARIANT_BOOL found = VARIANT_FALSE;
  others->MoveFirstDrv(&found);
  others->MoveNextDrv(&found);
  VARIANT value;
  ASSERT_EQ(others->get_InneUF(&value), S_OK);
  CPropertyArray model;
  model.Attach(value);
  EXPECT_EQ(model.GetString(1, 0), "Mini|Elzab");
  ASSERT_EQ(others->get_InnyMagazyn(&value), S_OK);
  CPropertyArray warehouse;
  warehouse.Attach(value);
  EXPECT_EQ(warehouse.GetString(1, 0), "Magazyn g\xB3\xF3wny");
}

}  // namespace
}  // namespace dob::host
