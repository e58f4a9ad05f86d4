/*
 * Tells the shared step-fault line how to cut the printer's bytes into frames and name them. A
 * frame starts at ESC and is whole once it ends in ESC '\' or outgrows any accepted body; its step
 * is the mnemonic of its parsed body.
 */
#include "simulators/thermal/linefault.h"

namespace dob::sim::thermal {

const PrinterFrameSteps FaultyLine::kFrames;

bool PrinterFrameSteps::startsFrame(std::uint8_t byte) const { return byte == static_cast<std::uint8_t>(kEsc); }

bool PrinterFrameSteps::isWhole(const std::vector<std::uint8_t>& frame) const {
  const std::size_t size = frame.size();
  const bool closed = size >= 2 && frame[size - 2] == static_cast<std::uint8_t>(kEsc) && frame[size - 1] == '\\';
  // The 4 covers the ESC 'P' opener and the ESC '\' closer around a body of kLongestFrame bytes.
  return closed || size > kLongestFrame + 4;
}

std::optional<std::string> PrinterFrameSteps::stepOf(const std::vector<std::uint8_t>& frame) const {
  if (frame.size() < 4) return std::nullopt;
  const std::string body(frame.begin() + 2, frame.end() - 2);
  const std::optional<Command> command = parseBody(body);
  if (!command) return std::nullopt;
  return command->mnemonic;
}

}  // namespace dob::sim::thermal
