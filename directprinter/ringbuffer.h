// A ring of bytes that drops its oldest byte when a new one comes while it is full.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "directprinter/prtclresult.h"

class CRingBuffer : public CPrtclResult {
 public:
  static constexpr std::size_t kCapacity = 1024;

  bool empty() const { return m_read == m_write; }
  std::size_t size() const { return (m_write + kSlots - m_read) % kSlots; }
  // Appends a byte; when the ring is full its oldest byte is dropped first.
  void put(uint8_t byte);
  // The oldest byte; only for a ring that is not empty.
  uint8_t take();
  // Every byte of this ring, oldest first, appended to `other`; this ring is then empty.
  void moveTo(CRingBuffer& other);
  void clear() { m_read = m_write = 0; }

 private:
  static constexpr std::size_t kSlots = kCapacity + 1;

  std::array<uint8_t, kSlots> m_store{};
  std::size_t m_write = 0;
  std::size_t m_read = 0;
};
