/*
 * Implements the direct printer's configuration: the byte layout of the 164-byte settings record,
 * the static about data with its four model records, the VAT rate map and the hooks of the
 * configuration object. fromBytes and toBytes share one set of offsets and one bit order for the
 * switches, so a record whose texts fit their fields reads back equal to what was written.
 * CAboutThermal points at the static about data only after Wczytaj, and ZnajdzModel remembers the
 * found model's index, which IdentyfikatorTowaru then reads. The hooks reset the record to
 * defaults, take the report period from a universal driver record and bring values read from the
 * host into range.
 */
#include "configlibs/directprinterconfig/configthermal.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#include "configlibs/directprinterconfig/directprinterconfig_resources.h"
#include "configlibs/directprinterconfig/recordlayout.h"
#include "framework/config/settings.h"
#include "framework/descriptor/descriptorxml.h"
#include "platform/com/oleauto.h"
#include "platform/os/resources.h"

void InitThermalCfg() {
  // Registered as linked, so the string ids used below resolve only after this call; Wczytaj calls
  // it before any lookup.
  dob::os::addResourceModule(directprinterconfigResources(), dob::os::ResourceRank::Linked);
}

namespace thermal {

namespace {

// ---- Record layout ----

constexpr size_t kOffsetSpeed = 0;
constexpr size_t kOffsetTerminal = 4;
constexpr size_t kOffsetLines = 13;
constexpr size_t kOffsetSwitches = 136;
constexpr size_t kOffsetConfirmation = 140;
constexpr size_t kOffsetDrawerWait = 144;
constexpr size_t kOffsetReportFrom = record::kOffsetReportFrom;
constexpr size_t kOffsetReportTo = record::kOffsetReportTo;
constexpr size_t kTerminalField = CCzConfigDataThermal::kTerminalLength + 1;
constexpr size_t kLineField = CCzConfigDataThermal::kLineLength + 1;
// The static asserts pin the layout: 4 + 9 = 13 for the lines, 13 + 3 × 41 = 136 for the switches,
// and 152 + 4 + 8 = 164 for the record's end.
static_assert(kOffsetLines == kOffsetTerminal + kTerminalField);
static_assert(kOffsetSwitches == kOffsetLines + 3 * kLineField);
static_assert(kOffsetReportTo + 4 + 8 == CCzConfigDataThermal::kSize);
static_assert(record::kSize == CCzConfigDataThermal::kSize);

// Assembles four bytes least significant first, so 00 4B 00 00 gives 0x4B00 = 19200, and four 0xFF
// bytes read back as -1.
int32_t readLong(const uint8_t* bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t k = 0; k < 4; ++k) value |= uint32_t{bytes[offset + k]} << (8 * k);
  return static_cast<int32_t>(value);
}

// The inverse of readLong: -1 writes four 0xFF bytes.
void writeLong(uint8_t* bytes, size_t offset, int32_t value) {
  for (size_t k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * k));
}

// strnlen stops at the first zero or after longest characters, so a 9-byte terminal field read
// with longest 8 never takes its ninth byte, even when no zero is present.
std::string readText(const uint8_t* bytes, size_t offset, size_t longest) {
  const auto* text = reinterpret_cast<const char*>(bytes + offset);
  return std::string(text, strnlen(text, longest));
}

// Zero-fills the whole field and copies at most field - 1 bytes, so the last byte always stays
// zero; 40 characters in a 41-byte field fill bytes 0 to 39 and leave byte 40 zero, and longer
// text is cut.
void writeText(uint8_t* bytes, size_t offset, size_t field, const std::string& text) {
  std::memset(bytes + offset, 0, field);
  std::memcpy(bytes + offset, text.data(), std::min(text.size(), field - 1));
}

// The switches in the order of their bits.
template <class Record>
auto switchesOf(Record& record) {
  // The array index is the bit number, and both fromBytes and toBytes walk this one array, so
  // reordering it moves switches between bits in the stored record; with a const record the
  // pointers are to const bool.
  return std::array{&record.drukowanieNiefiskalnychNaOryginale, &record.otwieranieSzuflady, &record.kontrolaDatyICzasu,
                    &record.drukowanieRabatow, &record.drukowanieNumeruTransakcji, &record.drukowanieJednostekMiar,
                    &record.drukowanieFormPlatnosci};
}

// ---- About data ----

constexpr int32_t kPrinterOperations =
    static_cast<int32_t>(kOpSprawdzeniePolaczenia | kOpSprawdzenieDanychTowarow | kOpWydrukFiskalny |
                         kOpRaportFiskalny | kFnOtwieranieSzuflady | kFnSprawdzenieDatyICzasu |
                         kFnSynchronizacjaDatyICzasu | kFnRaportOkresowyPelny | kFnRaportOkresowySkrocony);

const CRegulyTowaruThermal kGoodsCheckRules;
// One rule set with only the goods check, and fiscal documents allowed to hold packages.
const ThermalGoodsRuleSet kGoodsRules{1, &kGoodsCheckRules, true};
const ThermalProducerRecord kPosnet{2, 870, 870, 870};
const ThermalProducerRecord kInnova{2, 871, 871, 871};
const ThermalSpecialFunction kSpecialFunctions[] = {{38, 880}, {39, 881}, {40, 882}, {59, 883}, {60, 884}};
constexpr int32_t kSpecialFunctionCount = static_cast<int32_t>(std::size(kSpecialFunctions));

// The four models differ only in code, string ids and producer; they share the special functions,
// goods rules, operations and identification by name.
const ThermalModelRecord kModels[] = {
    {kModelThermal2001, 860, 865, 0, &kPosnet, kSpecialFunctions, kSpecialFunctionCount, &kGoodsRules,
     kPrinterOperations, static_cast<int32_t>(kIdentNazwa), false},
    {kModelInnovaProfit, 861, 866, 0, &kInnova, kSpecialFunctions, kSpecialFunctionCount, &kGoodsRules,
     kPrinterOperations, static_cast<int32_t>(kIdentNazwa), false},
    {kModelInnovaMarket, 862, 867, 0, &kInnova, kSpecialFunctions, kSpecialFunctionCount, &kGoodsRules,
     kPrinterOperations, static_cast<int32_t>(kIdentNazwa), false},
    {kModelTemo, 863, 868, 0, &kPosnet, kSpecialFunctions, kSpecialFunctionCount, &kGoodsRules, kPrinterOperations,
     static_cast<int32_t>(kIdentNazwa), false},
};

// The ids follow the field order of ThermalAboutRecord, and the model count comes from the array
// itself.
const ThermalAboutRecord kAbout{801, 800, 791, 850, 795, 780, 851, 852, kModels,
                                static_cast<int32_t>(std::size(kModels))};

// An OLE date (local time) as seconds since 1970-01-01 UTC; 0 for no date or one outside the range.
int32_t secondsOf(DATE date) {
  SYSTEMTIME parts{};
  // A zero date or one the conversion rejects gives 0 at once.
  if (date == 0 || !VariantTimeToSystemTime(date, &parts)) return 0;
  std::tm local{};
  local.tm_year = parts.wYear - 1900;
  local.tm_mon = parts.wMonth - 1;
  local.tm_mday = parts.wDay;
  local.tm_hour = parts.wHour;
  local.tm_min = parts.wMinute;
  local.tm_sec = parts.wSecond;
  // -1 lets mktime decide daylight saving itself, so the fields are taken as local wall-clock
  // time.
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  // The record stores int32, so results outside its range become 0, as does mktime's error value
  // -1.
  if (seconds == -1 || seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  return static_cast<int32_t>(seconds);
}

}  // namespace

// ---- CCzConfigDataThermal ---------------------------------------------------------------------------------------

void CCzConfigDataThermal::fromBytes(const uint8_t* bytes) {
  // bytes must hold at least kSize bytes; the reserved bytes 137 to 139 and 156 to 163 are never
  // read.
  predkosc = readLong(bytes, kOffsetSpeed);
  oznaczenieTerminala = readText(bytes, kOffsetTerminal, kTerminalLength);
  for (size_t k = 0; k < linie.size(); ++k) linie[k] = readText(bytes, kOffsetLines + k * kLineField, kLineLength);
  const uint8_t switches = bytes[kOffsetSwitches];
  const auto flags = switchesOf(*this);
  // Each flag takes its own bit, and bit 7 is ignored: 0x42 sets only otwieranieSzuflady (bit 1)
  // and drukowanieFormPlatnosci (bit 6).
  for (size_t bit = 0; bit < flags.size(); ++bit) *flags[bit] = (switches >> bit) & 1;
  czasPotwierdzenia = readLong(bytes, kOffsetConfirmation);
  czasPrzedOtwarciemSzuflady = readLong(bytes, kOffsetDrawerWait);
  raportOkresowyOd = readLong(bytes, kOffsetReportFrom);
  raportOkresowyDo = readLong(bytes, kOffsetReportTo);
}

void CCzConfigDataThermal::toBytes(uint8_t* bytes) const {
  // Clearing the whole record first leaves the reserved bytes and the text padding zero.
  std::memset(bytes, 0, kSize);
  writeLong(bytes, kOffsetSpeed, predkosc);
  writeText(bytes, kOffsetTerminal, kTerminalField, oznaczenieTerminala);
  for (size_t k = 0; k < linie.size(); ++k) writeText(bytes, kOffsetLines + k * kLineField, kLineField, linie[k]);
  const auto flags = switchesOf(*this);
  uint8_t switches = 0;
  // With only bits 1 and 6 set, this gives 0x02 | 0x40 = 0x42.
  for (size_t bit = 0; bit < flags.size(); ++bit) switches |= static_cast<uint8_t>((*flags[bit] ? 1 : 0) << bit);
  bytes[kOffsetSwitches] = switches;
  writeLong(bytes, kOffsetConfirmation, czasPotwierdzenia);
  writeLong(bytes, kOffsetDrawerWait, czasPrzedOtwarciemSzuflady);
  writeLong(bytes, kOffsetReportFrom, raportOkresowyOd);
  writeLong(bytes, kOffsetReportTo, raportOkresowyDo);
}

// ---- VAT ----------------------------------------------------------------------------------------------------------

CVATThermal::CVATThermal() = default;
CVATThermal::~CVATThermal() = default;

const std::array<CVATThermal::Stawka, 7>& CVATThermal::Stawki() {
  // A function-local static is built once on first use and shared by reference; the position ids
  // are the character codes 'A' to 'G', 65 to 71.
  static const std::array<Stawka, 7> rates = {
      {{'A', 740}, {'B', 741}, {'C', 742}, {'D', 743}, {'E', 744}, {'F', 745}, {'G', 746}}};
  return rates;
}

CCzVATThermal::~CCzVATThermal() = default;

bool CCzVATThermal::Wymiaruj() {
  const auto& rates = Stawki();
  // Position k takes the rate's symbol as its id and its string as its name; sizeWith does this
  // only while the map is empty.
  return sizeWith(static_cast<int32_t>(rates.size()), [&rates](CListaPozycji& positions) {
    for (size_t k = 0; k < rates.size(); ++k) {
      positions.SetItemText(static_cast<int32_t>(k), rates[k].symbol, dob::os::resourceString(rates[k].stringId));
    }
  });
}

// ---- CAboutThermal ----------------------------------------------------------------------------------------------

void CAboutThermal::Wczytaj() {
  InitThermalCfg();
  // The about data is static and not owned; Zwolnij only drops the pointer.
  m_dane = &kAbout;
}

void CAboutThermal::Zwolnij() {
  m_dane = nullptr;
  // Resetting the index too makes IdentyfikatorTowaru fall back to identification by name.
  m_index = -1;
}

int32_t CAboutThermal::ZnajdzModel(const std::string& name) {
  // Cleared first, so a failed search leaves no earlier model selected.
  m_index = -1;
  if (m_dane == nullptr) return -1;
  for (int32_t i = 0; i < m_dane->modelCount; ++i) {
    // Each model's name string is compared exactly, and the first match is both stored and
    // returned.
    if (dob::os::resourceString(static_cast<unsigned>(m_dane->models[i].nameId)) == name) return m_index = i;
  }
  return -1;
}

int32_t CAboutThermal::KodModelu(int32_t index) const {
  // 0 when nothing is loaded or the index is out of range.
  if (m_dane == nullptr || index < 0 || index >= m_dane->modelCount) return 0;
  return m_dane->models[index].code;
}

std::string CAboutThermal::NazwaPlikuPomocy() const {
  // Empty text before Wczytaj and after Zwolnij.
  return m_dane == nullptr ? std::string() : dob::os::resourceString(m_dane->idsNazwaPlikuPomocy);
}

// ---- CCzConfigThermal -------------------------------------------------------------------------------------------

CCzConfigThermal::CCzConfigThermal() = default;
CCzConfigThermal::~CCzConfigThermal() = default;

bool CCzConfigThermal::UstawDomyslne() {
  // Resets every field to its empty, zero or false value before the defaults are set: 9600 bit/s,
  // a 2-minute confirmation time, and the transaction number, unit and payment form switches on.
  m_record = CCzConfigDataThermal{};
  m_record.predkosc = kDomyslnaPredkosc;
  m_record.czasPotwierdzenia = kDomyslnyCzasPotwierdzenia;
  m_record.drukowanieNumeruTransakcji = true;
  m_record.drukowanieJednostekMiar = true;
  m_record.drukowanieFormPlatnosci = true;
  return true;
}

bool CCzConfigThermal::KonwertujKonfiguracje(const uint8_t* bytes, size_t count) {
  // Only a record of exactly the universal driver's size is read; any other count or a null
  // pointer leaves the record unchanged and still returns true.
  if (bytes != nullptr && count == CCzConfigDataUni::kSize) {
    const CCzConfigDataUni header = CCzConfigDataUni::FromBytes(bytes);
    // Only the two report dates are taken; an undated or out-of-range date becomes 0.
    m_record.raportOkresowyOd = secondsOf(header.created1);
    m_record.raportOkresowyDo = secondsOf(header.created2);
  }
  return true;
}

bool CCzConfigThermal::PoWczytaniu() {
  // A speed of 0 or below is replaced with 9600.
  if (m_record.predkosc <= 0) m_record.predkosc = kDomyslnaPredkosc;
  // For example 15 becomes 10 and -3 becomes 0; a 20000 ms drawer wait becomes 10000.
  m_record.czasPotwierdzenia = std::clamp(m_record.czasPotwierdzenia, 0, kNajdluzszyCzasPotwierdzenia);
  m_record.czasPrzedOtwarciemSzuflady =
      std::clamp(m_record.czasPrzedOtwarciemSzuflady, 0, kNajdluzszyCzasPrzedOtwarciemSzuflady);
  return true;
}

int32_t CCzConfigThermal::IdentyfikatorTowaru() {
  const int32_t index = m_about.IndeksModelu();
  const ThermalAboutRecord* about = m_about.Dane();
  // Without about data or a model found by ZnajdzModel, goods are identified by name.
  if (about == nullptr || index < 0 || index >= about->modelCount) return static_cast<int32_t>(kIdentNazwa);
  return about->models[index].goodsIdentifier;
}

void CCzConfigThermal::UstawOznaczenieTerminala(const std::string& text) {
  // Cut to 8 characters so the text fits its field: "K12345678" is stored as "K1234567".
  m_record.oznaczenieTerminala = text.substr(0, CCzConfigDataThermal::kTerminalLength);
}

void CCzConfigThermal::setLine(size_t index, const std::string& text) {
  // index is 0, 1 or 2 from the three UstawLiniaDodatkowa wrappers; text is cut to 40 characters.
  m_record.linie[index] = text.substr(0, CCzConfigDataThermal::kLineLength);
}

}  // namespace thermal
