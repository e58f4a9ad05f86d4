/*
 * Adds bytes modulo 256 and writes the negated sum as two hex digits; commandFrame and lineReply
 * append those digits to what they cover, giving the frames and lines the register expects.
 */
#include "simulators/sharp/wire.h"

namespace dob::sim::sharp {

std::uint8_t byteSum(std::string_view bytes) {
  unsigned sum = 0;
  for (char c : bytes) sum += static_cast<unsigned char>(c);
  return static_cast<std::uint8_t>(sum);
}

std::string checkDigits(std::uint8_t sum) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Masking keeps a zero sum at 0 ("00") rather than 0x100; sum 1 gives 0xFF, "FF".
  const unsigned check = (0x100u - sum) & 0xFFu;
  return {kDigits[check >> 4], kDigits[check & 0x0F]};
}

std::string commandFrame(char command) {
  const std::string head{static_cast<char>(kStx), command};
  return head + checkDigits(byteSum(head)) + static_cast<char>(kEtx);
}

Reply lineReply(std::string_view content) {
  const std::string line = std::string(content) + checkDigits(byteSum(content)) + static_cast<char>(kCr);
  Reply reply;
  reply.bytes.assign(line.begin(), line.end());
  // The check digits start right after the content, so a fault can spoil just those two bytes.
  reply.checkOffset = content.size();
  reply.checkLength = 2;
  return reply;
}

}  // namespace dob::sim::sharp
