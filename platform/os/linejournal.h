// A journal of text lines in one file, for the steps whose outcome must be known after a crash, a kill or a power
// cut: a line reaches the disk (fsync) before the call that writes it returns, and a line that such an end cut
// short (no line end) is not read back. Files are mode 0600 and never written through a symbolic link.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace dob::os {

// Replaces the journal with one line (a new file synced, then renamed over the old one).
bool startLineJournal(const std::filesystem::path& file, const std::string& line, std::error_code& error);
// Appends a line (the journal is made when it is missing).
bool appendLineJournal(const std::filesystem::path& file, const std::string& line, std::error_code& error);
// The complete lines of the journal, in order; none when it is missing or cannot be read.
std::vector<std::string> readLineJournal(const std::filesystem::path& file);

}  // namespace dob::os
