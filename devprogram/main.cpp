// The device program. A universal driver starts it in the device configuration's data folder
// (the current folder) after writing STER_UNI.XML there; argv[1] is the model's parameter (may be
// empty). Everything the run produces is left in RAPORT.XML and PROG_KOM.XML; the exit code is 0
// when the run was dispatched and 1 when devbase refused to load. DOB_SLEEP_SCALE (a factor in (0, 1]) shortens
// the run's fixed pauses, such as the settling time after the port closes; time-outs keep their length.
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "devbase/devbase.h"
#include "devprogram/modeltable.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"

namespace {
// The driver stops a run with SIGTERM when its host aborts: the goods list ends, and the run reports what was done.
extern "C" void onStopRequest(int) { requestGoodsStop(); }
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: devbase.exe [PARAMETER]\n"
                "the device program a universal driver starts in a device's data folder: it runs the job of the\n"
                "STER_UNI.XML there through the device's plug-in and leaves the outcome in RAPORT.XML and PROG_KOM.XML\n");
    return 0;
  }
  const dob::os::SleepScaleFromEnvironment shortSleeps;
  struct sigaction stop = {};
  stop.sa_handler = onStopRequest;
  stop.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &stop, nullptr);
  if (!devbase_attach()) return 1;
  ModelTable models;
  models.addMapFile(dob::os::programPath().parent_path() / kModelMapFile);
  devbase_run(models.pluginFor(sterUni->GetIdModelu()));
  devbase_detach();
  return 0;
}
