/*
 * Implements the goods record: copying, the price and own-field arrays, the queue of additional
 * bar codes and the identifying text. Each array's length comes from its count, which is taken
 * from the configuration's mapping when it is still zero. Only write access,
 * UtworzCeny/UtworzPolaWlasne or a copy creates an array; read access never does. Device ids come
 * from the mapping positions through mappedDeviceId.
 */
#include "registerserver/core/towaruni.h"

namespace {

// Half-open range: 0 ≤ index < size.
bool inside(int32_t index, int32_t size) { return index >= 0 && index < size; }

// Device id of a mapped position of `map`, -1 for an unmapped one or an index outside the mapping.
int32_t mappedDeviceId(const dob::unicore::PositionMap& map, int32_t index) {
  if (index < 0 || index >= map.Count() || map.HostId(index) == -1) return -1;
  return map.DeviceId(index);
}

}  // namespace

CTowarUni::CTowarUni(const dob::unicore::UniConfig* config) : m_config(config) {}

// The array pointers start empty, so the delegated assignment allocates new arrays rather than
// sharing them.
CTowarUni::CTowarUni(const CTowarUni& other) : m_config(other.m_config) { *this = other; }

CTowarUni::~CTowarUni() = default;

CTowarUni& CTowarUni::operator=(const CTowarUni& other) {
  m_config = other.m_config;
  m_id = other.m_id;
  m_typ = other.m_typ;
  m_symbol = other.m_symbol;
  m_kodPLU = other.m_kodPLU;
  m_kodOpakowania = other.m_kodOpakowania;
  m_kodKreskowy = other.m_kodKreskowy;
  m_nazwa = other.m_nazwa;
  m_opis = other.m_opis;
  m_uwagi = other.m_uwagi;
  m_sww = other.m_sww;
  m_pkwiu = other.m_pkwiu;
  m_cenaOtwarta = other.m_cenaOtwarta;
  m_vat = other.m_vat;
  m_grupa = other.m_grupa;
  m_jm = other.m_jm;
  m_wagowy = other.m_wagowy;
  m_okresWaznosci = other.m_okresWaznosci;
  m_dataWaznosci = other.m_dataWaznosci;
  // Goes through the virtual setter; from the copy constructor this resolves to CTowarUni's own
  // version.
  UstawIdentyfikacje(other.Identyfikacja());
  m_pola = other.m_pola;
  copyPrices(other);
  copyOwnFields(other);
  // Self-assignment is skipped here, as in copyPrices and copyOwnFields.
  if (this != &other) m_kodyKreskowe = other.m_kodyKreskowe;
  return *this;
}

// The array is sized by the count: an array of another size (a record reused for a record of another
// configuration) is replaced, so that no entry is ever written past its end.
void CTowarUni::copyPrices(const CTowarUni& other) {
  if (this == &other) return;
  m_liczbaCen = other.m_liczbaCen;
  // A count of zero or less leaves any existing array untouched.
  if (m_liczbaCen <= 0) return;
  // Example: 3 entries allocated and a count of 5 copied. The array is freed, and UtworzCeny
  // recreates it with 5 entries because the nonzero count bypasses the mapping. Equal sizes reuse
  // the array.
  if (m_ceny && m_rozmiarCen != m_liczbaCen) ZwolnijCeny();
  if (!UtworzCeny()) return;
  // other.Cena answers zero for indexes past other's own array.
  for (int32_t i = 0; i < m_liczbaCen; ++i) m_ceny[i] = other.Cena(i);
}

void CTowarUni::copyOwnFields(const CTowarUni& other) {
  if (this == &other) return;
  m_liczbaPolWlasnych = other.m_liczbaPolWlasnych;
  if (m_liczbaPolWlasnych <= 0) return;
  if (m_polaWlasne && m_rozmiarPolWlasnych != m_liczbaPolWlasnych) ZwolnijPolaWlasne();
  if (!UtworzPolaWlasne()) return;
  for (int32_t i = 0; i < m_liczbaPolWlasnych; ++i) m_polaWlasne[i] = other.PoleWlasne(i);
}

CUfCurrency CTowarUni::Cena(int32_t index) const {
  if (!m_ceny || !inside(index, m_rozmiarCen)) return CUfCurrency();
  return m_ceny[index];
}

CUfCurrency* CTowarUni::CenaDoZapisu(int32_t index) {
  // Creating on write means nullptr only when no count can be found (no configuration or an empty
  // mapping) or the index is outside the array.
  if (!UtworzCeny() || !inside(index, m_rozmiarCen)) return nullptr;
  return &m_ceny[index];
}

int32_t CTowarUni::IdCenyWUrzadzeniu(int32_t index) const {
  if (!m_ceny || m_config == nullptr) return -1;
  return mappedDeviceId(m_config->MapaCena(), index);
}

std::string CTowarUni::PoleWlasne(int32_t index) const {
  if (!m_polaWlasne || !inside(index, m_rozmiarPolWlasnych)) return {};
  return m_polaWlasne[index];
}

std::string* CTowarUni::PoleWlasneDoZapisu(int32_t index) {
  if (!UtworzPolaWlasne() || !inside(index, m_rozmiarPolWlasnych)) return nullptr;
  return &m_polaWlasne[index];
}

int32_t CTowarUni::IdPolaWlasnegoWUrzadzeniu(int32_t index) const {
  if (!m_polaWlasne || m_config == nullptr) return -1;
  return mappedDeviceId(m_config->MapaInne(), index);
}

bool CTowarUni::UtworzCeny() {
  if (m_ceny) return true;
  // Example: a price mapping of 4 positions gives 4 entries. Because ZwolnijCeny keeps the count,
  // a later creation reuses it.
  if (m_liczbaCen == 0 && m_config != nullptr) m_liczbaCen = m_config->MapaCena().Count();
  if (m_liczbaCen > 0) {
    m_ceny = std::make_unique<CUfCurrency[]>(static_cast<size_t>(m_liczbaCen));
    m_rozmiarCen = m_liczbaCen;
  }
  return m_ceny != nullptr;
}

void CTowarUni::ZwolnijCeny() {
  m_ceny.reset();
  m_rozmiarCen = 0;
}

bool CTowarUni::UtworzPolaWlasne() {
  if (m_polaWlasne) return true;
  if (m_liczbaPolWlasnych == 0 && m_config != nullptr) m_liczbaPolWlasnych = m_config->MapaInne().Count();
  if (m_liczbaPolWlasnych > 0) {
    m_polaWlasne = std::make_unique<std::string[]>(static_cast<size_t>(m_liczbaPolWlasnych));
    m_rozmiarPolWlasnych = m_liczbaPolWlasnych;
  }
  return m_polaWlasne != nullptr;
}

void CTowarUni::ZwolnijPolaWlasne() {
  m_polaWlasne.reset();
  m_rozmiarPolWlasnych = 0;
}

void CTowarUni::DodajKodKreskowy(const std::string& code) {
  if (code.empty()) return;
  m_kodyKreskowe.push_back(code);
  // The flag makes ZapiszTowar write the queued codes.
  m_pola |= poleDodatkoweKody;
}

std::string CTowarUni::PobierzKodKreskowy() {
  if (m_kodyKreskowe.empty()) return {};
  std::string code = std::move(m_kodyKreskowe.front());
  // First in, first out. Reading consumes the codes, so a record written twice has none the second
  // time.
  m_kodyKreskowe.pop_front();
  return code;
}

std::string CTowarUni::TekstIdentyfikujacy() const {
  // Only exact values match; a combined value such as 3 falls to the empty default.
  switch (Identyfikacja()) {
    case identKodPLU: return m_kodPLU;
    case identKodKreskowy: return m_kodKreskowy;
    case identNazwa: return m_nazwa;
    default: return {};
  }
}
