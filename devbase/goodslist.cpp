// The goods and item lists of the data file and their iterator.
#include "devbase/sterunixml.h"

#include <csignal>
#include <functional>
#include <optional>
#include <string>

namespace {

// Returned by TwIterGetNext when the goods list is empty, so callers always get a record to read.
const CTowar& emptyTowar() {
  static const CTowar empty;
  return empty;
}

const CTowarDF& emptyTowarDF() {
  static const CTowarDF empty;
  return empty;
}

// The chain is walked inside pool.clear through its destroy callback; first ends null, and last is
// reset after.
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
const Index& builtIndex(std::optional<Index>& index, GoodsStore& goods, KeyOf keyOf) {
  if (!index) {
    index.emplace();
    index->reserve(goods.size());
    for (uint32_t ordinal = 0; ordinal < goods.size(); ++ordinal) {
      auto key = keyOf(goods.peek(ordinal));
      // A record kept for writing is filed under the key it has now, and filedAs remembers that
      // key, so a later refile removes it from the right place instead of the key from its
      // appended encoding.
      if (goods.kept(ordinal)) index->filedAs(ordinal, key);
      index->file(ordinal, std::move(key));
    }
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

// TwIterDelete frees the goods and item lists and drops the indexes.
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

// Only indexes already built get the new record. An index not built yet files the whole list, this
// record included, on its first lookup.
void CSterUniXml::DodajTowar(const CTowar& towar) {
  const uint32_t ordinal = m_goods.append(towar);
  ++(towar.Ty() == 'O' ? m_ileOpk : m_ileTow);
  if (m_byName) m_byName->file(ordinal, nameKey(towar.Na()));
  if (m_byKP) m_byKP->file(ordinal, towar.KP());
  if (m_byKK) m_byKK->file(ordinal, towar.KK());
}

// Must run before any index lookup. Each record handed out writable since the last call is filed
// again under its current keys; the lambdas give the appended key when no moved key is remembered.
void CSterUniXml::refreshIndexes() const {
  for (const uint32_t ordinal : m_written) {
    const CTowar& record = m_goods.peek(ordinal);
    const uint32_t name = nameKey(record.Na());
    const uint32_t kp = record.KP();
    const std::string kk = record.KK();
    if (m_byName) m_byName->refile(ordinal, name, [&] { return nameKey(m_goods.appended(ordinal).Na()); });
    if (m_byKP) m_byKP->refile(ordinal, kp, [&] { return m_goods.appended(ordinal).KP(); });
    if (m_byKK) m_byKK->refile(ordinal, kk, [&] { return m_goods.appended(ordinal).KK(); });
  }
  m_written.clear();
}

void CSterUniXml::dropIndexes() {
  m_byName.reset();
  m_byKP.reset();
  m_byKK.reset();
  m_written.clear();
}

// The name after UniNameRule, hashed and cut to 32 bits, so different names can share a key;
// SprawdzUnikNazw compares the names again.
uint32_t CSterUniXml::nameKey(const std::string& name) const {
  return static_cast<uint32_t>(std::hash<std::string>{}(UniNameRule(name)));
}

const GoodsIndex<uint32_t>& CSterUniXml::byName() const {
  return builtIndex(m_byName, m_goods, [this](const CTowar& r) { return nameKey(r.Na()); });
}

const GoodsIndex<uint32_t>& CSterUniXml::byKP() const {
  return builtIndex(m_byKP, m_goods, [](const CTowar& r) { return r.KP(); });
}

const GoodsIndex<std::string>& CSterUniXml::byKK() const {
  return builtIndex(m_byKK, m_goods, [](const CTowar& r) { return r.KK(); });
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

// With '2' the sequence is "OT": the walk starts with 'O' records and TwIterReset_NextTwTyp moves
// it to 'T' when they run out. Any unknown letter gives " ".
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

// The difference is taken in 64 bits so two unsigned codes cannot wrap. With a->KP() 5 and b->KP()
// 7 the result is 1; any other sort type always gives 1.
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
uint32_t CSterUniXml::firstToVisit() const {
  if (m_sortType != SortNone) return sortedBelow(nullptr);
  return nextOfType(0);
}

uint32_t CSterUniXml::nextToVisit(const CTowar& after, uint32_t ordinal) const {
  if (m_sortType != SortNone) return sortedBelow(&after);
  return nextOfType(ordinal + 1);
}

// Unsorted walk: a linear scan from `from` to the first record passing the filter.
uint32_t CSterUniXml::nextOfType(uint32_t from) const {
  for (uint32_t ordinal = from; ordinal < m_goods.size(); ++ordinal) {
    if (passesFilter(ordinal)) return ordinal;
  }
  return GoodsStore::kNone;
}

// Any sort type other than SortKP uses the bar-code index.
uint32_t CSterUniXml::sortedBelow(const CTowar* after) const {
  refreshIndexes();
  const auto accept = [this](uint32_t ordinal) { return passesFilter(ordinal); };
  if (m_sortType == SortKP) {
    // The bound 0 is not used when `after` is null. With keys 9, 7, 7, 3 and `after` keyed 7, the
    // next record visited is the first passing one keyed 3.
    const uint32_t bound = after != nullptr ? after->KP() : 0;
    return byKP().greatestBelow(after != nullptr ? &bound : nullptr, accept);
  }
  const std::string bound = after != nullptr ? after->KK() : std::string();
  return byKK().greatestBelow(after != nullptr ? &bound : nullptr, accept);
}

// When the first type in the sequence has no record, the walk moves on to the second. The item
// chain restarts from its head either way.
void CSterUniXml::TwIterReset() {
  m_current = firstToVisit();
  if (m_current == GoodsStore::kNone) TwIterReset_NextTwTyp();
  m_currentDF = m_firstDF;
}

void CSterUniXml::TwIterReset(SortType type, char sequence) {
  SetSortType(type);
  SetSortTypeTwType(sequence);
  TwIterReset();
}

void CSterUniXml::TwIterReset_NextTwTyp() {
  // Only a two-letter sequence switches, and only from its first letter, so a reset moves on at
  // most once.
  if (m_typeSequence.size() != 2 || m_currentType != m_typeSequence[0]) return;
  m_currentType = m_typeSequence[1];
  m_current = firstToVisit();
}

namespace {
// Volatile sig_atomic_t, so requestGoodsStop may be called from a signal handler; it stops the
// goods walk, not the item chain.
volatile std::sig_atomic_t goodsStopRequested = 0;
}  // namespace

void requestGoodsStop() { goodsStopRequested = 1; }

bool CSterUniXml::TwIterEmpty() const {
  // m_drukarka chooses which list the iterator walks: the item chain or the goods.
  return m_drukarka ? m_currentDF == nullptr : m_current == GoodsStore::kNone || goodsStopRequested != 0;
}

const CTowar& CSterUniXml::TwIterGetNext() {
  // Past the end, the last record of the list is returned again, or the shared empty record when
  // the list is empty.
  if (m_current == GoodsStore::kNone) return m_goods.size() != 0 ? m_goods.handOut(m_goods.size() - 1) : emptyTowar();
  const uint32_t ordinal = m_current;
  const CTowar& record = m_goods.handOut(ordinal);
  m_current = nextToVisit(record, ordinal);
  if (m_current == GoodsStore::kNone) TwIterReset_NextTwTyp();
  return record;  // still at hand: the questions of the sorted walk only look at records
}

const CTowarDF& CSterUniXml::TwIterGetNextDF() {
  if (m_currentDF == nullptr) return m_lastDF != nullptr ? *m_lastDF : emptyTowarDF();
  const CTowarDF& item = *m_currentDF;
  m_currentDF = item.Next();
  return item;
}

CTowar* CSterUniXml::TwIterGetReadWrite(const CTowar& towar) {
  const uint32_t ordinal = m_goods.ordinalOf(&towar);
  // Only a record now at hand or already kept can be written. keep moves it out of the at-hand
  // slots, so the returned pointer stays valid while other records load.
  if (ordinal == GoodsStore::kNone || !m_goods.keep(&towar)) return nullptr;
  // The caller may change the record's keys: it is filed again before the next lookup.
  if (m_byName || m_byKP || m_byKK) m_written.push_back(ordinal);
  return const_cast<CTowar*>(&towar);
}

const CTowar* CSterUniXml::SearchTowar(const CTowar& towar) const {
  // Unsorted there is no index to search, so nothing is found.
  if (m_sortType == SortNone) return nullptr;
  refreshIndexes();
  const auto accept = [this](uint32_t ordinal) { return passesFilter(ordinal); };
  uint32_t found = GoodsStore::kNone;
  if (m_sortType == SortKP) found = byKP().first(towar.KP(), accept);
  if (m_sortType == SortKK) found = byKK().first(towar.KK(), accept);
  // The first record in list order with the same code that passes the filter.
  return found != GoodsStore::kNone ? &m_goods.handOut(found) : nullptr;
}

void CSterUniXml::TwIterDelete() {
  // The indexes go first, because they hold ordinals of the store that is about to be cleared.
  dropIndexes();
  m_goods.clear();
  deleteChain(m_itemPool, m_firstDF, m_lastDF);
  m_current = GoodsStore::kNone;
  m_currentDF = nullptr;
}

void CSterUniXml::SetUnikNazwRule(UniType type, const std::string& characters) {
  m_uniType = type;
  m_uniChars = characters;
  // The name index keys are hashes of names under the rule, so it is rebuilt on its next use.
  m_byName.reset();  // filed under names after the old rule
}

// With characters " -" and type UniRemoveChars, "A-B C" gives "ABC"; any other type keeps the name
// as it is.
std::string CSterUniXml::UniNameRule(const std::string& name) const {
  if (m_uniType != UniRemoveChars) return name;
  std::string result;
  result.reserve(name.size());
  for (char c : name) {
    if (m_uniChars.find(c) == std::string::npos) result.push_back(c);
  }
  return result;
}

// Returns 1 when a record passing the filter with a different Id has the same name under the rule.
// An empty name or an empty character set gives 0 without a search.
int CSterUniXml::SprawdzUnikNazw(const std::string& name, uint32_t id) const {
  if (name.empty() || m_uniChars.empty()) return 0;
  refreshIndexes();
  const std::string wanted = UniNameRule(name);
  const auto other = [&](uint32_t ordinal) {
    if (!passesFilter(ordinal)) return false;
    const CTowar& record = m_goods.peek(ordinal);
    return record.Id() != id && UniNameRule(record.Na()) == wanted;
  };
  return byName().first(nameKey(name), other) != GoodsStore::kNone ? 1 : 0;
}
