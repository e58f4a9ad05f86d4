// A loopback device on a pseudo-terminal: every byte it receives goes back.
#include "simulators/common/runner.h"

namespace {

class EchoDevice final : public dob::sim::DeviceModel {
 public:
  // Answers each received byte at once with a one-byte reply holding that same byte, so the driver
  // reads back exactly what it wrote, in the order it wrote it.
  void onByte(std::uint8_t byte, dob::sim::DeviceLink& link) override {
    dob::sim::Reply reply;
    reply.bytes.push_back(byte);
    link.reply(std::move(reply));
  }
};

}  // namespace

int main(int argc, char** argv) {
  EchoDevice device;
  // The runner handles the options, the signals and the journal; with --help it prints this usage
  // followed by its own option help.
  return dob::sim::runSimulatorProgram(argc, argv, device,
                                      "usage: dob_sim_echo [runner options]\n"
                                      "a loopback device on a pseudo-terminal: every byte it receives goes back; "
                                      "prints its port name\n");
}
