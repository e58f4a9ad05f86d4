/*
 * Builds the world the driver runs in for tests: a private temporary folder with its own registry
 * file, two installed model descriptors, and gmock hosts for status, document, goods,
 * configuration, progress and links. One descriptor's device program is the fake program and the
 * other's is the real one. The hosts' default actions read and write plain fields of the fixture.
 * Status calls become text lines, kept under a mutex, that tests search, sum and count; the
 * document and goods hosts walk their vectors with a cursor the driver moves. Every interface is
 * handed out with AddRef, and expectAllReleased checks at teardown that the driver gave each one
 * back.
 */
#include "printerdriver/tests/driverfixture.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "configlibs/printerconfig/printerconfig.h"
#include "framework/config/tests/hosttables.h"
#include "framework/models/install.h"
#include "framework/printjobs/tests/eventually.h"
#include "platform/com/bstr.h"

namespace pdtest {

using ::testing::_;
using dob::config::testing::makeTable;

namespace {

// Every string the mocks hand out is built from cp1250 bytes, the same encoding the expected lines
// are written in.
BSTR text(const std::string& cp1250) { return dob::com::bstrFromCp1250(cp1250); }

// Hands out a reference the way a COM getter must: the caller owns it and releases it, which is
// what expectAllReleased counts on.
template <class Interface>
HRESULT give(Interface* object, Interface** out) {
  object->AddRef();
  *out = object;
  return S_OK;
}

// CURRENCY holds the amount times 10000 in its int64, so raw 1250 is 0.125 and raw 15000 is 1.5.
CURRENCY money(int64_t raw) {
  CURRENCY value;
  value.int64 = raw;
  return value;
}

// A descriptor of one fiscal-printer model that carries every document field.
std::string descriptor(const std::string& producer, const std::string& program, const std::string& model) {
  // Both models share the id devbase_TEST. The first, with param P1, has every operation, VAT ids
  // 0 to 2, units 0 and 1, and every header and position field. The second is named `model` plus a
  // suffix and has only WydrukFiskalny, one VAT id and no Dokument section, so the driver writes
  // an empty header and only position ids. Literals are split after a hex escape whenever the next
  // letter is a hex digit.
  return "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
         "<Vazededovu xmlns=\"http://www.dobmar.pl/UF/Vazededovu.xsd\" wersja=\"1.0\">\n"
         "<Sterownik typ=\"Drukarka fiskalna\"><Nazwa>test</Nazwa><Producent>" + producer + "</Producent>"
         "<Wersja>1</Wersja><PlikExe>" + program + "</PlikExe><WWW></WWW><Link></Link><Modele>\n"
         "<Model id=\"devbase_TEST\" param=\"P1\"><Nazwa>" + model + "</Nazwa><Producent>Dobmar</Producent>"
         "<Operacje><Konfiguracja/><SprawdzeniePo\xB3\xB9" "czenia/><SprawdzenieDanychTowar\xF3w/><WydrukFiskalny/>"
         "<RaportFiskalny/><OtwieranieSzuflady/><SprawdzenieDatyICzasu/><SynchronizacjaDatyICzasu/>"
         "<RaportOkresowyPe\xB3ny/><RaportOkresowySkr\xF3" "cony/></Operacje>"
         "<Konfiguracja><Mapowanie rodzaj=\"VAT\">"
         "<Pozycja><Id>0</Id><Nazwa>PTU A</Nazwa></Pozycja><Pozycja><Id>1</Id><Nazwa>PTU B</Nazwa></Pozycja>"
         "<Pozycja><Id>2</Id><Nazwa>PTU C</Nazwa></Pozycja></Mapowanie>"
         "<Mapowanie rodzaj=\"Jednostki miar\"><Pozycja><Id>0</Id><Nazwa>szt.</Nazwa></Pozycja>"
         "<Pozycja><Id>1</Id><Nazwa>kg</Nazwa></Pozycja></Mapowanie></Konfiguracja>"
         "<Dokument><Nag\xB3\xF3wek><Typ/><Numer/><Warto\x9C\xE6Netto/><Warto\x9C\xE6VAT/><Warto\x9C\xE6" "Brutto/>"
         "<DoZap\xB3" "aty/><Zap\xB3" "acono/><Zap\xB3" "aconoGot\xF3wk\xB9/><Zap\xB3" "aconoKart\xB9/>"
         "<TerminP\xB3" "atno\x9C" "ci/><Warto\x9C\xE6Opakowa\xF1Wydanych/><Warto\x9C\xE6Opakowa\xF1Zwr\xF3" "conych/>"
         "<MiejsceWystawienia/><DataWystawienia/><DataSprzeda\xBFy/><Wystawi\xB3/><Odebra\xB3/><Kontrahent/>"
         "</Nag\xB3\xF3wek><Pozycja><Typ/><Nazwa/><VAT/><JednostkaMiary/><Ilo\x9C\xE6/><CenaNetto/><CenaBrutto/>"
         "<Warto\x9C\xE6Netto/><Warto\x9C\xE6" "Brutto/><TypRabatu/><Rabat/><CenaNettoPrzedRabatem/>"
         "<CenaBruttoPrzedRabatem/><Warto\x9C\xE6NettoPrzedRabatem/><Warto\x9C\xE6" "BruttoPrzedRabatem/></Pozycja>"
         "</Dokument></Model>\n"
         "<Model id=\"devbase_TEST\"><Nazwa>" + model + " bez p\xF3l</Nazwa><Producent>Dobmar</Producent>"
         "<Operacje><WydrukFiskalny/></Operacje><Konfiguracja><Mapowanie rodzaj=\"VAT\">"
         "<Pozycja><Id>0</Id><Nazwa>PTU A</Nazwa></Pozycja></Mapowanie></Konfiguracja></Model>\n"
         "</Modele></Sterownik></Vazededovu>\n";
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode writes the bytes unchanged, with no newline translation.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  // A missing file reads as an empty string, so runs() and records() then find no entries.
  all << in.rdbuf();
  return all.str();
}

}  // namespace

const std::filesystem::path& privateFolder() {
  // The folder is made once per process. DOBMAR_REGISTRY is pointed into it so that installing
  // descriptors writes a private registry. If mkdtemp fails there is no folder to run in, so the
  // process aborts.
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "dob-printerdriver-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("DOBMAR_REGISTRY", (std::filesystem::path(pattern) / "registry.db").c_str(), 1);
    return std::filesystem::path(pattern);
  }();
  // The remover's destructor runs at static destruction and deletes the whole tree, registry file
  // included, ignoring any error.
  static const struct Remover {
    ~Remover() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } remover;
  return folder;
}

std::vector<uint8_t> settingsWith(const std::string& record) {
  // The layout is: bytes 0 to 3 hold the header size 40, bytes 4 to 7 hold the record length,
  // zeros run up to byte 40, and then the record follows. For "connection=1\n" (13 bytes) the
  // vector has 53 bytes, and bytes 4 to 7 hold 13.
  std::vector<uint8_t> bytes(40 + record.size(), 0);
  const uint32_t size = 40;
  const auto tail = static_cast<uint32_t>(record.size());
  std::memcpy(bytes.data(), &size, 4);
  std::memcpy(bytes.data() + 4, &tail, 4);
  if (!record.empty()) std::memcpy(bytes.data() + 40, record.data(), record.size());
  return bytes;
}

// ---- status ------------------------------------------------------------------------------------------------------

StatusHost::StatusHost() {
  // Each line reads Name(text,code), with the code cast to uint32, so a negative code such as -1
  // prints as 4294967295.
  const auto textLine = [this](const char* name) {
    return [this, name](BSTR value, int32_t code) {
      add(std::string(name) + "(" + dob::com::cp1250FromBstr(value) + "," + std::to_string(static_cast<uint32_t>(code)) +
          ")");
      return S_OK;
    };
  };
  const auto codeLine = [this](const char* name) {
    return [this, name](int32_t code) {
      add(std::string(name) + "(" + std::to_string(static_cast<uint32_t>(code)) + ")");
      return S_OK;
    };
  };
  ON_CALL(sink, Opis(_, _)).WillByDefault(textLine("Opis"));
  ON_CALL(sink, StatusOpis(_, _)).WillByDefault(textLine("StatusOpis"));
  ON_CALL(sink, KodOperacja(_)).WillByDefault(codeLine("KodOperacja"));
  ON_CALL(sink, KodStatus(_)).WillByDefault(codeLine("KodStatus"));
  ON_CALL(sink, Powodzenie(_)).WillByDefault(codeLine("Powodzenie"));
  ON_CALL(sink, Niepowodzenie(_)).WillByDefault(codeLine("Niepowodzenie"));
  ON_CALL(sink, put_Operacja(_)).WillByDefault([this](BSTR value) {
    add("Operacja=" + dob::com::cp1250FromBstr(value));
    return S_OK;
  });
  ON_CALL(sink, put_Koniec(_, _)).WillByDefault([this](RTCD type, BSTR value) {
    add("Koniec(" + std::to_string(type) + "," + dob::com::cp1250FromBstr(value) + ")");
    return S_OK;
  });
  ON_CALL(sink, KodKoniec(_, _)).WillByDefault([this](RTCD type, int32_t code) {
    add("KodKoniec(" + std::to_string(type) + "," + std::to_string(static_cast<uint32_t>(code)) + ")");
    return S_OK;
  });
  // Counts every poll, so a test can wait until the driver has read the flag several more times
  // after setting it.
  ON_CALL(sink, get_Przerwij(_)).WillByDefault([this](VARIANT_BOOL* value) {
    ++abortPolls;
    *value = abort ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

void StatusHost::add(std::string line) {
  // The sink is called from the driver's own threads while the test reads it, so every access goes
  // through the mutex.
  std::lock_guard<std::mutex> guard(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> StatusHost::lines() {
  std::lock_guard<std::mutex> guard(mutex_);
  return lines_;
}

// Searches from the end for the last Koniec or KodKoniec line, and returns an empty string when
// none came.
std::string StatusHost::final() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
    if (it->rfind("Koniec(", 0) == 0 || it->rfind("KodKoniec(", 0) == 0) return *it;
  return {};
}

bool StatusHost::has(const std::string& line) {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

int StatusHost::sum(const std::string& call) {
  std::lock_guard<std::mutex> guard(mutex_);
  int total = 0;
  // The prefix includes the opening bracket, so a call name that begins another name does not
  // match it. stoi stops at the closing bracket, so Powodzenie(3) adds 3.
  for (const auto& line : lines_)
    if (line.rfind(call + "(", 0) == 0) total += std::stoi(line.substr(call.size() + 1));
  return total;
}

int StatusHost::finals() {
  std::lock_guard<std::mutex> guard(mutex_);
  int count = 0;
  // Counts final lines of both kinds: one per finished request.
  for (const auto& line : lines_)
    if (line.rfind("Koniec(", 0) == 0 || line.rfind("KodKoniec(", 0) == 0) ++count;
  return count;
}

// ---- document ----------------------------------------------------------------------------------------------------

DocumentHost::DocumentHost() {
  const IID& none = GUID_NULL;
  (void)none;
  // Every getter reads its field when called, so a test can change typ, list and the amounts after
  // construction but before the driver reads them.
  ON_CALL(document, get_Typ(_)).WillByDefault([this](uint8_t* out) { *out = typ; return S_OK; });
  ON_CALL(document, get_NumerPelny(_)).WillByDefault([this](BSTR* out) { *out = text(numer); return S_OK; });
  // The returned getter keeps a pointer to the field, not its value, for the same reason.
  const auto amount = [](int64_t* field) {
    return [field](CURRENCY* out) {
      *out = money(*field);
      return S_OK;
    };
  };
  ON_CALL(document, get_WartoscNetto(_)).WillByDefault(amount(&netto));
  ON_CALL(document, get_WartoscVAT(_)).WillByDefault(amount(&vat));
  ON_CALL(document, get_WartoscBrutto(_)).WillByDefault(amount(&brutto));
  ON_CALL(document, get_RazemDoZaplaty(_)).WillByDefault(amount(&doZaplaty));
  ON_CALL(document, get_Zaplacono(_)).WillByDefault(amount(&zaplacono));
  ON_CALL(document, get_WartoscOpakWydanych(_)).WillByDefault(amount(&opakowaniaWydane));
  ON_CALL(document, get_WartoscOpakZwroconych(_)).WillByDefault(amount(&opakowaniaZwrocone));
  ON_CALL(document2, get_ZaplaconoGotowka(_)).WillByDefault(amount(&gotowka));
  ON_CALL(document2, get_ZaplaconoKarta(_)).WillByDefault(amount(&karta));
  const auto date = [](DATE* field) {
    return [field](DATE* out) {
      *out = *field;
      return S_OK;
    };
  };
  ON_CALL(document, get_TerminPlatnosci(_)).WillByDefault(date(&termin));
  ON_CALL(document, get_DataWystawienia(_)).WillByDefault(date(&wystawienie));
  ON_CALL(document, get_DataSprzedazy(_)).WillByDefault(date(&sprzedaz));
  const auto words = [](std::string* field) {
    return [field](BSTR* out) {
      *out = text(*field);
      return S_OK;
    };
  };
  ON_CALL(document, get_MiejsceWystawienia(_)).WillByDefault(words(&miejsce));
  ON_CALL(document, get_Komentarz(_)).WillByDefault(words(&komentarz));
  ON_CALL(personnel, get_Imie(_)).WillByDefault(words(&imie));
  ON_CALL(personnel, get_Nazwisko(_)).WillByDefault(words(&nazwisko));
  ON_CALL(document2, get_NazwaOdbiorcy(_)).WillByDefault([](BSTR* out) { *out = text("Firma <A&B>"); return S_OK; });
  ON_CALL(document2, get_UlicaOdbiorcy(_)).WillByDefault([](BSTR* out) { *out = text("Polna 1"); return S_OK; });
  // The city getter fails, which the expected data file shows as an empty Mi element.
  ON_CALL(document2, get_MiastoOdbiorcy(_)).WillByDefault([](BSTR*) { return E_FAIL; });
  ON_CALL(document2, get_KodPocztowyOdbiorcy(_)).WillByDefault([](BSTR* out) { *out = text("00-001"); return S_OK; });
  ON_CALL(document2, get_NIPOdbiorcy(_)).WillByDefault([](BSTR* out) { *out = text("1234563218"); return S_OK; });
  ON_CALL(document, get_Pozycje(_)).WillByDefault([this](DobPozycje** out) { return give<DobPozycje>(&positions, out); });
  ON_CALL(document, get_Personel(_)).WillByDefault([this](DobPersonel** out) { return give<DobPersonel>(&personnel, out); });
  ON_CALL(document, get_DokVAT(_)).WillByDefault([this](DobDokVAT** out) { return give<DobDokVAT>(&vatRows, out); });
  // Stores the VARIANT_BOOL as received and counts the calls. registrations stays 0 until the
  // driver reports an outcome, and a getter override can test for that.
  ON_CALL(document, ZarejestrowanoFiskalnie(_)).WillByDefault([this](VARIANT_BOOL value) {
    registered = value;
    ++registrations;
    return S_OK;
  });

  ON_CALL(positions, Pierwszy()).WillByDefault([this] { cursor_ = 0; return S_OK; });
  ON_CALL(positions, Nastepny()).WillByDefault([this] { ++cursor_; return S_OK; });
  // The cursor counts up from 0 and is last once it has passed the end of list. An empty list is
  // therefore over at once, and each position is read while cursor < size.
  ON_CALL(positions, get_CzyOstatni(_)).WillByDefault([this](VARIANT_BOOL* out) {
    *out = cursor_ >= list.size() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
  // Builds a getter from a member pointer, and the output type picks the conversion at compile
  // time: BSTR from text, CURRENCY from a raw amount, VARIANT_BOOL from a bool, and anything else
  // by static_cast. list.at throws if the driver reads past the end.
  const auto field = [this](auto member) {
    return [this, member](auto* out) {
      using Out = std::remove_pointer_t<decltype(out)>;
      const auto& value = list.at(cursor_).*member;
      if constexpr (std::is_same_v<Out, BSTR>) {
        *out = text(value);
      } else if constexpr (std::is_same_v<Out, CURRENCY>) {
        *out = money(value);
      } else if constexpr (std::is_same_v<Out, VARIANT_BOOL>) {
        *out = value ? VARIANT_TRUE : VARIANT_FALSE;
      } else {
        *out = static_cast<Out>(value);
      }
      return S_OK;
    };
  };
  ON_CALL(positions, get_Id(_)).WillByDefault([this](int32_t* out) {
    *out = list.at(cursor_).id;
    // The hook runs as each position's id is read, which lets a test hold the reader at a chosen
    // position.
    if (beforeReading) beforeReading(*out);
    return S_OK;
  });
  ON_CALL(positions, get_Typ(_)).WillByDefault(field(&Position::typ));
  ON_CALL(positions, get_Nazwa(_)).WillByDefault(field(&Position::nazwa));
  ON_CALL(positions, get_JM(_)).WillByDefault(field(&Position::jm));
  ON_CALL(positions, get_VAT(_)).WillByDefault(field(&Position::vat));
  ON_CALL(positions, get_Ilosc(_)).WillByDefault(field(&Position::ilosc));
  ON_CALL(positions, get_CenaNettoPoRabacie(_)).WillByDefault(field(&Position::cenaNetto));
  ON_CALL(positions, get_CenaBruttoPoRabacie(_)).WillByDefault(field(&Position::cenaBrutto));
  ON_CALL(positions, get_WartoscNettoPoRabacie(_)).WillByDefault(field(&Position::wartoscNetto));
  ON_CALL(positions, get_WartoscBruttoPoRabacie(_)).WillByDefault(field(&Position::wartoscBrutto));
  ON_CALL(positions, get_CenaNettoPrzedRabatem(_)).WillByDefault(field(&Position::cenaNetto0));
  ON_CALL(positions, get_CenaBruttoPrzedRabatem(_)).WillByDefault(field(&Position::cenaBrutto0));
  ON_CALL(positions, get_WartoscNettoPrzedRabatem(_)).WillByDefault(field(&Position::wartoscNetto0));
  ON_CALL(positions, get_WartoscBruttoPrzedRabatem(_)).WillByDefault(field(&Position::wartoscBrutto0));
  ON_CALL(positions, get_TypRabatProc(_)).WillByDefault(field(&Position::rabatProc));
  ON_CALL(positions, get_TypRabatOdCeny(_)).WillByDefault(field(&Position::rabatOdCeny));
  ON_CALL(positions, get_RabatWart(_)).WillByDefault(field(&Position::rabatWart));
  ON_CALL(positions, get_RabatProc(_)).WillByDefault(field(&Position::rabatProcent));
}

// ---- goods -------------------------------------------------------------------------------------------------------

GoodsHost::GoodsHost() {
  ON_CALL(goods, Pierwszy()).WillByDefault([this] { cursor_ = 0; return S_OK; });
  ON_CALL(goods, Nastepny()).WillByDefault([this] { ++cursor_; return S_OK; });
  ON_CALL(goods, get_CzyOstatni(_)).WillByDefault([this](VARIANT_BOOL* end) {
    *end = cursor_ >= names.size() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
  ON_CALL(goods, get_Ilosc(_)).WillByDefault([this](int32_t* n) {
    *n = static_cast<int32_t>(names.size());
    return S_OK;
  });
  // Ids and PLU codes are the cursor plus one, so the first entry of names gets id 1 and code 1.
  // Kinds past the end of the kinds vector default to 1.
  ON_CALL(goods, get_Id(_)).WillByDefault([this](int32_t* id) { *id = static_cast<int32_t>(cursor_) + 1; return S_OK; });
  ON_CALL(goods, get_Typ(_)).WillByDefault([this](unsigned char* kind) {
    *kind = cursor_ < kinds.size() ? kinds[cursor_] : 1;
    return S_OK;
  });
  ON_CALL(goods, get_Nazwa(_)).WillByDefault([this](BSTR* out) { *out = text(names.at(cursor_)); return S_OK; });
  ON_CALL(goods, get_KodPLU(_)).WillByDefault([this](BSTR* out) { *out = text(std::to_string(cursor_ + 1)); return S_OK; });
  // Goods carry the device's VAT id, as the host's export gives it.
  ON_CALL(goods, get_VAT(_)).WillByDefault([](int32_t* vat) { *vat = 0; return S_OK; });
  ON_CALL(goods, get_JM(_)).WillByDefault([](BSTR* out) { *out = text("szt."); return S_OK; });
}

// ---- the fixture -------------------------------------------------------------------------------------------------

void DriverTest::SetUp() {
  // Called first, so the registry variable is set before the configuration is initialised and any
  // descriptor is installed.
  privateFolder();
  InitZovEDCfg();
  scopedClock_ = std::make_unique<dob::os::ScopedClock>(clock_);
  char pattern[] = "run-XXXXXX";
  const std::string name = (privateFolder() / pattern).string();
  std::string made = name;
  // Each test gets its own run folder under the private one. mkdtemp fills in the copy `made`;
  // pattern only supplies the template text.
  ASSERT_NE(::mkdtemp(made.data()), nullptr);
  folder_ = made;
  std::filesystem::create_directories(deviceFolder());
  const auto fake = folder_ / "fake.xml";
  // The fake program is installed under producer Test and the real devbase.exe under producer Uni;
  // model_ chooses between them as name|producer.
  writeFile(fake, descriptor("Test", DOB_PRINTERDRIVER_FAKE_PROGRAM, "Drukarka testowa"));
  ASSERT_TRUE(installSpecFile(fake.string(), 2));
  const auto real = folder_ / "real.xml";
  writeFile(real, descriptor("Uni", std::string(DOB_UNI_STAGE_DIR) + "/devbase.exe", "Drukarka TEST"));
  ASSERT_TRUE(installSpecFile(real.string(), 2));
  // Default settings are the 40-byte header plus one record line.
  settings_ = settingsWith("connection=1\n");
  wireConfiguration();
  wireLinks();
  wireProgress();
}

void DriverTest::TearDown() {
  // Releasing first lets the object finish its queued requests and give back every host interface
  // before the counts are checked.
  release();
  expectAllReleased();
}

void DriverTest::useRealProgram() { model_ = "Drukarka TEST|Uni"; }

// The folder is data/7 because the configuration mock gives folder_/data as the data folder and 7
// as IdDobUF.
std::filesystem::path DriverTest::deviceFolder() const { return folder_ / "data" / "7"; }

std::string DriverTest::deviceFile(const std::string& name) const { return readFile(deviceFolder() / name); }

void DriverTest::writeDeviceFile(const std::string& name, const std::string& bytes) const {
  writeFile(deviceFolder() / name, bytes);
}

// Splits runs.log into blocks that each start with "=== " and takes the operacja attribute's value
// from each block. A block with no such attribute before the next block gives "(no data file)". A
// block holding operacja="RaportFiskalny" yields RaportFiskalny.
std::vector<std::string> DriverTest::runs() const {
  std::vector<std::string> operations;
  const std::string log = deviceFile("runs.log");
  const std::string key = "operacja=\"";
  for (size_t at = log.find("=== "); at != std::string::npos; at = log.find("\n=== ", at + 1)) {
    const size_t attribute = log.find(key, at);
    const size_t next = log.find("\n=== ", at + 1);
    if (attribute == std::string::npos || (next != std::string::npos && attribute > next)) {
      operations.push_back("(no data file)");
      continue;
    }
    const size_t end = log.find('"', attribute + key.size());
    operations.push_back(log.substr(attribute + key.size(), end - attribute - key.size()));
  }
  return operations;
}

std::vector<std::string> DriverTest::records() const {
  std::vector<std::string> result;
  const std::string log = deviceFile("runs.log");
  const std::string found = "\n--- prog_kom.cfg: ";
  const std::string missing = "\n--- no prog_kom.cfg";
  // Looks at each line that begins "--- ". A "no prog_kom.cfg" line yields "(none)", a
  // "prog_kom.cfg: " line yields the rest of that line, and any other such line is skipped.
  for (size_t at = log.find("\n--- "); at != std::string::npos; at = log.find("\n--- ", at + 1)) {
    if (log.compare(at, missing.size(), missing) == 0) {
      result.push_back("(none)");
    } else if (log.compare(at, found.size(), found) == 0) {
      const size_t start = at + found.size();
      result.push_back(log.substr(start, log.find('\n', start) - start));
    }
  }
  return result;
}

void DriverTest::setSettings(std::vector<uint8_t> bytes) {
  // Settings are read and written from the driver's threads through the configuration mock, hence
  // the mutex and the copy that is returned.
  std::lock_guard<std::mutex> guard(settingsMutex_);
  settings_ = std::move(bytes);
}

std::vector<uint8_t> DriverTest::settings() {
  std::lock_guard<std::mutex> guard(settingsMutex_);
  return settings_;
}

void DriverTest::wireConfiguration() {
  ON_CALL(configuration_, get_IdDobUF(_)).WillByDefault([](int32_t* out) { *out = 7; return S_OK; });
  ON_CALL(configuration_, get_Nazwa(_)).WillByDefault([](BSTR* out) { *out = text("Drukarka 1"); return S_OK; });
  ON_CALL(configuration_, get_UF(_)).WillByDefault([this](BSTR* out) { *out = text(model_); return S_OK; });
  ON_CALL(configuration_, get_Medium(_)).WillByDefault([](BSTR* out) { *out = text("COM1"); return S_OK; });
  ON_CALL(configuration_, get_KatalogDanych(_)).WillByDefault([this](BSTR* out) {
    *out = text((folder_ / "data").string());
    return S_OK;
  });
  ON_CALL(configuration_, get_KatalogSterownika(_)).WillByDefault([this](BSTR* out) {
    *out = text(folder_.string());
    return S_OK;
  });
  ON_CALL(configuration_, get_MapaVAT(_)).WillByDefault([this](VARIANT* out) {
    std::vector<std::vector<dob::config::testing::Cell>> items;
    // Adds one three-column row per vatMap_ entry: position, host id and the text PTU.
    for (const auto& [position, hostId] : vatMap_) items.push_back({position, hostId, std::string("PTU")});
    *out = makeTable(3, items);
    return S_OK;
  });
  // There is a single row for szt., so any other unit, such as kg, has no mapping.
  ON_CALL(configuration_, get_MapaJM(_)).WillByDefault([](VARIANT* out) {
    *out = makeTable(3, {{0, 1, std::string("szt.")}});
    return S_OK;
  });
  ON_CALL(configuration_, get_Konfiguracja(_)).WillByDefault([this](VARIANT* out) {
    *out = dob::config::testing::makeBytes(settings());
    return S_OK;
  });
  ON_CALL(configuration_, put_Konfiguracja(_)).WillByDefault([this](VARIANT value) {
    const SAFEARRAY* array = value.parray;
    // Only a byte array is stored, but every write is counted, so configurationWrites_ shows
    // whether a write was attempted at all.
    if (value.vt == (VT_ARRAY | VT_UI1) && array != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(array->pvData);
      setSettings(std::vector<uint8_t>(bytes, bytes + array->rgsabound[0].cElements));
    }
    ++configurationWrites_;
    return S_OK;
  });
}

void DriverTest::wireProgress() {
  ON_CALL(progress_, Rosnij(_)).WillByDefault([this](int32_t step) {
    // Tests take grown_ >= 1 as the sign that a job has written its first position.
    grown_ += step;
    return S_OK;
  });
}

void DriverTest::wireLinks() {
  // All three links hand out the same status, progress and configuration mocks, each with its own
  // reference.
  const auto sinks = [this](DobUFStatus** s, DobUFPasekPostepu** p, DobUFKonfiguracja** k) {
    give<DobUFStatus>(&status_.sink, s);
    give<DobUFPasekPostepu>(&progress_, p);
    give<DobUFKonfiguracja>(&configuration_, k);
    return S_OK;
  };
  ON_CALL(link_, GetSinkBase(_, _, _)).WillByDefault(sinks);
  ON_CALL(printLink_, GetSinkBase(_, _, _)).WillByDefault(sinks);
  ON_CALL(goodsLink_, GetSinkBase(_, _, _)).WillByDefault(sinks);
  ON_CALL(printLink_, CreateSinkDokument(_)).WillByDefault([this](DobDokument** out) {
    return give<DobDokument>(&document_.document, out);
  });
  ON_CALL(goodsLink_, CreateSinkPLU(_)).WillByDefault([this](DobUFPLUExport** out) {
    return give<DobUFPLUExport>(&goods_.goods, out);
  });
}

void DriverTest::create(printerdriver::CzasyDyspozytora times) {
  // DobDokument2 is answered only if offerDocument2 is true when create runs.
  if (document_.offerDocument2) document_.document.answerAlso<DobDokument2>(&document_.document2);
  ASSERT_EQ(dob::com::createInstance<printerdriver::CComDriverDF>(nullptr, IID_DobDFDrvFunSpec, funSpec_.putVoid(),
                                                                   &CAboutDrvZovED::m_dataAboutDrv, times),
            S_OK);
  // object_ is a plain pointer to the same object, used for reading its queues; it holds no
  // reference.
  object_ = static_cast<printerdriver::CComDriverDF*>(funSpec_.get());
  ASSERT_EQ(funSpec_->QueryInterface(IID_DobDFDrvSprzedaz, sales_.putVoid()), S_OK);
  ASSERT_EQ(funSpec_->QueryInterface(IID_DobDFDrvRaport, reports_.putVoid()), S_OK);
  ASSERT_EQ(funSpec_->QueryInterface(IID_DobDFDrvPLU, goodsDriver_.putVoid()), S_OK);
}

void DriverTest::release() {
  // Dropping the last reference ends the object, which waits for every queued request, so release
  // returns only when all of them have run.
  sales_ = nullptr;
  reports_ = nullptr;
  goodsDriver_ = nullptr;
  funSpec_ = nullptr;
  object_ = nullptr;
}

std::function<void(int32_t)> DriverTest::untilTheJobWroteOnePositionBeforeReading(int32_t id) {
  return [this, id](int32_t reading) {
    // Holds the reader inside get_Id, when it reaches this id, until the progress bar has grown at
    // least once, that is, until the job has written a position.
    if (reading == id) {
      EXPECT_TRUE(dob::testing::eventually([this] { return grown_ >= 1; }));
    }
  };
}

void DriverTest::expectAllReleased() {
  // Every host mock must be back to zero references once the object is gone.
  EXPECT_EQ(status_.sink.refCount(), 0u);
  EXPECT_EQ(progress_.refCount(), 0u);
  EXPECT_EQ(configuration_.refCount(), 0u);
  EXPECT_EQ(link_.refCount(), 0u);
  EXPECT_EQ(printLink_.refCount(), 0u);
  EXPECT_EQ(goodsLink_.refCount(), 0u);
  EXPECT_EQ(document_.document.refCount(), 0u);
  EXPECT_EQ(document_.positions.refCount(), 0u);
  EXPECT_EQ(goods_.goods.refCount(), 0u);
}

}  // namespace pdtest
