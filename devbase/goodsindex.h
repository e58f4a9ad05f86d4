// Lookups of the goods list by one key (a name's hash, a PLU code, a bar code): the records' ordinals in one array
// sorted by key and then by place in the list, so that a lookup answers what a walk over the list would, at the
// cost of a binary search, and walks the keys from the greatest down as the sorted iteration of the list does.
// Records filed after the array was sorted wait in a short unsorted tail that is merged in before the next
// question. A record filed again under another key (it was changed through a writable access) remembers the key it
// is filed under; any other record is filed under the key of the record as it was added.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

template <class Key>
class GoodsIndex {
  using Entry = std::pair<Key, uint32_t>;  // the key, the record's ordinal

public:
  void reserve(size_t records) { m_tail.reserve(records); }
  // Files a record under its key.
  void file(uint32_t ordinal, Key key) { m_tail.emplace_back(std::move(key), ordinal); }
  // Files a record again under its current key; `filedKey` gives the key it was filed under when it was added.
  template <class FiledKey>
  void refile(uint32_t ordinal, const Key& key, FiledKey&& filedKey) {
    const auto remembered = m_moved.find(ordinal);
    const Key old = remembered != m_moved.end() ? remembered->second : filedKey();
    if (old == key) return;
    merge();
    const auto range = std::equal_range(m_sorted.begin(), m_sorted.end(), Entry{old, ordinal});
    m_sorted.erase(range.first, range.second);
    m_tail.emplace_back(key, ordinal);
    m_moved[ordinal] = key;
  }
  // Remembers the key a record changed through a writable access was filed under.
  void filedAs(uint32_t ordinal, const Key& key) { m_moved[ordinal] = key; }

  // The first record in list order under the key for which `accept(ordinal)` holds; kNone when none.
  template <class Accept>
  uint32_t first(const Key& key, Accept&& accept) const {
    merge();
    auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), key,
                               [](const Entry& e, const Key& k) { return e.first < k; });
    for (; at != m_sorted.end() && at->first == key; ++at) {
      if (accept(at->second)) return at->second;
    }
    return kNone;
  }

  // Under the greatest key below `bound` (any key when `bound` is null) that has a record for which `accept`
  // holds, the first such record in list order; kNone when there is none.
  template <class Accept>
  uint32_t greatestBelow(const Key* bound, Accept&& accept) const {
    merge();
    auto end = bound != nullptr ? std::lower_bound(m_sorted.begin(), m_sorted.end(), *bound,
                                                   [](const Entry& e, const Key& k) { return e.first < k; })
                                : m_sorted.end();
    while (end != m_sorted.begin()) {
      auto begin = std::lower_bound(m_sorted.begin(), end, std::prev(end)->first,
                                    [](const Entry& e, const Key& k) { return e.first < k; });
      for (auto at = begin; at != end; ++at) {
        if (accept(at->second)) return at->second;
      }
      end = begin;
    }
    return kNone;
  }

  static constexpr uint32_t kNone = UINT32_MAX;

private:
  void merge() const {
    if (m_tail.empty()) return;
    std::sort(m_tail.begin(), m_tail.end());
    if (m_sorted.empty()) {
      m_sorted.swap(m_tail);
      m_sorted.shrink_to_fit();
      return;
    }
    const size_t middle = m_sorted.size();
    m_sorted.insert(m_sorted.end(), std::make_move_iterator(m_tail.begin()), std::make_move_iterator(m_tail.end()));
    std::inplace_merge(m_sorted.begin(), m_sorted.begin() + static_cast<std::ptrdiff_t>(middle), m_sorted.end());
    m_tail.clear();
    m_tail.shrink_to_fit();
  }

  mutable std::vector<Entry> m_sorted;
  mutable std::vector<Entry> m_tail;
  std::unordered_map<uint32_t, Key> m_moved;
};
