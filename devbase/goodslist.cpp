// The goods and item lists of the data file and their iterator.
#include "devbase/sterunixml.h"

#include <csignal>

namespace {

const CTowar& emptyTowar() {
  static const CTowar empty;
  return empty;
}

const CTowarDF& emptyTowarDF() {
  static const CTowarDF empty;
  return empty;
}

template <class Record>
void deleteChain(RecordPool<Record>& pool, Record*& first, Record*& last) {
  pool.clear([&](auto destroy) {
    while (first != nullptr) {
      Record* next = first->Next();
      destroy(first);
      first = next;
    }
  });
  last = nullptr;
}

// The index, filed from the list in its order when it is not there yet.
template <class Index, class KeyOf>
const Index& builtIndex(std::optional<Index>& index, const CTowar* first, KeyOf keyOf) {
  if (!index) {
    index.emplace();
    size_t ordinal = 0;
    for (const CTowar* r = first; r != nullptr; r = r->Next()) index->file(r, ordinal++, keyOf(*r));
  }
  return *index;
}

}  // namespace

CSterUniXml::CSterUniXml() = default;

CSterUniXml::CSterUniXml(const CSterUniXml& other) { copySettings(other); }

CSterUniXml& CSterUniXml::operator=(const CSterUniXml& other) {
  if (this != &other) copySettings(other);
  return *this;
}

CSterUniXml::~CSterUniXml() { TwIterDelete(); }

// Copies everything but the lists: each record belongs to exactly one reader.
void CSterUniXml::copySettings(const CSterUniXml& o) {
  m_operacja = o.m_operacja;
  m_idModelu = o.m_idModelu;
  m_idTowaru = o.m_idTowaru;
  m_idOpakowania = o.m_idOpakowania;
  m_exePath = o.m_exePath;
  m_dataOd = o.m_dataOd;
  m_dataDo = o.m_dataDo;
  m_drukarka = o.m_drukarka;
  m_dokument = o.m_dokument;
  m_sortType = o.m_sortType;
  m_currentType = o.m_currentType;
  m_typeSequence = o.m_typeSequence;
  m_ileOpk = o.m_ileOpk;
  m_ileTow = o.m_ileTow;
  m_uniChars = o.m_uniChars;
  m_uniType = o.m_uniType;
}

void CSterUniXml::DodajTowar(const CTowar& towar) {
  CTowar* copy = m_goodsPool.add(towar);
  if (m_last != nullptr) {
    m_last->SetNext(copy);
  } else {
    m_first = copy;
  }
  m_last = copy;
  ++(towar.Ty() == 'O' ? m_ileOpk : m_ileTow);
  const size_t ordinal = m_count++;
  if (m_ordinals) m_ordinals->emplace(copy, ordinal);
  if (m_byName) m_byName->file(copy, ordinal, UniNameRule(copy->Na()));
  if (m_byKP) m_byKP->file(copy, ordinal, copy->KP());
  if (m_byKK) m_byKK->file(copy, ordinal, copy->KK());
}

const std::unordered_map<const CTowar*, size_t>& CSterUniXml::ordinals() const {
  if (!m_ordinals) {
    m_ordinals.emplace();
    m_ordinals->reserve(m_count);
    size_t ordinal = 0;
    for (const CTowar* r = m_first; r != nullptr; r = r->Next()) m_ordinals->emplace(r, ordinal++);
  }
  return *m_ordinals;
}

void CSterUniXml::refreshIndexes() const {
  for (const CTowar* record : m_written) {
    const size_t ordinal = ordinals().at(record);
    if (m_byName) m_byName->refile(record, ordinal, UniNameRule(record->Na()));
    if (m_byKP) m_byKP->refile(record, ordinal, record->KP());
    if (m_byKK) m_byKK->refile(record, ordinal, record->KK());
  }
  m_written.clear();
}

void CSterUniXml::dropIndexes() {
  m_ordinals.reset();
  m_byName.reset();
  m_byKP.reset();
  m_byKK.reset();
  m_written.clear();
}

void CSterUniXml::DodajTowarDF(const CTowarDF& pozycja) {
  CTowarDF* copy = m_itemPool.add(pozycja);
  if (m_lastDF != nullptr) {
    m_lastDF->SetNext(copy);
  } else {
    m_firstDF = copy;
  }
  m_lastDF = copy;
  ++(pozycja.Ty == 'O' ? m_ileOpk : m_ileTow);
}

void CSterUniXml::SetSortTypeTwType(char sequence) {
  switch (sequence) {
    case '1': m_typeSequence = "TO"; break;
    case '2': m_typeSequence = "OT"; break;
    case 'O': m_typeSequence = "O"; break;
    case 'T': m_typeSequence = "T"; break;
    default: m_typeSequence = " "; break;
  }
  m_currentType = m_typeSequence[0];
}

int CSterUniXml::TwCompare(const CTowar* a, const CTowar* b) const {
  switch (m_sortType) {
    case SortKP: {
      const int64_t d = int64_t{b->KP()} - int64_t{a->KP()};
      return d < 0 ? -1 : (d > 0 ? 1 : 0);
    }
    case SortKK: return b->KK().compare(a->KK());
    default: return 1;
  }
}

// Sorted, the keys descend and each key is visited once, with its first record in list order that passes the
// filter.
const CTowar* CSterUniXml::firstToVisit() const {
  if (m_sortType != SortNone) return sortedBelow(nullptr);
  for (const CTowar* r = m_first; r != nullptr; r = r->Next()) {
    if (passesFilter(*r)) return r;
  }
  return nullptr;
}

const CTowar* CSterUniXml::nextToVisit(const CTowar& after) const {
  if (m_sortType != SortNone) return sortedBelow(&after);
  for (const CTowar* r = after.Next(); r != nullptr; r = r->Next()) {
    if (passesFilter(*r)) return r;
  }
  return nullptr;
}

const CTowar* CSterUniXml::sortedBelow(const CTowar* after) const {
  refreshIndexes();
  const auto accept = [this](const CTowar& r) { return passesFilter(r); };
  if (m_sortType == SortKP) {
    const uint32_t bound = after != nullptr ? after->KP() : 0;
    return builtIndex(m_byKP, m_first, [](const CTowar& r) { return r.KP(); })
        .greatestBelow(after != nullptr ? &bound : nullptr, accept);
  }
  const std::string bound = after != nullptr ? after->KK() : std::string();
  return builtIndex(m_byKK, m_first, [](const CTowar& r) { return r.KK(); })
      .greatestBelow(after != nullptr ? &bound : nullptr, accept);
}

void CSterUniXml::TwIterReset() {
  m_current = firstToVisit();
  if (m_current == nullptr) TwIterReset_NextTwTyp();
  m_currentDF = m_firstDF;
}

void CSterUniXml::TwIterReset(SortType type, char sequence) {
  SetSortType(type);
  SetSortTypeTwType(sequence);
  TwIterReset();
}

void CSterUniXml::TwIterReset_NextTwTyp() {
  if (m_typeSequence.size() != 2 || m_currentType != m_typeSequence[0]) return;
  m_currentType = m_typeSequence[1];
  m_current = firstToVisit();
}

namespace {
volatile std::sig_atomic_t goodsStopRequested = 0;
}  // namespace

void requestGoodsStop() { goodsStopRequested = 1; }

bool CSterUniXml::TwIterEmpty() const {
  return m_drukarka ? m_currentDF == nullptr : m_current == nullptr || goodsStopRequested != 0;
}

const CTowar& CSterUniXml::TwIterGetNext() {
  if (m_current == nullptr) return m_last != nullptr ? *m_last : emptyTowar();
  const CTowar& record = *m_current;
  m_current = nextToVisit(record);
  if (m_current == nullptr) TwIterReset_NextTwTyp();
  return record;
}

const CTowarDF& CSterUniXml::TwIterGetNextDF() {
  if (m_currentDF == nullptr) return m_lastDF != nullptr ? *m_lastDF : emptyTowarDF();
  const CTowarDF& item = *m_currentDF;
  m_currentDF = item.Next();
  return item;
}

CTowar* CSterUniXml::TwIterGetReadWrite(const CTowar& towar) {
  if (ordinals().count(&towar) == 0) return nullptr;
  // The caller may change the record's keys: it is filed again before the next lookup.
  if (m_byName || m_byKP || m_byKK) m_written.push_back(&towar);
  return const_cast<CTowar*>(&towar);
}

const CTowar* CSterUniXml::SearchTowar(const CTowar& towar) const {
  if (m_sortType == SortNone) return nullptr;
  refreshIndexes();
  const auto accept = [this](const CTowar& r) { return passesFilter(r); };
  if (m_sortType == SortKP)
    return builtIndex(m_byKP, m_first, [](const CTowar& r) { return r.KP(); }).first(towar.KP(), accept);
  if (m_sortType == SortKK)
    return builtIndex(m_byKK, m_first, [](const CTowar& r) { return r.KK(); }).first(towar.KK(), accept);
  return nullptr;
}

void CSterUniXml::TwIterDelete() {
  dropIndexes();
  deleteChain(m_goodsPool, m_first, m_last);
  deleteChain(m_itemPool, m_firstDF, m_lastDF);
  m_current = nullptr;
  m_currentDF = nullptr;
  m_count = 0;
}

void CSterUniXml::SetUnikNazwRule(UniType type, const std::string& characters) {
  m_uniType = type;
  m_uniChars = characters;
  m_byName.reset();  // filed under names after the old rule
}

std::string CSterUniXml::UniNameRule(const std::string& name) const {
  if (m_uniType != UniRemoveChars) return name;
  std::string result;
  result.reserve(name.size());
  for (char c : name) {
    if (m_uniChars.find(c) == std::string::npos) result.push_back(c);
  }
  return result;
}

int CSterUniXml::SprawdzUnikNazw(const std::string& name, uint32_t id) const {
  if (name.empty() || m_uniChars.empty()) return 0;
  refreshIndexes();
  const auto& byName = builtIndex(m_byName, m_first, [this](const CTowar& r) { return UniNameRule(r.Na()); });
  const auto other = [this, id](const CTowar& r) { return passesFilter(r) && r.Id() != id; };
  return byName.first(UniNameRule(name), other) != nullptr ? 1 : 0;
}
