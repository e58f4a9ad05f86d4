// The test plug-in. Its configuration file PROG_KOM.CFG in the data folder holds text lines
// "key=value" (missing file or key: the default in brackets):
//   attach=0|1        [1] 0: pluginAttach refuses with error 3 for PROG_KOM.CFG
//   init=0|1          [1] 0: opDriverInit fails with error 1010
//   connection=0|1    [1] 0: the connection test fails with error 1004
//   print=0|1         [1] 0: the fiscal print fails with error 1004
//   refuse=ID,ID,...  []  goods ids that the "device" refuses (a warning naming the goods id)
//   refuse_all=0|1    [0] 1: every goods record is refused
//   import=N          [0] goods records returned by ImportTowarów
//   sales=M           [0] turnover lines returned by OdbiórSprzedaży
//   sales_warning=0|1 [0] 1: OdbiórSprzedaży ends "W": the sales are handed over, whether the register cleared
//                         them cannot be told
//   sales_kept=0|1    [0] 1: OdbiórSprzedaży ends "E": the register keeps its sales, nothing is handed over
//   sales_zero=0|1    [0] 1: OdbiórSprzedaży also returns a line "0" whose amounts are all zero
// Every call is appended to "plugtest.log" in the data folder, one export name per line.
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include "devbase/datafiles.h"
#include "devbase/devbase.h"
#include "platform/os/files.h"

namespace {

struct Settings {
  bool attach = true;
  bool init = true;
  bool connection = true;
  bool print = true;
  bool refuseAll = false;
  std::set<uint32_t> refused;
  uint32_t importCount = 0;
  uint32_t salesCount = 0;
  bool salesWarning = false;
  bool salesKept = false;
  bool salesZero = false;
};

Settings g_settings;  // reset by every load

constexpr const char* kConfigFile = "PROG_KOM.CFG";

void logCall(const char* name) {
  std::error_code error;
  dob::os::UniqueFile log = dob::os::openUniqueFile("plugtest.log", dob::os::OpenMode::CreateAppend, error);
  if (log) std::fprintf(log.get(), "%s\n", name);
}

uint32_t number(const std::string& text) { return str2u(text, 0, 0); }

void applySetting(Settings& s, const std::string& key, const std::string& value) {
  if (key == "attach") s.attach = value != "0";
  if (key == "init") s.init = value != "0";
  if (key == "connection") s.connection = value != "0";
  if (key == "print") s.print = value != "0";
  if (key == "refuse_all") s.refuseAll = value != "0";
  if (key == "import") s.importCount = number(value);
  if (key == "sales") s.salesCount = number(value);
  if (key == "sales_warning") s.salesWarning = value != "0";
  if (key == "sales_kept") s.salesKept = value != "0";
  if (key == "sales_zero") s.salesZero = value != "0";
  if (key == "refuse") {
    std::stringstream ids(value);
    for (std::string id; std::getline(ids, id, ',');) s.refused.insert(number(id));
  }
}

[[maybe_unused]] Settings readSettings() {
  Settings s;
  std::FILE* file = openExchangeFile({}, kConfigFile);
  if (file == nullptr) return s;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t eq = text.find('=');
    if (eq != std::string::npos) applySetting(s, text.substr(0, eq), text.substr(eq + 1));
  }
  std::fclose(file);
  return s;
}

int sendGoods(const char* name) {
  logCall(name);
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    if (g_settings.refuseAll || g_settings.refused.count(towar.Id()) != 0) {
      CKomunikat message("W", "Urz\xb9" "dzenie odrzuci\xb3o towar", 0, false);
      message.DodajTowar(towar.Id());
      raport->DodajKomunikat(message);
    } else {
      progKom->DodajTowar(towar.Id());
    }
  }
  return 0;
}

int logOnly(const char* name) {
  logCall(name);
  return 0;
}

}  // namespace

#ifndef PLUGTEST_MINIMAL
DOB_PLUGIN_EXPORT int pluginAttach() {
  g_settings = readSettings();
  logCall("pluginAttach");
  if (!g_settings.attach) {
    SetError(3, kConfigFile);
    return 0;
  }
  return 1;
}

DOB_PLUGIN_EXPORT void pluginDetach() { logCall("pluginDetach"); }

DOB_PLUGIN_EXPORT int opDriverInit() {
  logCall("opDriverInit");
  return g_settings.init ? 0 : SetError(1010, "");
}

DOB_PLUGIN_EXPORT int opDriverFree() { return logOnly("opDriverFree"); }
#endif

DOB_PLUGIN_EXPORT int opKonfiguracja() { return logOnly("opKonfiguracja"); }

DOB_PLUGIN_EXPORT int opSprawdzeniePolaczenia() {
  logCall("opSprawdzeniePolaczenia");
  return g_settings.connection ? 0 : SetError(1004, "");
}

DOB_PLUGIN_EXPORT int opPrzesylanieTowarow() { return sendGoods("opPrzesylanieTowarow"); }
DOB_PLUGIN_EXPORT int opZmianaCenTowarow() { return sendGoods("opZmianaCenTowarow"); }
DOB_PLUGIN_EXPORT int opUsuwanieTowarow() { return sendGoods("opUsuwanieTowarow"); }
#ifndef PLUGTEST_MINIMAL
DOB_PLUGIN_EXPORT int opSprawdzenieDanychTowarow() { return sendGoods("opSprawdzenieDanychTowarow"); }
#endif

DOB_PLUGIN_EXPORT int opImportTowarow() {
  logCall("opImportTowarow");
  for (uint32_t i = 1; i <= g_settings.importCount; ++i) {
    CTowar towar;
    towar.Ty() = 'T';
    towar.KP() = i;
    towar.Na() = "Towar " + std::to_string(i);
    towar.Ce(0) = CUfCurrency(static_cast<int32_t>(i), 5000);
    towar.Va() = 1;
    progKom->DodajTowar(towar);
  }
  return 0;
}

DOB_PLUGIN_EXPORT int opOdbiorSprzedazy() {
  logCall("opOdbiorSprzedazy");
  for (uint32_t i = 1; i <= g_settings.salesCount; ++i) {
    CTowar line;
    line.IdUF() = std::to_string(i);
    line.Ty() = 'T';
    line.Ilosc() = CUfCurrency(static_cast<int64_t>(i));
    line.Wartosc() = CUfCurrency(static_cast<int32_t>(i) * 2, 2500);
    progKom->DodajObrot(line);
  }
  if (g_settings.salesZero) {
    CTowar zero;
    zero.IdUF() = "0";
    zero.Ty() = 'T';
    zero.Ilosc() = CUfCurrency();
    zero.Wartosc() = CUfCurrency();
    progKom->DodajObrot(zero);
  }
  if (g_settings.salesWarning) {
    raport->DodajKomunikat("W", "Nie mo\xbfna ustali\xe6, czy liczniki sprzeda\xbfy zosta\xb3y wyzerowane", 0, true);
  }
  if (g_settings.salesKept) raport->DodajKomunikat("E", "Sprzeda\xbf pozostaje w kasie", 0, true);
  return 0;
}

DOB_PLUGIN_EXPORT int opUsuwanieSprzedazy() { return logOnly("opUsuwanieSprzedazy"); }

DOB_PLUGIN_EXPORT int opWydrukFiskalny() {
  logCall("opWydrukFiskalny");
  while (!sterUni->TwIterEmpty()) sterUni->TwIterGetNextDF();
  return g_settings.print ? 0 : SetError(1004, "");
}

DOB_PLUGIN_EXPORT int opRaportFiskalny() { return logOnly("opRaportFiskalny"); }
DOB_PLUGIN_EXPORT int opUsuwanieWszystkichTowarow() { return logOnly("opUsuwanieWszystkichTowarow"); }
DOB_PLUGIN_EXPORT int opOtwieranieSzuflady() { return logOnly("opOtwieranieSzuflady"); }
DOB_PLUGIN_EXPORT int opSprawdzenieDatyICzasu() { return logOnly("opSprawdzenieDatyICzasu"); }
DOB_PLUGIN_EXPORT int opSynchronizacjaDatyICzasu() { return logOnly("opSynchronizacjaDatyICzasu"); }
DOB_PLUGIN_EXPORT int opRaportOkresowyPelny() { return logOnly("opRaportOkresowyPelny"); }
DOB_PLUGIN_EXPORT int opRaportOkresowySkrocony() { return logOnly("opRaportOkresowySkrocony"); }
