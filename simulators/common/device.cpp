/*
 * Builds replies from text and spoils check bytes for the bad-check fault: a hex digit becomes the
 * next of its case, wrapping 9, F and f, other bytes their complement, so "3F" turns into "4A".
 */
#include "simulators/common/device.h"

#include <algorithm>

namespace dob::sim {

namespace {

std::uint8_t otherByte(std::uint8_t byte) {
  if ((byte >= '0' && byte <= '8') || (byte >= 'A' && byte <= 'E') || (byte >= 'a' && byte <= 'e')) {
    return static_cast<std::uint8_t>(byte + 1);
  }
  if (byte == '9') return '0';
  if (byte == 'F') return 'A';
  if (byte == 'f') return 'a';
  return static_cast<std::uint8_t>(~byte);
}

}  // namespace

Reply Reply::of(std::string_view bytes) {
  Reply reply;
  reply.bytes.assign(bytes.begin(), bytes.end());
  return reply;
}

void DeviceModel::corruptCheck(Reply& reply) const {
  if (reply.bytes.empty()) {
    return;
  }
  // With checkLength 0 only the last byte changes; otherwise the range is clipped to the reply, so
  // an offset past its end changes nothing.
  std::size_t first = reply.checkLength == 0 ? reply.bytes.size() - 1 : reply.checkOffset;
  std::size_t end = reply.checkLength == 0 ? reply.bytes.size() : std::min(reply.bytes.size(), first + reply.checkLength);
  for (std::size_t i = first; i < end; ++i) {
    reply.bytes[i] = otherByte(reply.bytes[i]);
  }
}

}  // namespace dob::sim
