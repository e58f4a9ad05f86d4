/*
 * Hands the driver base a new dispatcher built from the about data and timings.
 */
#include "printerdriver/comdriverdf.h"

#include <memory>

namespace printerdriver {

CComDriverDF::CComDriverDF(const CAboutDrvDataUni* about, CzasyDyspozytora czasy)
    : CComDriverBaseDF(std::make_unique<CWatekZlecenDF>(*about, czasy)) {}

}  // namespace printerdriver
