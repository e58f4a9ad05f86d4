// libWinIP.so: the exports of the WinIP stand-in. Each runs one function of the simulated register on the
// files of the current folder (the data folder the device program runs in).
#include <filesystem>
#include <system_error>

#include "simulators/elzab/register.h"
#include "plugins/elzab/winip.h"

namespace {

unsigned char call(const char* function, const char* fileList) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return dob::sim::elzab::runFunction(function, fileList, error ? std::filesystem::path(".") : folder);
}

}  // namespace

#define DOB_WINIP_FUNCTION(name) \
  extern "C" __attribute__((visibility("default"))) unsigned char winip##name(const char* fileList) { \
    return call(#name, fileList);                                                                    \
  }

DOB_WINIP_FUNCTION(ModStart)
DOB_WINIP_FUNCTION(ModStop)
DOB_WINIP_FUNCTION(OBajty)
DOB_WINIP_FUNCTION(ZBPTowar)
DOB_WINIP_FUNCTION(ZCTowar)
DOB_WINIP_FUNCTION(KTowar)
DOB_WINIP_FUNCTION(KTBarkod)
DOB_WINIP_FUNCTION(ZDBarkod)
DOB_WINIP_FUNCTION(KWiaz)
DOB_WINIP_FUNCTION(ZWiaz)
DOB_WINIP_FUNCTION(TowarMax)
DOB_WINIP_FUNCTION(OWiaz)
DOB_WINIP_FUNCTION(ODBarkod)
DOB_WINIP_FUNCTION(OSpOpMax)
DOB_WINIP_FUNCTION(ZDataAkt)
DOB_WINIP_FUNCTION(KDBarMax)
DOB_WINIP_FUNCTION(KTowMax)
