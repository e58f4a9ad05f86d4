#include "platform/os/linejournal.h"

#include <sys/stat.h>
#include <unistd.h>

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

// Copies the lines of `source` to `target` as rewriteLineJournal says.
class LineCopy {
public:
    LineCopy(int target, const std::function<std::optional<std::string>(std::string_view)>& line, std::size_t bound)
        : target_(target), line_(line), bound_(bound) {}

    bool copy(int source, std::error_code& error) {
        std::string chunk(kChunk, '\0');
        for (;;) {
            const ssize_t count = ::read(source, chunk.data(), chunk.size());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) {
                error = lastErrno();
                return false;
            }
            if (count == 0) return writeAllTo(target_, out_, error);
            take(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
            if (out_.size() >= kChunk && !flush(error)) return false;
        }
    }

private:
    void take(std::string_view bytes) {
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find('\n', start);
            const std::string_view piece = bytes.substr(start, end == std::string_view::npos ? end : end - start);
            if (!passing_ && pending_.size() + piece.size() > bound_) {
                passing_ = true;  // a line longer than the bound goes through as it stands
                out_.append(pending_);
                pending_.clear();
            }
            (passing_ ? out_ : pending_).append(piece);
            if (end == std::string_view::npos) return;
            if (passing_) {
                out_.push_back('\n');
            } else if (const std::optional<std::string> kept = line_(pending_)) {
                out_.append(*kept).push_back('\n');
            }
            pending_.clear();
            passing_ = false;
            start = end + 1;
        }
    }

    bool flush(std::error_code& error) {
        if (!writeAllTo(target_, out_, error)) return false;
        out_.clear();
        return true;
    }

    int target_;
    const std::function<std::optional<std::string>(std::string_view)>& line_;
    std::size_t bound_;
    std::string pending_, out_;
    bool passing_ = false;
};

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
                        std::error_code& error, std::size_t lineBound) {
    error.clear();
    const Descriptor source(openFileDescriptor(file, OpenMode::Read, error));
    if (source.get() < 0 && error != std::errc::no_such_file_or_directory) return false;
    error.clear();
    std::string head;
    for (const std::string& text : first) head.append(text).push_back('\n');
    const bool written = replaceFile(file, [&](int target, std::error_code& failure) {
        if (!writeAllTo(target, head, failure)) return false;
        return source.get() < 0 || LineCopy(target, line, lineBound).copy(source.get(), failure);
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

bool forEachJournalLine(const std::filesystem::path& file, const std::function<void(std::string_view)>& visit,
                        std::size_t lineBound) {
    std::error_code error;
    const Descriptor fd(openFileDescriptor(file, OpenMode::Read, error));
    if (fd.get() < 0) return error == std::errc::no_such_file_or_directory;
    std::string line;
    bool skipping = false;  // inside a line longer than the bound
    std::string chunk(kChunk, '\0');
    for (;;) {
        const ssize_t count = ::read(fd.get(), chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) return true;  // a last line without its end is not read
        const std::string_view bytes(chunk.data(), static_cast<std::size_t>(count));
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find('\n', start);
            const std::string_view piece = bytes.substr(start, end == std::string_view::npos ? end : end - start);
            if (!skipping && line.size() + piece.size() <= lineBound) {
                line.append(piece);
            } else {
                skipping = true;
                line.clear();
            }
            if (end == std::string_view::npos) break;
            if (!skipping && !line.empty()) visit(line);
            line.clear();
            skipping = false;
            start = end + 1;
        }
    }
}

std::vector<std::string> readLineJournal(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    forEachJournalLine(file, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

void setJournalSyncForTests(JournalSync sync) { journalSync.store(sync); }

}  // namespace dob::os
