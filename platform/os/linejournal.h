// A journal of text lines in one file, for the steps whose outcome must be known after a crash, a kill or a power
// cut: a line reaches the disk (fsync) before the call that writes it returns, and a line that such an end cut
// short (no line end) is not read back. Files are mode 0600 and never written through a symbolic link.
//
// A write cut short (a full disk, a kill in the middle) can leave such a fragment at the end of the file, of any
// length. The next append cuts it away first, so every line it writes starts a line of its own; an append that fails
// part-way takes its own bytes back. Several lines may go under one sync where nothing outside the process happens
// between them. A journal an append makes is synced with its folder before the append returns. Reading streams the
// file: memory stays bounded by the longest line kept, whatever the file's size, and lines longer than the reader's
// bound are skipped whole.
//
// Where the environment names a step log (DOB_STEP_LOG, platform/os/faultpoint.h), every line is logged there once it
// is on the disk ("os:journal-synced <file name><TAB><line>"), so that a test sees the order of the syncs and of what
// the process does next.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace dob::os {

// The longest line a reader keeps unless it asks for another bound.
inline constexpr std::size_t kJournalLineBound = 4096;

// Replaces the journal with the given lines (a new file synced, then renamed over the old one).
bool startLineJournal(const std::filesystem::path& file, const std::string& line, std::error_code& error);
bool rewriteLineJournal(const std::filesystem::path& file, const std::vector<std::string>& lines,
                        std::error_code& error);
// Writes the journal anew from its own lines, as the one above does, reading it a piece at a time: `first`, then
// each complete line of the journal (without its end) as `line` gives it back, left out where `line` gives nothing.
// Lines longer than `lineBound` are copied as they stand, as is a last line without its end that long; a shorter
// last line without its end is left out. Memory stays bounded by `lineBound`, whatever the file's size. A missing
// journal is made with `first` alone.
bool rewriteLineJournal(const std::filesystem::path& file, const std::vector<std::string>& first,
                        const std::function<std::optional<std::string>(std::string_view)>& line,
                        std::error_code& error, std::size_t lineBound = kJournalLineBound);
// Appends a line (the journal is made when it is missing).
bool appendLineJournal(const std::filesystem::path& file, const std::string& line, std::error_code& error);
// Appends the lines under one sync: all of them reach the disk, or none is kept. `header` (when not empty) is written
// first where the journal holds no complete line yet (made by this append, or left with only a fragment).
bool appendLineJournal(const std::filesystem::path& file, const std::vector<std::string>& lines,
                       std::error_code& error, std::string_view header = {});
// Calls `visit` with each complete line of the journal, in order (no line end); blank lines and lines longer than
// `lineBound` are left out. False when the file exists but cannot be read to its end (the lines before the failure
// were visited); a missing file is an empty journal.
bool forEachJournalLine(const std::filesystem::path& file, const std::function<void(std::string_view)>& visit,
                        std::size_t lineBound = kJournalLineBound);
// The complete, non-blank lines of the journal, in order; none when it is missing or cannot be read.
std::vector<std::string> readLineJournal(const std::filesystem::path& file);

// For the tests that must see an append's sync itself, not only that the append ran: the call that syncs the bytes
// an append wrote (fsync; a test's own calls fsync too, after it looked at what the file holds). nullptr puts fsync
// back. Set only while no journal of the process is being appended to.
using JournalSync = int (*)(int fd);
void setJournalSyncForTests(JournalSync sync);

}  // namespace dob::os
