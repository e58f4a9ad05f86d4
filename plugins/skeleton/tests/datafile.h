// The data file of an operation with no records, as the host writes it for the plug-ins.
#pragma once

#include <string>

namespace skeletontest {

inline std::string emptyDataFile(const std::string& operation) {
  return "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Dane xmlns=\"http://www.dobmar.pl/UF/Dane.xsd\" "
         "operacja=\"" + operation + "\" idModelu=\"devbase_TEST\" idTowaru=\"KodPLU\">\r\n</Dane>\r\n";
}

}  // namespace skeletontest
