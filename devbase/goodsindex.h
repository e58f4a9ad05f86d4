// Lookups of the goods list by one key (a name, a PLU code, a bar code): the records filed under each key in
// list order, so that a lookup answers what a walk over the list would, at the cost of one map lookup. An ordered
// index also walks its keys from the greatest down, as the sorted iteration of the list does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "devbase/records.h"

template <class Key, bool Ordered = false>
class GoodsIndex {
  struct Entry {
    std::size_t ordinal;
    const CTowar* record;
  };
  using ByKey = std::conditional_t<Ordered, std::map<Key, std::vector<Entry>>, std::unordered_map<Key, std::vector<Entry>>>;

public:
  // Files a record under its key; `ordinal` is its position in the list (records may be filed out of order).
  void file(const CTowar* record, std::size_t ordinal, Key key) {
    std::vector<Entry>& entries = m_byKey[key];
    const auto at = std::upper_bound(entries.begin(), entries.end(), ordinal,
                                     [](std::size_t o, const Entry& e) { return o < e.ordinal; });
    entries.insert(at, Entry{ordinal, record});
    m_keyOf[record] = std::move(key);
  }

  // Files a record again under its current key (it was handed out for writing and may have changed).
  void refile(const CTowar* record, std::size_t ordinal, Key key) {
    const auto filed = m_keyOf.find(record);
    if (filed != m_keyOf.end()) {
      if (filed->second == key) return;
      const auto list = m_byKey.find(filed->second);
      if (list != m_byKey.end()) {
        std::erase_if(list->second, [record](const Entry& e) { return e.record == record; });
        if (list->second.empty()) m_byKey.erase(list);
      }
    }
    file(record, ordinal, std::move(key));
  }

  // The first record in list order under the key for which `accept` holds; nullptr when none.
  template <class Accept>
  const CTowar* first(const Key& key, Accept&& accept) const {
    const auto list = m_byKey.find(key);
    if (list == m_byKey.end()) return nullptr;
    for (const Entry& entry : list->second) {
      if (accept(*entry.record)) return entry.record;
    }
    return nullptr;
  }

  // Ordered index: under the greatest key below `bound` (any key when `bound` is null) that has a record for which
  // `accept` holds, the first such record in list order; nullptr when there is none.
  template <class Accept>
  const CTowar* greatestBelow(const Key* bound, Accept&& accept) const {
    static_assert(Ordered, "only an ordered index knows which key is below another");
    auto at = bound != nullptr ? m_byKey.lower_bound(*bound) : m_byKey.end();
    while (at != m_byKey.begin()) {
      --at;
      for (const Entry& entry : at->second) {
        if (accept(*entry.record)) return entry.record;
      }
    }
    return nullptr;
  }

private:
  ByKey m_byKey;
  std::unordered_map<const CTowar*, Key> m_keyOf;
};
