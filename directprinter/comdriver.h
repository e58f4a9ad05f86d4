// CComDriverDF: the direct fiscal-printer driver object (coclass Thermal), the printer drivers' COM class
// (framework/printjobs/comdriver.h) with the direct printer's dispatch thread, printer thread and task codes; it
// may be aggregated. Creating the object starts only the dispatch thread; releasing it waits until every queued
// task has been prepared and every queued job has run.
#pragma once

#include "directprinter/dispatcher.h"
#include "framework/printjobs/comdriver.h"

namespace directprinter {

class CComDriverDF final
    : public CComDriverBaseDF<CComDriverDF, CWatekZlecenDF,
                              KodyZlecenDF{kSprawdzenieTowarow, kDokumentFiskalny, kRaportFiskalny, kTestPolaczenia,
                                           kFunkcjaSpecjalna}> {
 public:
  static constexpr bool kAggregatable = true;

  // Prepares the thermal printers' configuration tables besides.
  explicit CComDriverDF(CzasyDyspozytora czasy = {}, PrzygotowanieDrukarki prepare = {});
};

}  // namespace directprinter
