/*
 * Stores goods records as encoded bytes appended to m_file, keeping only each record's offset and
 * type in memory. CTowarBytes writes a record as 32 presence bits, fixed fields, texts with a
 * length prefix, an own-field mask and optional extras, and decode reads the same order back.
 * Records are decoded on demand into a few at-hand slots, and the least recently used slot is
 * reused. A record handed out for writing is moved by keep into m_kept, so its address stays and
 * later reads of its ordinal see its changes instead of the bytes on file.
 */
#include "devbase/goodsstore.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace {

// Values are appended as their raw bytes in the host's byte order.
class Writer {
public:
  explicit Writer(std::string& out) : m_out(out) {}
  template <class T>
  void raw(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    m_out.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  // The length goes out in 7-bit groups, low first, with the high bit set while more follow: 300
  // gives 0xac 0x02, and 0 gives one 0x00 byte.
  void text(const std::string& value) {
    size_t n = value.size();
    do {
      m_out.push_back(static_cast<char>((n & 0x7f) | (n > 0x7f ? 0x80 : 0)));
      n >>= 7;
    } while (n != 0);
    m_out.append(value);
  }

private:
  std::string& m_out;
};

// Throws std::runtime_error instead of reading past the end of a record that is too short.
class Reader {
public:
  explicit Reader(std::string_view in) : m_in(in) {}
  template <class T>
  void raw(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    need(sizeof value);
    std::memcpy(&value, m_in.data() + m_at, sizeof value);
    m_at += sizeof value;
  }
  void text(std::string& value) {
    size_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
      need(1);
      const auto byte = static_cast<unsigned char>(m_in[m_at++]);
      n |= static_cast<size_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) break;
    }
    need(n);
    value.assign(m_in.data() + m_at, n);
    m_at += n;
  }

private:
  void need(size_t bytes) const {
    // m_at never passes the size, so the subtraction cannot wrap.
    if (m_in.size() - m_at < bytes) throw std::runtime_error("goods record cut short");
  }
  std::string_view m_in;
  size_t m_at = 0;
};

constexpr uint8_t kHasExtras = 1;

}  // namespace

// Shared by Writer and Reader, so both sides keep the same field order. For encoding, Record is
// const CTowar.
template <class Io, class Record>
void CTowarBytes::fixedFields(Io& io, Record& t) {
  io.raw(t.m_Id);
  io.raw(t.m_KP);
  io.raw(t.m_Ty);
  io.raw(t.m_CO);
  io.raw(t.m_Wa);
  io.raw(t.m_Va);
  io.raw(t.m_Gr);
  io.raw(t.m_JM);
  io.raw(t.m_OW);
  io.raw(t.m_DW);
  io.raw(t.m_Ce[0]);
  io.raw(t.m_Ce[1]);
  io.text(t.m_Na);
  io.text(t.m_KK);
}

template <class Io, class Extras>
void CTowarBytes::extraFields(Io& io, Extras& x) {
  // The order of these eight texts is part of the byte format.
  for (auto* text : {&x.Sy, &x.KO, &x.Op, &x.Uw, &x.SW, &x.PK, &x.IdUF, &x.DK}) io.text(*text);
  io.raw(x.Ilosc);
  io.raw(x.Wartosc);
}

void CTowarBytes::encode(const CTowar& t, std::string& out) {
  out.clear();
  Writer w(out);
  w.raw(static_cast<uint32_t>(t.m_present.to_ulong()));
  fixedFields(w, t);
  uint8_t ownFields = 0;
  // Bit i marks own field i as present, and only present fields write their text.
  for (int i = 0; i < CTowar::kWlasne; ++i) ownFields |= t.m_Wl[i] ? static_cast<uint8_t>(1u << i) : 0;
  w.raw(ownFields);
  for (int i = 0; i < CTowar::kWlasne; ++i) {
    if (t.m_Wl[i]) w.text(*t.m_Wl[i]);
  }
  w.raw(static_cast<uint8_t>(t.m_extras ? kHasExtras : 0));
  if (!t.m_extras) return;
  extraFields(w, *t.m_extras);
}

void CTowarBytes::decode(std::string_view bytes, CTowar& t) {
  static_assert(CTowar::pCount <= 32, "the presence flags are kept in 32 bits");
  Reader r(bytes);
  uint32_t present = 0;
  r.raw(present);
  t.m_present = std::bitset<CTowar::pCount>(present);
  fixedFields(r, t);
  uint8_t ownFields = 0;
  r.raw(ownFields);
  for (int i = 0; i < CTowar::kWlasne; ++i) {
    // Absent fields are reset, so a record reused from an earlier decode keeps none of its old
    // texts.
    if ((ownFields & (1u << i)) == 0) {
      t.m_Wl[i].reset();
      continue;
    }
    if (!t.m_Wl[i]) t.m_Wl[i] = std::make_unique<std::string>();
    r.text(*t.m_Wl[i]);
  }
  uint8_t flags = 0;
  r.raw(flags);
  // Extras are dropped the same way when the flag is clear.
  if ((flags & kHasExtras) == 0) {
    t.m_extras.reset();
    return;
  }
  extraFields(r, t.extras());
}

GoodsStore::GoodsStore() {
  // Every slot holds a record from the start; the ordinal kNone marks a slot as empty.
  for (auto& record : m_atHand) record = std::make_unique<CTowar>();
  m_atHandOrdinal.fill(kNone);
}

uint32_t GoodsStore::append(const CTowar& record) {
  // kNone is kept free as the "no record" ordinal, so the list stops one short of it.
  if (m_offsets.size() >= kNone) throw std::length_error("goods list");
  CTowarBytes::encode(record, m_bytes);
  // m_bytes is a scratch buffer reused by every append.
  m_offsets.push_back(m_file.append(m_bytes));
  m_types.push_back(record.Ty());
  return static_cast<uint32_t>(m_offsets.size() - 1);
}

void GoodsStore::shrink() {
  m_offsets.shrink_to_fit();
  m_types.shrink_to_fit();
  std::string().swap(m_bytes);
}

// Swapping with empty containers frees their memory. The slots keep their objects but lose their
// Next links into the old list.
void GoodsStore::clear() {
  m_kept.clear();
  m_keptOrdinal.clear();
  m_atHandOrdinal.fill(kNone);
  m_atHandUse.fill(0);
  for (auto& record : m_atHand) record->SetNext(nullptr);
  std::vector<uint64_t>().swap(m_offsets);
  std::vector<char>().swap(m_types);
  std::string().swap(m_bytes);
  m_file.clear();
}

// A kept record may have been changed, so its type wins over the one noted at append.
char GoodsStore::type(uint32_t ordinal) const {
  if (!m_kept.empty()) {
    const auto kept = m_kept.find(ordinal);
    if (kept != m_kept.end()) return kept->second->Ty();
  }
  return m_types[ordinal];
}

void GoodsStore::decode(uint32_t ordinal, CTowar& into) { CTowarBytes::decode(m_file.read(m_offsets[ordinal]), into); }

// A hit raises the slot's use count. A miss decodes into the slot with the lowest count, and
// unused slots have 0, so they fill first.
CTowar& GoodsStore::atHand(uint32_t ordinal) {
  if (!m_kept.empty()) {
    const auto kept = m_kept.find(ordinal);
    if (kept != m_kept.end()) return *kept->second;
  }
  size_t oldest = 0;
  for (size_t i = 0; i < kAtHand; ++i) {
    if (m_atHandOrdinal[i] == ordinal) {
      m_atHandUse[i] = ++m_uses;
      return *m_atHand[i];
    }
    if (m_atHandUse[i] < m_atHandUse[oldest]) oldest = i;
  }
  decode(ordinal, *m_atHand[oldest]);
  m_atHandOrdinal[oldest] = ordinal;
  m_atHandUse[oldest] = ++m_uses;
  return *m_atHand[oldest];
}

CTowar& GoodsStore::handOut(uint32_t ordinal) {
  CTowar& record = atHand(ordinal);
  // The record just used holds the highest count, so with more than one slot, loading its
  // successor takes another slot.
  record.SetNext(ordinal + 1 < size() ? &atHand(ordinal + 1) : nullptr);
  return record;
}

// Only pointers into the slots or the kept records resolve; anything else, such as the record
// returned by peek, gives kNone.
uint32_t GoodsStore::ordinalOf(const CTowar* record) const {
  for (size_t i = 0; i < kAtHand; ++i) {
    if (m_atHand[i].get() == record) return m_atHandOrdinal[i];
  }
  const auto kept = m_keptOrdinal.find(record);
  return kept != m_keptOrdinal.end() ? kept->second : kNone;
}

// The slot's object moves into m_kept and the slot gets a new one, so the caller's pointer stays
// valid. A pointer not held in a slot with an ordinal gives false.
bool GoodsStore::keep(const CTowar* record) {
  if (m_keptOrdinal.count(record) != 0) return true;
  for (size_t i = 0; i < kAtHand; ++i) {
    if (m_atHand[i].get() != record || m_atHandOrdinal[i] == kNone) continue;
    m_keptOrdinal.emplace(record, m_atHandOrdinal[i]);
    m_kept.emplace(m_atHandOrdinal[i], std::move(m_atHand[i]));
    m_atHand[i] = std::make_unique<CTowar>();
    m_atHandOrdinal[i] = kNone;
    m_atHandUse[i] = 0;
    return true;
  }
  return false;
}

// Decodes into m_look without touching the slots, so nothing handed out is evicted. The next peek
// or appended call overwrites m_look.
const CTowar& GoodsStore::peek(uint32_t ordinal) {
  if (!m_kept.empty()) {
    const auto kept = m_kept.find(ordinal);
    if (kept != m_kept.end()) return *kept->second;
  }
  for (size_t i = 0; i < kAtHand; ++i) {
    if (m_atHandOrdinal[i] == ordinal) return *m_atHand[i];
  }
  decode(ordinal, m_look);
  return m_look;
}

// Ignores any kept copy and gives the record as it was appended; refile uses this to find the key
// it was first filed under.
const CTowar& GoodsStore::appended(uint32_t ordinal) {
  decode(ordinal, m_look);
  return m_look;
}
