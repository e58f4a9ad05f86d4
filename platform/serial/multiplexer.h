// Port multiplexers that are switched by the modem lines of the serial line they sit on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/serial/line.h"

namespace dob::serial {

// The waits of a FALWI channel selection.
struct FalwiTimings {
  milliseconds start{3};   // after DTR and RTS are raised, before the selection starts
  milliseconds look{3};    // before each look at the modem status
  milliseconds pulse{3};   // DTR low during one step pulse
  milliseconds settle{20}; // after the channel is reached
};
inline constexpr int kFalwiRounds = 32;

// Steps a FALWI switch to `channel`, the value the switch shows in the high four bits of the modem status
// (CTS the lowest, then DSR, RI and DCD): DTR and RTS up, RTS down starts the selection, each DTR pulse steps
// to the next channel, RTS up ends it. At most kFalwiRounds looks. `cancelled` (when given) is asked before and
// after each look; a cancellation gives false at once, with the selection left running. Every wait goes through
// the line's sleep. True once the channel is shown (after the settle wait).
bool selectFalwiChannel(ISerialLine& line, std::uint8_t channel, const FalwiTimings& timings,
                        const std::function<bool()>& cancelled = {});

// The modem lines that select a channel of an Elzab four-channel switch: 1 DTR off and RTS on, 2 both on,
// 3 both off, 4 DTR on and RTS off. Nothing for another channel.
struct ModemLines {
  bool dtr = false;
  bool rts = false;
};
std::optional<ModemLines> elzabChannelLines(unsigned channel);

}  // namespace dob::serial
