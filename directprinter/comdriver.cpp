/*
 * Creates the driver over a CWatekZlecenDF built from the timings and preparation step, then
 * initialises the thermal configuration.
 */
#include "directprinter/comdriver.h"

#include <memory>

#include "configlibs/directprinterconfig/configthermal.h"

namespace directprinter {

CComDriverDF::CComDriverDF(CzasyDyspozytora czasy, PrzygotowanieDrukarki prepare)
    : CComDriverBaseDF(std::make_unique<CWatekZlecenDF>(czasy, std::move(prepare))) {
  InitThermalCfg();
}

}  // namespace directprinter
