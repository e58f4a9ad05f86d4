// The configuration dialog set by name: the fields of the forms, settings as a user would make them, the dialog's
// own validation, and "Konfiguracja" from a settings file in the data folder.
#include "plugins/skeleton/formsettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "devbase/tests/serialfixture.h"
#include "plugins/elzab/configdlg.h"
#include "plugins/posnet/configdlg.h"
#include "plugins/skeleton/devicedialogs.h"
#include "plugins/skeleton/recordtext.h"
#include "plugins/skeleton/skeleton.h"

namespace {

using dob::plugin::FieldSetting;
using dob::plugin::FormField;

// Returns its text unchanged; passed as both of the dialog's functions, so the stored password
// goes in as written.
std::string scramble(const std::string& text) { return text; }

// The first field whose name matches exactly, or null, so a test can assert on presence before
// reading.
const FormField* fieldNamed(const std::vector<FormField>& fields, const std::string& name) {
  for (const FormField& field : fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

class FormSettingsTest : public ::testing::Test {
 protected:
  // A fixed port list makes the port field's choices the four names below; the multiplexer memory
  // is cleared so no setting carries over from another test.
  void SetUp() override {
    dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1", "COM2", "COM3", "COM4"}; });
    dob::plugin::muxMemory() = {};
    plugnovitus::setDefaultConfig(novitus);
    plugposnet::setDefaultConfig(posnet);
    plugelzab::setDefaultConfig(elzab);
  }
  // An empty source leaves later tests with the default port list.
  void TearDown() override { dob::plugin::setPortListSource({}); }

  plugnovitus::SUConfig novitus{};
  plugposnet::SUConfig posnet{};
  plugelzab::SUConfig elzab{};
};

TEST_F(FormSettingsTest, TheFieldsOfAFormAreNamedByTheirCaptionsWithTheConnectionsShortNames) {
  plugposnet::CPosnetConfigDlg dialog(posnet);
  // As in every test here, the dialog is initialised before its fields are listed or set, since
  // the fields' values come from the initialised dialog.
  dialog.OnInitDialog();
  const std::vector<FormField> fields = dob::plugin::formFields(dialog);
  const FormField* port = fieldNamed(fields, "Numer portu");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->alias, "port");
  EXPECT_EQ(port->value, "COM1");
  EXPECT_EQ(port->choices, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4"}));
  const FormField* speed = fieldNamed(fields, "Pr\xea" "dko\x9c\xe6");
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->alias, "speed");
  EXPECT_EQ(speed->value, "9600");
  // The parity and stop bits have no caption of their own: they follow the data bits' caption.
  const FormField* parity = fieldNamed(fields, "Bity danych, parzysto\x9c\xe6 i stopu 2");
  ASSERT_NE(parity, nullptr);
  EXPECT_EQ(parity->value, "N");
  EXPECT_NE(fieldNamed(fields, "Bity danych, parzysto\x9c\xe6 i stopu 3"), nullptr);
  const FormField* address = fieldNamed(fields, "Adres IP");
  ASSERT_NE(address, nullptr);
  EXPECT_FALSE(address->enabled);  // RS-232: the address waits for Ethernet
  const FormField* log = fieldNamed(fields, "Szczeg\xf3\xb3owy zapis transmisji");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->value, "0");
}

TEST_F(FormSettingsTest, ASecretIsNeverListed) {
  // The field is listed masked, so the stored password never shows.
  dob::plugin::storeText(elzab.modemPassword, "tajne");
  plugelzab::CElzabConfigDlg dialog(elzab, scramble, scramble);
  dialog.OnInitDialog();
  const std::vector<FormField> fields = dob::plugin::formFields(dialog);
  const FormField* password = fieldNamed(fields, "Has\xb3o");
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->value, "*****");
}

TEST_F(FormSettingsTest, SettingsReachTheRecordThroughTheForm) {
  struct Case {
    const char* title;
    std::vector<FieldSetting> settings;
    const char* port;
    uint32_t speed;
    int32_t fastSalesRead;
    int32_t muxEnabled;
    uint32_t muxChannel;
  };
  // The second case names fields in other letter case, with a doubled blank, without Polish
  // letters, and gives "tak" where 1 is stored; the third names the port by its control id 1001.
  const Case cases[] = {
      {"by caption", {{"Numer portu", "COM3"}, {"Pr\xea" "dko\x9c\xe6", "115200"}}, "COM3", 115200, 0, 0, 1},
      {"letter case and Polish letters aside",
       {{"numer  PORTU", "COM2"}, {"predkosc", "2400"}, {"szybki odbior sprzedazy", "tak"}}, "COM2", 2400, 1, 0, 1},
      {"by control id and short name", {{"1001", "/dev/ttyUSB0"}, {"speed", "9600"}}, "/dev/ttyUSB0", 9600, 0, 0, 1},
      {"the multiplexer once its box is checked", {{"mux", "1"}, {"muxType", "Falwi"}, {"muxChannel", "12"}}, "COM1",
       19200, 0, 1, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case starts from defaults and an empty multiplexer memory, so no case sees another's
    // settings.
    plugnovitus::setDefaultConfig(novitus);
    dob::plugin::muxMemory() = {};
    dob::plugin::CNovitusConfigDlg dialog(novitus);
    dialog.OnInitDialog();
    std::string error;
    ASSERT_TRUE(dob::plugin::applyFieldSettings(dialog, c.settings, error)) << error;
    EXPECT_STREQ(novitus.port, c.port);
    EXPECT_EQ(novitus.speed, c.speed);
    EXPECT_EQ(novitus.fastSalesRead, c.fastSalesRead);
    EXPECT_EQ(novitus.muxEnabled, c.muxEnabled);
    EXPECT_EQ(novitus.muxChannel, c.muxChannel);
  }
}

TEST_F(FormSettingsTest, AFieldAnotherOneEnablesTakesItsValueAfterIt) {
  plugposnet::CPosnetConfigDlg dialog(posnet);
  dialog.OnInitDialog();
  std::string error;
  // Ethernet disables the serial fields and enables the address: the parity goes before it, the address after.
  EXPECT_FALSE(dob::plugin::applyFieldSettings(
      dialog, {{"1010", "Ethernet"}, {"Bity danych, parzysto\x9c\xe6 i stopu 2", "e"}}, error));
  // The refusal names the field by its caption.
  EXPECT_NE(error.find("stopu 2: pole jest teraz niedost\xea" "pne"), std::string::npos) << error;
  // A fresh record and dialog, so the second attempt does not start from the first one's state.
  plugposnet::setDefaultConfig(posnet);
  plugposnet::CPosnetConfigDlg again(posnet);
  again.OnInitDialog();
  // The same settings pass when the parity comes before the type change and the address after it.
  ASSERT_TRUE(dob::plugin::applyFieldSettings(
      again, {{"Bity danych, parzysto\x9c\xe6 i stopu 2", "e"}, {"1010", "Ethernet"}, {"Adres IP", "192.168.1.7"}},
      error))
      << error;
  EXPECT_EQ(posnet.connectionType, plugposnet::kConnectionEthernet);
  EXPECT_STREQ(posnet.ipAddress, "192.168.1.7");
  EXPECT_EQ(posnet.parity, 'E');
}

// Every refusal names the field and why, and leaves the record as it was.
TEST_F(FormSettingsTest, ARefusedSettingNamesTheFieldAndChangesNothing) {
  struct Case {
    std::vector<FieldSetting> settings;
    const char* said;
  };
  // The refusals in order: an unknown field (the error lists the fields), a speed outside its
  // choices, a channel disabled until the multiplexer is on, a channel outside 1 to 4, and a value
  // that is neither 1 nor 0.
  const Case cases[] = {
      {{{"Kolor", "zielony"}}, "nie ma pola 'Kolor'; pola: Numer portu, Pr\xea" "dko\x9c\xe6"},
      {{{"Numer portu", "COM2"}, {"speed", "12345"}}, "Pr\xea" "dko\x9c\xe6: '12345' nie jest jedn\xb9 z warto\x9c" "ci: 1200"},
      {{{"Kana\xb3", "2"}}, "Kana\xb3: pole jest teraz niedost\xea" "pne"},
      {{{"mux", "1"}, {"muxChannel", "9"}}, "Kana\xb3: Wprowad\x9f liczb\xea ca\xb3kowit\xb9 z zakresu od 1 do 4."},
      {{{"Binarny zapis transmisji", "chyba"}}, "'chyba' nie jest warto\x9c" "ci\xb9 1 ani 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    plugnovitus::setDefaultConfig(novitus);
    dob::plugin::muxMemory() = {};
    // A copy taken before the dialog is built, so the byte comparison shows any write the refused
    // settings made.
    const plugnovitus::SUConfig before = novitus;
    dob::plugin::CNovitusConfigDlg dialog(novitus);
    dialog.OnInitDialog();
    std::string error;
    EXPECT_FALSE(dob::plugin::applyFieldSettings(dialog, c.settings, error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    // memcmp compares the raw bytes, padding included, of the record before and after.
    EXPECT_EQ(std::memcmp(&before, &novitus, sizeof novitus), 0);
  }
}

TEST_F(FormSettingsTest, ANameOfTwoFieldsIsRefusedWithTheirNumbers) {
  plugposnet::CPosnetConfigDlg dialog(posnet);
  dialog.OnInitDialog();
  std::string error;
  EXPECT_FALSE(dob::plugin::applyFieldSettings(dialog, {{"Typ", "Ethernet"}}, error));
  // A caption shared by two fields is refused, and the error lists both control ids.
  EXPECT_NE(error.find("'Typ' to 2 pola (1006, 1010)"), std::string::npos) << error;
}

TEST_F(FormSettingsTest, TheSettingsFileIsLinesOfNameAndValue) {
  std::vector<FieldSetting> settings;
  std::string error;
  // Both CRLF and LF end a line, empty and blank-only lines are skipped, and the value keeps its
  // blanks (" 3 ").
  ASSERT_TRUE(dob::plugin::parseFieldSettings("port=COM2\r\n\n  \nNumer kasy= 3 \n", settings, error)) << error;
  EXPECT_EQ(settings, (std::vector<FieldSetting>{{"port", "COM2"}, {"Numer kasy", " 3 "}}));
  settings.clear();
  // A line without '=' is refused, and the error gives its line number.
  EXPECT_FALSE(dob::plugin::parseFieldSettings("port=COM2\nspeed\n", settings, error));
  EXPECT_NE(error.find("wiersz 2"), std::string::npos) << error;
}

// "Konfiguracja" with a settings file in the data folder: the plug-in's own record, saved and listed; the file is
// applied once.
class SettingsFileTest : public ::testing::Test {
 protected:
  // The skeleton over the fixture's record: its bytes are what is saved and read, and the dialog
  // edits that same record.
  class Plugin final : public dob::plugin::PluginSkeleton {
   public:
    // The record is held by reference, so the fixture's config must outlive the plug-in; it is
    // declared before it.
    explicit Plugin(plugnovitus::SUConfig& record)
        : PluginSkeleton(dob::plugin::recordBytes(record), [&record] { return plugnovitus::setDefaultConfig(record); }),
          m_record(record) {}

   protected:
    std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
      return std::make_unique<dob::plugin::CNovitusConfigDlg>(m_record);
    }

   private:
    plugnovitus::SUConfig& m_record;
  };

  void SetUp() override {
    dob::plugin::setPortListSource([] { return std::vector<std::string>{"COM1", "COM2"}; });
    dob::plugin::muxMemory() = {};
    raport = &report.raport();
    // The data file of a "Konfiguracja" operation with no records, read before each test so attach
    // finds it.
    folder.root().write("data/STER_UNI.XML",
                        "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Dane "
                        "xmlns=\"http://www.dobmar.pl/UF/Dane.xsd\" operacja=\"Konfiguracja\" idModelu=\"devbase_TEST\" "
                        "idTowaru=\"KodPLU\">\r\n</Dane>\r\n");
    ASSERT_EQ(data.readHeader(folder.data()), 0) << GetErrorMsg();
    sterUni = &data;
  }
  void TearDown() override {
    sterUni = nullptr;
    raport = nullptr;
    dob::plugin::setPortListSource({});
  }

  DataFolderScope folder;
  ReportCapture report;
  CSterUniXml data;
  plugnovitus::SUConfig config{};
  // Constructed after config, so the record bytes it takes refer to a live record.
  Plugin plugin{config};
};

TEST_F(SettingsFileTest, TheRecordTakesTheSettingsIsSavedAndEveryFieldIsListed) {
  // One setting by short name and one by caption; the file is read by "Konfiguracja", not by
  // attach.
  folder.root().write("data/konfiguracja.txt", "port=/dev/pts/7\nPr\xea" "dko\x9c\xe6=9600\n");
  ASSERT_TRUE(plugin.attach()) << GetErrorMsg();
  EXPECT_EQ(plugin.konfiguracja(), 0) << GetErrorMsg();
  EXPECT_FALSE(folder.root().exists("data/konfiguracja.txt"));
  // The record is zeroed so the values checked below can only come from the saved file.
  std::memset(&config, 0, sizeof config);
  ASSERT_EQ(plugin.readConfig(false), 0);
  EXPECT_STREQ(config.port, "/dev/pts/7");
  EXPECT_EQ(config.speed, 9600u);
  const std::vector<std::string> messages = report.messages();
  ASSERT_FALSE(messages.empty());
  // Each field is listed as "caption = value (id, short name; choices)"; a field without a short
  // name or choices shows its id alone.
  EXPECT_EQ(messages.front(), "Numer portu = /dev/pts/7 (1001, port; COM1 | COM2)");
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Szybki odbi\xf3r sprzeda\xbfy = 0 (1003)"), messages.end());
}

TEST_F(SettingsFileTest, ARefusedSettingKeepsTheFileOfTheRecordAndIsAnError) {
  // 300 is not among the speed choices, so the whole file is refused.
  folder.root().write("data/konfiguracja.txt", "port=COM2\nspeed=300\n");
  ASSERT_TRUE(plugin.attach()) << GetErrorMsg();
  EXPECT_NE(plugin.konfiguracja(), 0);
  EXPECT_FALSE(folder.root().exists("data/konfiguracja.txt"));  // applied once, refused or not
  // A refused file saves no record.
  EXPECT_FALSE(folder.root().exists("data/prog_kom.cfg"));
  const std::vector<std::string> messages = report.messages();
  ASSERT_EQ(messages.size(), 1u);
  // The single message is the refusal, prefixed with the operation name.
  EXPECT_NE(messages[0].find("Konfiguracja: Pr\xea" "dko\x9c\xe6: '300' nie jest"), std::string::npos) << messages[0];
}

}  // namespace
