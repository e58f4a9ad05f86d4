// scaleserver: the out-of-process server of the universal label-scale driver.
#include "scaleserver/dodaz.h"

namespace dob::com::remote {
void registerIDobUFMarshallers();
}

int main(int argc, char** argv) {
  // The driver's interfaces and the host's sinks cross the process boundary through these.
  dob::com::remote::registerIDobUFMarshallers();
  return regserver::ServerMain(DodAZServer(), argc, argv);
}
