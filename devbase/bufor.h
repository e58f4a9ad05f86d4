// Frame buffers of the serial protocols.
//
// CBufor is a fixed-capacity byte buffer in which a protocol builds the frame it sends and collects the
// frame it receives. A protocol derives its frame class and folds its check into the virtual Put, so that
// every byte appended, by whatever operation, updates the check. The code is inline: every plug-in carries
// it.
//
// Bounds: the storage never grows. A Put past the capacity is dropped (the byte is lost and Overflowed()
// tells so); a Get past the stored length yields only the bytes there are. Neither ever touches memory
// outside the storage.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/text/format.h"

class CBufor {
public:
  explicit CBufor(uint32_t capacity) : m_capacity(capacity), m_data(new uint8_t[capacity + 1u]) {
    m_data[capacity] = 0;  // GetData of a full buffer stays a terminated text
    CBufor::Clear();
  }
  virtual ~CBufor() = default;
  CBufor(const CBufor&) = delete;
  CBufor& operator=(const CBufor&) = delete;

  // Zero-fills the storage; length and read position 0.
  virtual void Clear() {
    std::memset(m_data.get(), 0, m_capacity);
    m_read = 0;
    m_length = 0;
    m_overflowed = false;
  }

  // Stores the byte at the end. A byte past the capacity is dropped.
  virtual void Put(uint8_t byte) {
    if (static_cast<uint32_t>(m_length) >= m_capacity) {
      m_overflowed = true;
      return;
    }
    m_data[m_length++] = byte;
  }

  // Each byte in order through the virtual Put.
  void Append(const void* bytes, uint32_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < count; ++i) Put(p[i]);
  }
  void Append(const char* text) { Append(text, static_cast<uint32_t>(std::strlen(text))); }

  // printf-style text (Microsoft runtime formatting) appended through Put when it fits in the free space
  // whole; a text that does not fit adds nothing.
  void Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VFormat(format, args);
    va_end(args);
  }
  void VFormat(const char* format, va_list args) {
    const uint32_t free = m_capacity - static_cast<uint32_t>(m_length);
    if (free == 0) return;
    std::unique_ptr<char[]> block(new (std::nothrow) char[free]);
    if (!block) return;
    const int count = dob::text::vsnprintfMsvc(block.get(), free, format, args);
    if (count > 0) Append(block.get(), static_cast<uint32_t>(count));
  }

  // Advances the read position by n when n is less than the unread bytes; otherwise Clear.
  void Skip(uint32_t n) {
    if (n < Unread()) {
      m_read += static_cast<int32_t>(n);
    } else {
      Clear();
    }
  }

  // The next n bytes from the read position (fewer when the buffer holds fewer), advancing it.
  void Get(std::string& text, uint32_t n) {
    const uint32_t taken = n < Unread() ? n : Unread();
    text.assign(reinterpret_cast<const char*>(m_data.get() + m_read), taken);
    m_read += static_cast<int32_t>(taken);
  }
  std::string Get(uint32_t n) {
    std::string text;
    Get(text, n);
    return text;
  }

  // The first unread byte; the stored bytes are followed by a zero byte.
  const char* GetData() const { return reinterpret_cast<const char*>(m_data.get() + m_read); }

  uint32_t Capacity() const { return m_capacity; }
  int32_t Length() const { return m_length; }
  int32_t ReadPosition() const { return m_read; }
  uint32_t Unread() const { return static_cast<uint32_t>(m_length - m_read); }
  // A Put was dropped for want of space since the last Clear.
  bool Overflowed() const { return m_overflowed; }
  // Byte i of the storage (i < capacity), for checks and tests.
  uint8_t At(uint32_t i) const { return i < m_capacity ? m_data[i] : 0; }

private:
  uint32_t m_capacity;
  int32_t m_read = 0;
  int32_t m_length = 0;
  std::unique_ptr<uint8_t[]> m_data;
  bool m_overflowed = false;
};

// The frame of the Novitus protocol: its check covers every byte after the last STX (0x02). Each byte
// is XORed into the 16-bit check shifted left by its position after the STX modulo 9.
class CNovitusFrame : public CBufor {
public:
  static constexpr uint8_t kStx = 0x02;

  explicit CNovitusFrame(uint32_t capacity) : CBufor(capacity) {}

  void Clear() override {
    CBufor::Clear();
    m_check = 0;
    m_counter = 0;
  }

  void Put(uint8_t byte) override {
    CBufor::Put(byte);
    if (byte == kStx) {
      m_check = 0;
      m_counter = 0;
      return;
    }
    m_check = static_cast<uint16_t>(m_check ^ (static_cast<unsigned>(byte) << (m_counter % 9)));
    m_counter = static_cast<int16_t>(m_counter == INT16_MAX ? 0 : m_counter + 1);
  }

  uint16_t Check() const { return m_check; }

private:
  uint16_t m_check = 0;
  int16_t m_counter = 0;
};
