// CComDriverDF: the universal fiscal-printer driver object (coclass ZovED), the printer drivers' COM class
// (framework/printjobs/comdriver.h) with the universal driver's dispatcher, job thread and request codes; it is not
// aggregated. Releasing the object waits until every queued request has been handled and every queued job has run.
#pragma once

#include "framework/printjobs/comdriver.h"
#include "framework/schemas/aboutdrvdata.h"
#include "printerdriver/dispatcher.h"

namespace printerdriver {

class CComDriverDF final
    : public CComDriverBaseDF<CComDriverDF, CWatekZlecenDF,
                              KodyZlecenDF{kodSprawdzenieTowarow, kodWydrukFiskalny, kodRaportFiskalny,
                                           kodTestPolaczenia, kodFunkcjaSpecjalna}> {
 public:
  // `about`: the driver's about data, for its dispatcher.
  explicit CComDriverDF(const CAboutDrvDataUni* about, CzasyDyspozytora czasy = {});
};

}  // namespace printerdriver
