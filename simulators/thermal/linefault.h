// The line to a simulated printer with a fault at one step of the driver's work (simulators/common/stepfaults.h),
// for the fault tables of the printer's driver. A step is the Nth frame whose mnemonic is the one named (the
// receipt's start "$h", its lines "$l", its packages and the drawer "$d", its end "$x", "$y" or "$e"); for a dropped
// or late answer, the answer lost is the status byte the driver asks for next.
#pragma once

#include "simulators/common/stepfaults.h"
#include "simulators/thermal/printer.h"

namespace dob::sim::thermal {

using LineFault = StepFault;

// The printer's frames: ESC P ... ESC '\', named by their command's mnemonic.
class PrinterFrameSteps final : public FrameSteps {
 public:
  bool startsFrame(std::uint8_t byte) const override;
  bool isWhole(const std::vector<std::uint8_t>& frame) const override;
  std::optional<std::string> stepOf(const std::vector<std::uint8_t>& frame) const override;
};

class FaultyLine final : public StepFaultLine {
 public:
  explicit FaultyLine(ThermalPrinter& printer) : StepFaultLine(printer, kFrames) {}

 private:
  static const PrinterFrameSteps kFrames;
};

}  // namespace dob::sim::thermal
