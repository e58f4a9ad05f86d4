// dobhost: the host's command-line tool. The cash-register and scale drivers are activated as local servers
// (CLSCTX_LOCAL_SERVER), whose calls back to the host's objects arrive while the host waits in its call; the
// fiscal-printer driver is an in-process server (CLSCTX_INPROC_SERVER) that calls the host's objects from its
// own threads.
#include <unistd.h>

#include <csignal>

#include <string>
#include <vector>

#include "host/commands.h"
#include "host/factorydriver.h"
#include "host/status.h"
#include "interfaces/idobuf.h"
#include "platform/com/com.h"
#include "platform/os/clock.h"

#if defined(DOBHOST_CROSS_PROCESS)
#include "platform/com/remote/localserver.h"
namespace dob::com::remote {
void registerIDobUFMarshallers();
}
#endif
#if defined(DOBHOST_REGISTERCONFIG)
#include "configlibs/registerconfig/registerconfig.h"
#endif

namespace {

// The first Ctrl-C, or a request to terminate (SIGTERM), asks the driver to stop the operation and lets it end
// as the driver settles it: a receipt being printed ends whole (a fiscal-printer driver never cuts one short), one
// not yet started is not printed, and the host is told what the printer did. A second signal ends the program.
extern "C" void onInterrupt(int) {
  dob::host::requestStopFromSignal();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

HRESULT createLocalDriver(const dob::host::KnownDriver& driver, IUnknown** object, std::string& error) {
  if (driver.printer) {
    const HRESULT hr = CoCreateInstance(driver.clsid, nullptr, CLSCTX_INPROC_SERVER, dob::com::iidOf<IUnknown>(),
                                        reinterpret_cast<void**>(object));
    if (FAILED(hr)) error = "the in-process driver did not load";
    return hr;
  }
#if defined(DOBHOST_CROSS_PROCESS)
  const HRESULT hr = CoCreateInstance(driver.clsid, nullptr, CLSCTX_LOCAL_SERVER, dob::com::iidOf<IUnknown>(),
                                      reinterpret_cast<void**>(object));
  if (FAILED(hr)) {
    const auto program = dob::com::remote::localServerPath(driver.clsid);
    error = program ? "server " + program->string() : "no LocalServer32 entry";
  }
  return hr;
#else
  (void)driver;
  (void)object;
  error = "this dobhost was built without cross-process calls";
  return REGDB_E_CLASSNOTREG;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const dob::os::SleepScaleFromEnvironment shortSleeps;  // the in-process drivers' fixed pauses, for test runs
#if defined(DOBHOST_CROSS_PROCESS)
  dob::com::remote::registerIDobUFMarshallers();
  dob::com::remote::installLocalServerActivation();
#endif
#if defined(DOBHOST_REGISTERCONFIG)
  InitVidUZCfg();  // the cash-register driver's texts of status and operation codes
#endif
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  dob::host::CommandContext context;
  context.factory = createLocalDriver;
  context.sharedFactory = [](const dob::host::KnownDriver& driver, const std::string& computer, IUnknown** object,
                             std::string& error) {
    return dob::host::createFactoryDriver(driver.clsid, computer, object, error);
  };
  context.terminal = isatty(STDOUT_FILENO) != 0;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const int status = dob::host::runDobhost(arguments, context);
  CoUninitialize();
  return status;
}
