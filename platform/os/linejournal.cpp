#include "platform/os/linejournal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

#include "platform/os/faultpoint.h"
#include "platform/os/files.h"

namespace dob::os {

namespace {

std::error_code lastErrno() { return std::error_code(errno, std::generic_category()); }

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

constexpr std::size_t kChunk = 64 * 1024;

// The size the file has once a last line without its end is cut away: just past the last line end, or 0.
bool completeLinesSize(int fd, off_t size, off_t& complete, std::error_code& error) {
    std::array<char, 4096> block{};
    for (off_t end = size; end > 0;) {
        const off_t start = end > static_cast<off_t>(block.size()) ? end - static_cast<off_t>(block.size()) : 0;
        const ssize_t count = ::pread(fd, block.data(), static_cast<std::size_t>(end - start), start);
        if (count < 0 && errno == EINTR) continue;
        if (count != end - start) {
            error = count < 0 ? lastErrno() : std::make_error_code(std::errc::io_error);
            return false;
        }
        for (off_t at = end; at > start; --at) {
            if (block[static_cast<std::size_t>(at - 1 - start)] == '\n') {
                complete = at;
                return true;
            }
        }
        end = start;
    }
    complete = 0;
    return true;
}

// Cuts away a last line that lost its end, so that what is appended next starts a line of its own.
bool cutFragment(const std::filesystem::path& file, int writeFd, std::error_code& error) {
    struct stat info {};
    if (::fstat(writeFd, &info) != 0) {
        error = lastErrno();
        return false;
    }
    if (info.st_size == 0) return true;
    const Descriptor reader(openFileDescriptor(file, OpenMode::Read, error));
    if (reader.get() < 0) return false;
    char last = '\n';
    if (::pread(reader.get(), &last, 1, info.st_size - 1) != 1) {
        error = lastErrno();
        return false;
    }
    if (last == '\n') return true;
    off_t complete = 0;
    if (!completeLinesSize(reader.get(), info.st_size, complete, error)) return false;
    if (::ftruncate(writeFd, complete) != 0) {
        error = lastErrno();
        return false;
    }
    return true;
}

// Splits a journal's bytes, given a piece at a time, into records, as forEachJournalRecord says: each record (its
// lines joined by LF, without the last one's end; a blank line too) goes to `record` with the line (from 1) it starts
// on, the bytes of a line longer than the bound (its end included) to `longPiece`. A last line without its end that
// is not longer than the bound goes nowhere. Memory stays bounded by the bound and one piece.
class RecordSplitter {
public:
    RecordSplitter(std::size_t bound, RecordSpanOf spanOf, std::function<void(std::string_view, std::size_t)> record,
                   std::function<void(std::string_view)> longPiece)
        : bound_(bound), spanOf_(std::move(spanOf)), record_(std::move(record)), longPiece_(std::move(longPiece)) {}

    void take(std::string_view bytes) {
        buffer_.erase(0, pos_);
        pos_ = 0;
        buffer_.append(bytes);
        split(false);
    }
    // The journal ends here.
    void finish() { split(true); }

private:
    void split(bool atEnd) {
        for (;;) {
            const std::string_view rest = std::string_view(buffer_).substr(pos_);
            const std::size_t firstEnd = rest.find('\n');
            if (longLine_ || (firstEnd == std::string_view::npos ? rest.size() : firstEnd) > bound_) {
                longLine_ = firstEnd == std::string_view::npos;
                const std::size_t piece = longLine_ ? rest.size() : firstEnd + 1;
                if (piece != 0) longPiece_(rest.substr(0, piece));
                pos_ += piece;
                if (longLine_) return;
                ++line_;
                continue;
            }
            if (firstEnd == std::string_view::npos) return;  // the rest of the line is still to come, or never comes
            std::size_t end = firstEnd;
            if (spanOf_ && !spans(rest, atEnd, end)) return;
            const std::string_view record = rest.substr(0, end);
            record_(record, line_);
            line_ += 1 + static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
            pos_ += end + 1;
        }
    }

    // Where the record that starts `rest` ends (`end`, at its first line's end when it ends with no later line);
    // false when that cannot be told before more of the journal is read.
    bool spans(std::string_view rest, bool atEnd, std::size_t& end) const {
        const std::size_t firstEnd = end;
        RecordSpan span = spanOf_(rest.substr(0, end), rest.substr(0, end));
        while (span == RecordSpan::GoesOn) {
            const std::size_t next = rest.find('\n', end + 1);
            if (next == std::string_view::npos && !atEnd && rest.size() <= bound_) return false;
            if (next == std::string_view::npos || next > bound_) break;  // no end within the journal or the bound
            const std::size_t lastStart = end + 1;
            end = next;
            span = spanOf_(rest.substr(0, end), rest.substr(lastStart, end - lastStart));
        }
        if (span != RecordSpan::Ends) end = firstEnd;
        return true;
    }

    std::size_t bound_;
    RecordSpanOf spanOf_;
    std::function<void(std::string_view, std::size_t)> record_;
    std::function<void(std::string_view)> longPiece_;
    std::string buffer_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;  // the line the bytes at pos_ start
    bool longLine_ = false;  // inside a line longer than the bound
};

// Gives `take` the bytes of the file `fd` a piece at a time, to its end; false when a read fails or `take` does.
bool readInPieces(int fd, const std::function<bool(std::string_view)>& take, std::error_code& error) {
    std::string chunk(kChunk, '\0');
    for (;;) {
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = lastErrno();
            return false;
        }
        if (count == 0) return true;
        if (!take(std::string_view(chunk.data(), static_cast<std::size_t>(count)))) return false;
    }
}

// Copies the records of the journal `source` to `target` as rewriteLineJournal says.
bool copyRecords(int source, int target, const std::function<std::optional<std::string>(std::string_view)>& line,
                 std::size_t bound, const RecordSpanOf& spanOf, std::error_code& error) {
    std::string out;
    RecordSplitter splitter(
        bound, spanOf,
        [&](std::string_view record, std::size_t) {
            if (const std::optional<std::string> kept = line(record)) out.append(*kept).push_back('\n');
        },
        [&](std::string_view piece) { out.append(piece); });
    const auto flushed = [&] {
        if (!writeAllTo(target, out, error)) return false;
        out.clear();
        return true;
    };
    const bool read = readInPieces(source, [&](std::string_view piece) {
        splitter.take(piece);
        return out.size() < kChunk || flushed();
    }, error);
    if (!read) return false;
    splitter.finish();
    return flushed();
}

// Tells the step log that these lines of the journal are on the disk.
void logSynced(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    if (!stepLogged()) return;
    for (const std::string& line : lines) logStep("os:journal-synced", file.filename().string() + "\t" + line);
}

std::atomic<JournalSync> journalSync{nullptr};

// What went out of an append is taken back, so that the file ends on a complete line again (`size` before it).
void takeBack(int fd, off_t size) {
    if (::ftruncate(fd, size) == 0) ::fsync(fd);
}

// The sync of an append (the file held `before` bytes before it): the journal's bytes (through a test's call where
// one is set), then, for a journal made by it (`made`), its folder's entry. The step log's lines of an append are
// written here, once both syncs returned.
bool syncAppended(int fd, const std::filesystem::path& file, off_t before, bool made,
                  const std::vector<std::string>& lines, std::error_code& error) {
    const JournalSync sync = journalSync.load();
    if ((sync != nullptr ? sync(fd) : ::fsync(fd)) != 0) {
        error = lastErrno();
        takeBack(fd, before);
        return false;
    }
    if (made && !syncFolder(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path())) {
        error = lastErrno();
        if (!error) error = std::make_error_code(std::errc::io_error);
        return false;
    }
    logSynced(file, lines);
    return true;
}

}  // namespace

bool startLineJournal(const std::filesystem::path& file, const std::string& line, std::error_code& error) {
    return rewriteLineJournal(file, {line}, error);
}

bool rewriteLineJournal(const std::filesystem::path& file, const std::vector<std::string>& lines,
                        std::error_code& error) {
    std::string bytes;
    for (const std::string& line : lines) bytes.append(line).push_back('\n');
    if (!writeWholeFile(file, bytes, error)) return false;
    logSynced(file, lines);
    return true;
}

bool rewriteLineJournal(const std::filesystem::path& file, const std::vector<std::string>& first,
                        const std::function<std::optional<std::string>(std::string_view)>& line,
                        std::error_code& error, std::size_t lineBound, const RecordSpanOf& spanOf) {
    error.clear();
    const Descriptor source(openFileDescriptor(file, OpenMode::Read, error));
    if (source.get() < 0 && error != std::errc::no_such_file_or_directory) return false;
    error.clear();
    std::string head;
    for (const std::string& text : first) head.append(text).push_back('\n');
    const bool written = replaceFile(file, [&](int target, std::error_code& failure) {
        if (!writeAllTo(target, head, failure)) return false;
        return source.get() < 0 || copyRecords(source.get(), target, line, lineBound, spanOf, failure);
    }, error);
    if (written) logSynced(file, first);
    return written;
}

bool appendLineJournal(const std::filesystem::path& file, const std::string& line, std::error_code& error) {
    return appendLineJournal(file, std::vector<std::string>{line}, error);
}

bool appendLineJournal(const std::filesystem::path& file, const std::vector<std::string>& lines,
                       std::error_code& error, std::string_view header) {
    error.clear();
    struct stat before {};
    const bool existed = ::lstat(file.c_str(), &before) == 0;
    const Descriptor fd(openFileDescriptor(file, OpenMode::CreateAppend, error));
    if (fd.get() < 0) return false;
    if (!cutFragment(file, fd.get(), error)) return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = lastErrno();
        return false;
    }
    std::string bytes;
    if (info.st_size == 0 && !header.empty()) bytes.append(header).push_back('\n');
    for (const std::string& line : lines) bytes.append(line).push_back('\n');
    if (!writeAllTo(fd.get(), bytes, error)) {
        if (!error) error = lastErrno();
        if (!error) error = std::make_error_code(std::errc::no_space_on_device);
        takeBack(fd.get(), info.st_size);
        return false;
    }
    // A journal made now is not on the disk until its folder's entry is.
    return syncAppended(fd.get(), file, info.st_size, !existed, lines, error);
}

bool forEachJournalRecord(const std::filesystem::path& file, const RecordSpanOf& spanOf,
                          const std::function<void(std::string_view)>& visit, std::size_t recordBound) {
    return forEachJournalRecordAt(file, spanOf, [&](std::string_view record, std::size_t) { visit(record); },
                                  recordBound);
}

bool forEachJournalRecordAt(const std::filesystem::path& file, const RecordSpanOf& spanOf,
                            const std::function<void(std::string_view, std::size_t)>& visit,
                            std::size_t recordBound) {
    std::error_code error;
    const Descriptor fd(openFileDescriptor(file, OpenMode::Read, error));
    if (fd.get() < 0) return error == std::errc::no_such_file_or_directory;
    RecordSplitter splitter(
        recordBound, spanOf,
        [&](std::string_view record, std::size_t line) {
            if (!record.empty()) visit(record, line);
        },
        [](std::string_view) {});
    const bool read = readInPieces(fd.get(), [&](std::string_view piece) {
        splitter.take(piece);
        return true;
    }, error);
    if (read) splitter.finish();
    return read;
}

bool forEachJournalLine(const std::filesystem::path& file, const std::function<void(std::string_view)>& visit,
                        std::size_t lineBound) {
    return forEachJournalRecord(file, nullptr, visit, lineBound);
}

std::vector<std::string> readLineJournal(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    forEachJournalLine(file, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

void setJournalSyncForTests(JournalSync sync) { journalSync.store(sync); }

}  // namespace dob::os
