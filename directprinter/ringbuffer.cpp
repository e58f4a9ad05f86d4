/*
 * A byte ring whose writes, when it is full, overwrite the oldest byte.
 */
#include "directprinter/ringbuffer.h"

void CRingBuffer::put(uint8_t byte) {
  // When full, the oldest byte is dropped before the new one is stored.
  if (size() == kCapacity) m_read = (m_read + 1) % kSlots;
  m_store[m_write] = byte;
  m_write = (m_write + 1) % kSlots;
}

uint8_t CRingBuffer::take() {
  const uint8_t byte = m_store[m_read];
  m_read = (m_read + 1) % kSlots;
  return byte;
}

void CRingBuffer::moveTo(CRingBuffer& other) {
  while (!empty()) other.put(take());
}
