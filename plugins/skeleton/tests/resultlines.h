// The turnover lines of a sales read's result file, for the register plug-ins' end-to-end tests.
#pragma once

#include <string>
#include <vector>

#include "devbase/tests/testfolder.h"

namespace dob::plugin {

// Each line of the result file in its order: "code quantity value" (the amounts as the file writes them).
inline std::vector<std::string> resultLines(const std::string& xml) {
  const std::vector<std::string> codes = elementTexts(xml, "IdUF");
  const std::vector<std::string> quantities = elementTexts(xml, "Ilo\x9c\xe6");
  const std::vector<std::string> values = elementTexts(xml, "Warto\x9c\xe6");
  std::vector<std::string> lines;
  for (size_t i = 0; i < codes.size(); ++i) lines.push_back(codes[i] + " " + quantities.at(i) + " " + values.at(i));
  return lines;
}

}  // namespace dob::plugin
