// The line to a simulated printer with a fault at one step of the driver's work, for the fault tables of the
// printer's driver. A step is the Nth frame whose mnemonic is the one named (the receipt's start "$h", its lines
// "$l", its packages and the drawer "$d", its end "$x", "$y" or "$e"). At that step:
//  - dropAnswer: the printer carries the frame out and its answer to the next request (the status byte the driver
//    asks for) is lost;
//  - delayAnswer: that answer comes late, after the driver gave up waiting and just before its next byte reaches
//    the printer;
//  - cutAfterFrame: the printer carries the frame out, then the line is cut: neither way passes anything until the
//    driver has sent `cutBytes` more bytes into it (0: until restore());
//  - cutBeforeFrame: the line is cut as the frame goes out: the printer never receives it.
// Frames are handed to the printer whole once their last byte came (a driver waits for no answer inside a frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulators/common/device.h"
#include "simulators/thermal/printer.h"

namespace dob::sim::thermal {

struct LineFault {
  enum class Kind { dropAnswer, delayAnswer, cutAfterFrame, cutBeforeFrame };
  Kind kind = Kind::dropAnswer;
  std::string mnemonic;
  int occurrence = 1;
  std::size_t cutBytes = 0;
};

// Runs on the simulator's thread (or in the writer's, on a fake line), as the printer does; a test arms, restores
// and reads it from its own thread while that runs (one lock; the hook runs under it and may use the line).
class FaultyLine final : public DeviceModel {
 public:
  explicit FaultyLine(ThermalPrinter& printer) : printer_(printer) {}

  // The fault for the steps to come (one at a time; arming again replaces one not yet met).
  void arm(LineFault fault);
  // Called when the armed step is met, once its frame has been handed to the printer (or lost, for a cut before it).
  void onStep(std::function<void()> hook);
  // Ends a cut.
  void restore();
  // The armed fault's step has been met.
  bool met() const;
  bool isCut() const;

  void onByte(std::uint8_t byte, DeviceLink& link) override;
  void corruptCheck(Reply& reply) const override { printer_.corruptCheck(reply); }

 private:
  class Answers;
  void forward(std::uint8_t byte, DeviceLink& link);
  void frameComplete(DeviceLink& link);
  void startCut(std::size_t bytes);

  ThermalPrinter& printer_;
  mutable std::recursive_mutex mutex_;  // guards everything below
  std::optional<LineFault> fault_;
  std::function<void()> hook_;
  int seen_ = 0;
  bool met_ = false;
  bool answerArmed_ = false;  // the next answer meets the fault
  std::optional<Reply> held_;
  bool cut_ = false;
  std::size_t cutLeft_ = 0;  // 0 while cut: until restore()
  std::vector<std::uint8_t> frame_;
  bool inFrame_ = false;
};

}  // namespace dob::sim::thermal
