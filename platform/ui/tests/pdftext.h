// The text of a PDF file as pdftotext (poppler-utils) reads it, for tests of printouts.
#pragma once

#include <stdio.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace dob::ui::test {

// The text with its layout kept (pages separated by form feeds); empty when pdftotext cannot run.
inline std::string pdfText(const std::filesystem::path& path) {
  const std::string command = "pdftotext -layout '" + path.string() + "' - 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

}  // namespace dob::ui::test
