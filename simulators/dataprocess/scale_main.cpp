// sim-dsp585: a simulated Dataprocess DSP-585 label scale, number 1, on a pseudo-terminal (prints its port name).
//   sim-dsp585 [--stocked] [--link PATH] [--journal FILE] [--fault SPEC]... [--help]
// --stocked starts with a few goods in its memory, for the demo.
#include "simulators/common/runner.h"
#include "simulators/dataprocess/scale.h"

namespace {

using namespace dob::sim::dataprocess;

void stock(DataprocessScale& scale) {
  scale.store(scaleRecord(1, "Tara", 0, '2', "0"));
  scale.store(scaleRecord(21, toScaleLetters("Kie\xb3" "basa zwyczajna"), 1899, '0', "2000021",
                          toScaleLetters("Sk\xb3" "ad: mi\xeaso wieprzowe\r")));
  scale.store(scaleRecord(22, "Ser gouda", 2990, '0', "2000022"));
}

}  // namespace

constexpr const char* kUsage =
    "usage: sim-dsp585 [--stocked] [runner options]\n"
    "a simulated Dataprocess DSP-585 label scale on a pseudo-terminal; prints its port name\n"
    "  --stocked        starts with a few goods in its memory\n";

int main(int argc, char** argv) {
  DataprocessScale scale(DataprocessScale::Model::dsp585);
  return dob::sim::runStockedSimulatorProgram(argc, argv, scale, [&scale] { stock(scale); }, kUsage);
}
