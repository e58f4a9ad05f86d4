// A journal of text lines in one file, for the steps whose outcome must be known after a crash, a kill or a power
// cut: a line reaches the disk (fsync) before the call that writes it returns, and a line that such an end cut
// short (no line end) is not read back. Files are mode 0600 and never written through a symbolic link.
//
// A write cut short (a full disk, a kill in the middle) can leave such a fragment at the end of the file, of any
// length. The next append cuts it away first, so every line it writes starts a line of its own; an append that fails
// part-way takes its own bytes back. Several lines may go under one sync where nothing outside the process happens
// between them. A journal an append makes is synced with its folder before the append returns. Reading streams the
// file: memory stays bounded by the longest line kept, whatever the file's size, and lines longer than the reader's
// bound are skipped whole. A journal whose records may span lines (a field of a table quoted over a line break) is
// read record by record where its reader says how far a record reaches (RecordSpan).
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

// How far a record of a journal reaches, told from the lines read of it so far.
enum class RecordSpan {
    Ends,      // the record ends with the last of these lines
    GoesOn,    // it goes on at the next line
    NoRecord,  // these lines (more than one) make no record
};
// Tells how far a record reaches from `lines` (joined by LF, without the last one's end), the last of which is
// `lastLine` (a part of `lines`); the lines before it were told to go on. Empty: every record is one line.
using RecordSpanOf = std::function<RecordSpan(std::string_view lines, std::string_view lastLine)>;

// Replaces the journal with the given lines (a new file synced, then renamed over the old one).
bool startLineJournal(const std::filesystem::path& file, const std::string& line, std::error_code& error);
bool rewriteLineJournal(const std::filesystem::path& file, const std::vector<std::string>& lines,
                        std::error_code& error);
// Writes the journal anew from its own lines, as the one above does, reading it a piece at a time: `first`, then
// each record of the journal (a complete line without its end, or the lines of a record `spanOf` reads whole, as
// forEachJournalRecord reads them) as `line` gives it back, left out where `line` gives nothing. Lines longer than
// `lineBound` are copied as they stand, as is a last line without its end that long; a shorter last line without its
// end is left out. Memory stays bounded by `lineBound`, whatever the file's size. A missing journal is made with
// `first` alone.
bool rewriteLineJournal(const std::filesystem::path& file, const std::vector<std::string>& first,
                        const std::function<std::optional<std::string>(std::string_view)>& line,
                        std::error_code& error, std::size_t lineBound = kJournalLineBound,
                        const RecordSpanOf& spanOf = nullptr);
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
// Calls `visit` with each record of the journal, in order, as forEachJournalLine does with lines: a record is a
// complete line, or, where `spanOf` says it goes on, that line and the lines after it up to the one it ends with,
// joined by LF (without the last one's end), `recordBound` bytes at most. A record that does not end within the
// bound nor before the journal's last complete line, or whose lines `spanOf` finds no record, is its first line
// alone, and the next record starts at the line after that one: a line that opens a record that never ends (a stray
// quote) takes no line after it along.
bool forEachJournalRecord(const std::filesystem::path& file, const RecordSpanOf& spanOf,
                          const std::function<void(std::string_view)>& visit,
                          std::size_t recordBound = kJournalLineBound);
// The same, `visit` given with each record the line (from 1) of the file it starts on, for messages that name it.
bool forEachJournalRecordAt(const std::filesystem::path& file, const RecordSpanOf& spanOf,
                            const std::function<void(std::string_view, std::size_t)>& visit,
                            std::size_t recordBound = kJournalLineBound);
// The complete, non-blank lines of the journal, in order; none when it is missing or cannot be read.
std::vector<std::string> readLineJournal(const std::filesystem::path& file);

// For the tests that must see an append's sync itself, not only that the append ran: the call that syncs the bytes
// an append wrote (fsync; a test's own calls fsync too, after it looked at what the file holds). nullptr puts fsync
// back. Set only while no journal of the process is being appended to.
using JournalSync = int (*)(int fd);
void setJournalSyncForTests(JournalSync sync);

}  // namespace dob::os
