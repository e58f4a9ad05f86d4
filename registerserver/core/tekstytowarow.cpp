/*
 * Keeps each record's text once in one growing block, where every text is preceded by its length
 * written in 7-bit groups, plus a vector of (id, offset) pairs. Dodaj appends to both and clears
 * the order flag as soon as an id does not rise. Znajdz sorts the pairs only when that flag is
 * clear, then binary-searches for the id and reads the length back to slice the text out of the
 * block. Wyczysc swaps both containers with empty ones, so their memory is released and not just
 * emptied.
 */
#include "registerserver/core/tekstytowarow.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace dob::unicore {

namespace {

// A length in 7-bit groups, lowest first; the top bit of a byte says another byte follows.
void dopiszDlugosc(std::string& block, size_t length) {
  // Example: a length of 300 (0x12C) is written as 0xAC, which is the low 7 bits 0x2C with the top
  // bit set, and then 0x02.
  while (length >= 0x80) {
    block.push_back(static_cast<char>(0x80 | (length & 0x7F)));
    length >>= 7;
  }
  block.push_back(static_cast<char>(length));
}

// Reads the length back from the groups that dopiszDlugosc wrote at `at`, then returns the text
// that follows it. The view points into the block and lasts until the block is appended to or
// cleared.
std::string_view tekstZ(const std::string& block, size_t at) {
  size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(block[at++]);
    length |= static_cast<size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return std::string_view(block).substr(at, length);
}

bool przed(int32_t id, int32_t other) { return id < other; }

}  // namespace

void TekstyTowarow::Dodaj(int32_t id, std::string_view text) {
  // The 10 extra bytes cover the longest prefix that a 64-bit length can take (10 groups of 7
  // bits), so every offset fits in uint32_t.
  if (m_teksty.size() + text.size() + 10 > std::numeric_limits<uint32_t>::max())
    throw std::length_error("goods texts beyond 4 GiB");
  // An equal id also clears the flag, because equal ids need the sort's tie order by place.
  if (!m_wpisy.empty() && !przed(m_wpisy.back().id, id)) m_uporzadkowane = false;
  m_wpisy.push_back({id, static_cast<uint32_t>(m_teksty.size())});
  dopiszDlugosc(m_teksty, text.size());
  m_teksty.append(text);
}

std::string_view TekstyTowarow::Znajdz(int32_t id) {
  if (!m_uporzadkowane) {
    // Places grow with each record: among equal ids the first written comes first.
    std::sort(m_wpisy.begin(), m_wpisy.end(),
              [](const Wpis& a, const Wpis& b) { return a.id != b.id ? a.id < b.id : a.miejsce < b.miejsce; });
    m_uporzadkowane = true;
  }
  // lower_bound stops at the first of several equal ids, which after the sort is the one added
  // first.
  const auto found = std::lower_bound(m_wpisy.begin(), m_wpisy.end(), id,
                                      [](const Wpis& entry, int32_t wanted) { return entry.id < wanted; });
  if (found == m_wpisy.end() || found->id != id) return {};
  return tekstZ(m_teksty, found->miejsce);
}

void TekstyTowarow::Wyczysc() {
  std::vector<Wpis>().swap(m_wpisy);
  std::string().swap(m_teksty);
  m_uporzadkowane = true;
}

}  // namespace dob::unicore
