// Storage for the records of a list: records are placed in blocks of many at a time, so that a
// long goods list costs one allocation per block rather than one per record.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

template <class Record>
class RecordPool {
public:
  static constexpr size_t kPerBlock = 256;

  RecordPool() = default;
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;
  ~RecordPool() = default;  // the owner destroys the records (clear) before

  // A copy of the record placed in the pool.
  Record* add(const Record& record) {
    if (m_blocks.empty() || m_used == kPerBlock) {
      m_blocks.push_back(std::make_unique_for_overwrite<Slot[]>(kPerBlock));
      m_used = 0;
    }
    return ::new (static_cast<void*>(&m_blocks.back()[m_used++])) Record(record);
  }

  // Destroys every record and releases the blocks.
  template <class Each>
  void clear(Each&& forEachRecord) {
    forEachRecord([](Record* r) { r->~Record(); });
    m_blocks.clear();
    m_used = 0;
  }

private:
  struct Slot {
    alignas(Record) std::byte bytes[sizeof(Record)];
  };
  std::vector<std::unique_ptr<Slot[]>> m_blocks;
  size_t m_used = 0;
};
