/*
 * Drives channel switches through DTR and RTS alone: one steps a switch by DTR pulses and reads
 * its channel back from the modem status, the other maps a channel number to fixed line levels.
 */
#include "platform/serial/multiplexer.h"

namespace dob::serial {

bool selectFalwiChannel(ISerialLine& line, std::uint8_t channel, const FalwiTimings& timings,
                        const std::function<bool()>& cancelled) {
  const auto isCancelled = [&cancelled] { return cancelled && cancelled(); };
  line.setDtr(true);
  line.setRts(true);
  line.sleep(timings.start);
  line.setRts(false);  // selection mode: every DTR pulse steps the switch
  bool found = false;
  for (int round = 0; round < kFalwiRounds && !found; ++round) {
    if (isCancelled()) return false;
    line.sleep(timings.look);
    // Without a modem status, 0 is read, which matches only channel 0. Example: CTS and DCD up
    // give 0x90, shifted to 9.
    found = (line.modemStatus().value_or(0) >> 4) == channel;
    if (found) break;
    if (isCancelled()) return false;
    line.setDtr(false);
    line.sleep(timings.pulse);
    line.setDtr(true);
  }
  line.setRts(true);  // selection ends
  if (!found) return false;
  line.sleep(timings.settle);
  return true;
}

std::optional<ModemLines> elzabChannelLines(unsigned channel) {
  if (channel < 1 || channel > 4) return std::nullopt;
  return ModemLines{channel == 2 || channel == 4, channel == 1 || channel == 2};
}

}  // namespace dob::serial
