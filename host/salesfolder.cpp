#include "host/salesfolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "host/csv.h"
#include "host/money.h"
#include "platform/os/faultpoint.h"
#include "platform/os/files.h"

namespace dob::host {

const std::vector<std::string> kDocumentColumns = {
    "Nr", "Netto", "VAT", "Brutto", "Zaplacono", "OpakWydane", "OpakZwrocone", "Uwagi", "Komentarz", "ObliczHost",
    "StawkiVAT"};
const std::vector<std::string> kTurnoverColumns = {
    "Dokument", "KodPLU", "Typ", "Ilosc", "JM", "CenaNetto", "CenaBrutto", "Netto", "VAT", "Brutto",
    "RabatProcentowy", "RabatOdCeny", "RabatWart", "RabatProc", "Opis"};

namespace {

constexpr const char* kDocumentsName = "dokumenty.csv";
constexpr const char* kTurnoverName = "obroty.csv";
constexpr const char* kLockName = ".sprzedaz.lck";
constexpr const char* kIndexName = ".sprzedaz.indeks";
// The files of the index; the first word of each names it too.
constexpr const char* kStateName = "stan";
constexpr const char* kPendingName = "zapis";
constexpr const char* kBucketPrefix = "odbiory.";
// The version of the note of a store under way, and of the state of the index (which since its second version
// accounts for the hand-over files too and carries a checksum of itself).
constexpr int kIndexVersion = 1;
constexpr int kStateVersion = 2;
constexpr unsigned kBuckets = 256;
// "Odbiór sprzedaży nr " in UTF-8.
constexpr std::string_view kHandOverPrefix = "Odbi\xC3\xB3r sprzeda\xC5\xBCy nr ";
// A file is read through a block at a time, and the comments of a new index are written out about as often.
constexpr size_t kReadBlock = size_t{1} << 20;
constexpr size_t kBucketsHeld = size_t{1} << 20;
// Longer records are not the host's: a file that holds one is refused rather than read into memory whole.
constexpr size_t kLongestRecord = size_t{1} << 20;

std::string systemError(const std::filesystem::path& file, int code) {
  return file.string() + ": " + std::error_code(code, std::generic_category()).message();
}

// ---- the two files ----

// One of the two files: its name, its columns, what it holds, and the column of its document numbers with the
// least number there.
struct FileKind {
  const char* name;
  const std::vector<std::string>& columns;
  const char* holds;
  const char* numberColumn;
  int32_t leastNumber;
};

const FileKind kDocuments{kDocumentsName, kDocumentColumns, "the host's documents", "Nr", 1};
const FileKind kTurnover{kTurnoverName, kTurnoverColumns, "the host's turnover lines", "Dokument", 0};

std::string headerText(const std::vector<std::string>& columns) { return joinList(columns, kCsvSeparator); }

// Why a header is not the one the host writes.
std::string headerFault(const FileKind& kind, const std::vector<std::string>& columns) {
  const std::string what = "not the header of " + std::string(kind.holds) + " (" + headerText(kind.columns) + "): ";
  for (size_t i = 0; i < std::min(columns.size(), kind.columns.size()); ++i) {
    if (columns[i] != kind.columns[i]) {
      return what + "column " + std::to_string(i + 1) + " is '" + columns[i] + "' where '" + kind.columns[i] +
             "' is expected";
    }
  }
  return what + std::to_string(columns.size()) + " columns where the host writes " +
         std::to_string(kind.columns.size());
}

// Reads one of the files of the folder through a block at a time, checking it as salesfolder.h says; `record` gets
// each record with its document number. An absent file has no records.
bool readThrough(const std::filesystem::path& folder, const FileKind& kind,
                 const std::function<void(const std::vector<std::string>&, int32_t)>& record, std::string& error) {
  const std::filesystem::path file = folder / kind.name;
  std::error_code ec;
  const dob::os::UniqueFile stream = dob::os::openUniqueFile(file, dob::os::OpenMode::Read, ec);
  if (!stream) {
    if (ec == std::errc::no_such_file_or_directory) return true;
    return error = file.string() + ": " + ec.message(), false;
  }
  const auto numberAt = static_cast<size_t>(
      std::find(kind.columns.begin(), kind.columns.end(), kind.numberColumn) - kind.columns.begin());
  CsvReader reader;
  std::vector<std::string> fields;
  std::string block;
  std::string fault;
  while (true) {
    switch (reader.next(fields, fault)) {
      case CsvReader::Step::More: {
        if (reader.pending() > kLongestRecord) {
          error = file.string() + ": line " + std::to_string(reader.line()) + ": a record of more than " +
                  std::to_string(kLongestRecord >> 20) + " MiB";
          return false;
        }
        // A record longer than a block is read again as a whole when more of it is here: the more it has needed
        // so far, the more is read, so that it is read again only a few times.
        block.resize(std::max(kReadBlock, reader.pending()));
        const size_t count = std::fread(block.data(), 1, block.size(), stream.get());
        if (count == 0 && std::ferror(stream.get())) return error = systemError(file, errno), false;
        if (count == 0) reader.finish();
        reader.feed(std::string_view(block.data(), count));
        break;
      }
      case CsvReader::Step::Header:
        if (fields != kind.columns) {
          error = file.string() + ": line " + std::to_string(reader.recordLine()) + ": " + headerFault(kind, fields);
          return false;
        }
        break;
      case CsvReader::Step::Record: {
        const auto number = parseInt(fields[numberAt]);
        if (!number || *number < kind.leastNumber) {
          error = file.string() + ": line " + std::to_string(reader.recordLine()) + ": column " + kind.numberColumn +
                  ": '" + fields[numberAt] + "' is not a document number (" + std::to_string(kind.leastNumber) +
                  " to " + std::to_string(kLastDocumentNumber) + ")";
          return false;
        }
        record(fields, *number);
        break;
      }
      case CsvReader::Step::Fault:
        return error = file.string() + ": " + fault, false;
      case CsvReader::Step::End:
        if (!reader.columns().empty()) return true;
        error = file.string() + ": no header line (the file is empty, blank or a byte-order mark alone); " +
                kind.holds + " start with the line '" + headerText(kind.columns) +
                "'. It holds no records: remove it, and the host makes it anew";
        return false;
    }
  }
}

// ---- files as the index saw them ----

struct FileMark {
  bool exists = false;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t changed = 0;  // the change time in nanoseconds: any write, truncation or rename by other hands moves it
  bool operator==(const FileMark&) const = default;
};

bool markFile(const std::filesystem::path& file, FileMark& mark, std::string& error) {
  mark = FileMark{};
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) {
    if (errno == ENOENT) return true;
    return error = systemError(file, errno), false;
  }
  if (!S_ISREG(status.st_mode)) return error = file.string() + ": not a regular file", false;
  mark.exists = true;
  mark.inode = status.st_ino;
  mark.size = static_cast<uint64_t>(status.st_size);
  mark.changed = static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
  return true;
}

// The byte before `size` in the file.
bool byteBefore(const std::filesystem::path& file, uint64_t size, char& byte, std::string& error) {
  std::error_code ec;
  const int fd = dob::os::openFileDescriptor(file, dob::os::OpenMode::Read, ec);
  if (fd < 0) return error = file.string() + ": " + ec.message(), false;
  const ssize_t count = ::pread(fd, &byte, 1, static_cast<off_t>(size - 1));
  const int code = errno;
  ::close(fd);
  if (count != 1) return error = count < 0 ? systemError(file, code) : file.string() + ": shorter than it was", false;
  return true;
}

// What goes before new lines of a file: the header when the file does not exist yet, a line end when its last line
// has none (a line made by hand without one, or a line cut short: the new ones never glue onto it).
bool leadOf(const std::filesystem::path& file, const FileMark& mark, const std::vector<std::string>& columns,
            std::string& lead, std::string& error) {
  lead.clear();
  if (!mark.exists || mark.size == 0) {
    if (!columns.empty()) lead = csvLine(columns);
    return true;
  }
  char last = '\n';
  if (!byteBefore(file, mark.size, last, error)) return false;
  if (last != '\n') lead = "\n";
  return true;
}

bool writeAll(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      if (count == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(count);
  }
  return true;
}

// Appends bytes to a file that holds `start` bytes (made, mode 0600, when there is none), synced unless told not to.
// On a failure what was written of them is cut off again, and a file made here goes.
bool appendAt(const std::filesystem::path& file, uint64_t start, std::string_view bytes, std::string& error,
              bool sync = true) {
  if (bytes.empty()) return true;
  std::error_code ec;
  const int fd = dob::os::openFileDescriptor(file, dob::os::OpenMode::CreateAppend, ec);
  if (fd < 0) return error = file.string() + ": " + ec.message(), false;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || static_cast<uint64_t>(status.st_size) != start) {
    ::close(fd);
    return error = file.string() + ": changed by other hands while the sales were being stored", false;
  }
  if (writeAll(fd, bytes) && (!sync || ::fsync(fd) == 0)) {
    ::close(fd);
    if (start == 0 && sync) dob::os::syncFolder(file.parent_path());
    return true;
  }
  error = systemError(file, errno);
  if (::ftruncate(fd, static_cast<off_t>(start)) == 0) ::fsync(fd);
  ::close(fd);
  if (start == 0) ::unlink(file.c_str());
  return false;
}

// Cuts a file back to `start` bytes; a file that held none goes.
bool cutBack(const std::filesystem::path& file, uint64_t start, std::string& error) {
  FileMark mark;
  if (!markFile(file, mark, error)) return false;
  if (!mark.exists || (mark.size == start && start != 0)) return true;
  if (start == 0) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return error = systemError(file, errno), false;
    dob::os::syncFolder(file.parent_path());
    return true;
  }
  std::error_code ec;
  const int fd = dob::os::openFileDescriptor(file, dob::os::OpenMode::ReadWrite, ec);
  if (fd < 0) return error = file.string() + ": " + ec.message(), false;
  const bool cut = ::ftruncate(fd, static_cast<off_t>(start)) == 0 && ::fsync(fd) == 0;
  if (!cut) error = systemError(file, errno);
  ::close(fd);
  return cut;
}

// How the end of a file compares with what a store meant to append after `start`.
enum class Tail {
  Whole,  // all of it
  Begun,  // a beginning of it, perhaps nothing
  Other,  // anything else: other hands were at work
};

bool tailOf(const std::filesystem::path& file, uint64_t start, const std::string& meant, Tail& tail,
            std::string& error) {
  FileMark mark;
  if (!markFile(file, mark, error)) return false;
  if (!mark.exists) {
    tail = start != 0 ? Tail::Other : meant.empty() ? Tail::Whole : Tail::Begun;
    return true;
  }
  if (mark.size < start || mark.size - start > meant.size()) {
    tail = Tail::Other;
    return true;
  }
  std::string found(mark.size - start, '\0');
  std::error_code ec;
  const int fd = dob::os::openFileDescriptor(file, dob::os::OpenMode::Read, ec);
  if (fd < 0) return error = file.string() + ": " + ec.message(), false;
  const ssize_t count = found.empty() ? 0 : ::pread(fd, found.data(), found.size(), static_cast<off_t>(start));
  const int code = errno;
  ::close(fd);
  if (count < 0) return error = systemError(file, code), false;
  if (static_cast<size_t>(count) != found.size() || meant.compare(0, found.size(), found) != 0) {
    tail = Tail::Other;
  } else {
    tail = found.size() == meant.size() ? Tail::Whole : Tail::Begun;
  }
  return true;
}

// ---- the index ----

// A store under way: the last number before and after it, where each file ended, and the bytes it appends.
struct PendingStore {
  int32_t lastBefore = 0, lastAfter = 0;
  uint64_t turnoverStart = 0, documentsStart = 0;
  std::string turnover, document;
  std::string handOver;  // hexadecimal, "-" for none
};

// What the files of the folder hold of a store's appends.
bool tailsOf(const std::filesystem::path& folder, const PendingStore& store, Tail& turnover, Tail& documents,
             std::string& error) {
  return tailOf(folder / kTurnoverName, store.turnoverStart, store.turnover, turnover, error) &&
         tailOf(folder / kDocumentsName, store.documentsStart, store.document, documents, error);
}

// Cuts off what a store appended to the files of the folder.
bool cutBackStore(const std::filesystem::path& folder, const PendingStore& store, std::string& error) {
  return cutBack(folder / kTurnoverName, store.turnoverStart, error) &&
         cutBack(folder / kDocumentsName, store.documentsStart, error);
}

std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

// The file of the index that holds a hand-over comment (hexadecimal): one of 256, by a hash of it (FNV-1a).
unsigned bucketNumberOf(std::string_view hex) {
  uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char c : hex) hash = (hash ^ c) * 1099511628211ULL;
  return static_cast<unsigned>(hash % kBuckets);
}

std::filesystem::path bucketPath(const std::filesystem::path& index, unsigned bucket) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return index / (std::string(kBucketPrefix) + kDigits[bucket >> 4] + kDigits[bucket & 0xF]);
}

std::filesystem::path bucketOf(const std::filesystem::path& index, std::string_view hex) {
  return bucketPath(index, bucketNumberOf(hex));
}

// The number of a hand-over file of the index by its name ("odbiory.3f"); nothing for any other name.
std::optional<unsigned> bucketNamed(const std::string& name) {
  if (name.size() != std::string_view(kBucketPrefix).size() + 2 || !name.starts_with(kBucketPrefix)) return {};
  unsigned bucket = 0;
  for (const char c : name.substr(name.size() - 2)) {
    const auto digit = std::string_view("0123456789abcdef").find(c);
    if (digit == std::string_view::npos) return {};
    bucket = bucket * 16 + static_cast<unsigned>(digit);
  }
  return bucket;
}

// CRC-32 (IEEE 802.3): any change of up to 32 bits in a row, so any one byte changed, changes it.
uint32_t crc32Of(std::string_view bytes) {
  static const std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return table;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char c : bytes) crc = kTable[(crc ^ c) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

bool bucketHolds(const std::filesystem::path& bucket, const std::string& hex, bool& held, std::string& error) {
  held = false;
  std::error_code ec;
  const auto text = dob::os::readWholeFile(bucket, ec);
  if (!text) {
    if (ec == std::errc::no_such_file_or_directory) return true;
    return error = bucket.string() + ": " + ec.message(), false;
  }
  std::istringstream lines(*text);
  for (std::string line; !held && std::getline(lines, line);) held = line == hex;
  return true;
}

// Appends lines to a file of the index, on lines of their own.
bool appendLines(const std::filesystem::path& file, const std::string& lines, std::string& error, bool sync = true) {
  FileMark mark;
  std::string lead;
  return markFile(file, mark, error) && leadOf(file, mark, {}, lead, error) &&
         appendAt(file, mark.size, lead + lines, error, sync);
}

// Makes a file's bytes reach the disk.
bool syncFile(const std::filesystem::path& file, std::string& error) {
  std::error_code ec;
  const int fd = dob::os::openFileDescriptor(file, dob::os::OpenMode::Read, ec);
  if (fd < 0) return error = file.string() + ": " + ec.message(), false;
  const bool synced = ::fsync(fd) == 0;
  if (!synced) error = systemError(file, errno);
  ::close(fd);
  return synced;
}

// What the index accounts for: the last number used, the two files and the hand-over files that exist (by number)
// as they were after the last store.
struct IndexState {
  int32_t lastNumber = 0;
  FileMark documents, turnover;
  std::map<unsigned, FileMark> buckets;
};

// Both files of the folder as they are now.
bool markFiles(const std::filesystem::path& folder, IndexState& state, std::string& error) {
  return markFile(folder / kDocumentsName, state.documents, error) &&
         markFile(folder / kTurnoverName, state.turnover, error);
}

void putMark(std::ostream& out, const FileMark& mark) {
  out << ' ' << mark.exists << ' ' << mark.inode << ' ' << mark.size << ' ' << mark.changed;
}

bool getMark(std::istream& in, FileMark& mark) {
  return static_cast<bool>(in >> mark.exists >> mark.inode >> mark.size >> mark.changed);
}

// One line: the version, the last number, the marks of the two files, the count of hand-over files and each
// one's number and mark, and last the CRC-32 of all that precedes it (hexadecimal): a byte of it changed in place,
// which leaves every mark as it was, makes the state one that is not taken.
std::string stateText(const IndexState& state) {
  std::ostringstream out;
  out << kStateName << ' ' << kStateVersion << ' ' << state.lastNumber;
  putMark(out, state.documents);
  putMark(out, state.turnover);
  out << ' ' << state.buckets.size();
  for (const auto& [bucket, mark] : state.buckets) {
    out << ' ' << bucket;
    putMark(out, mark);
  }
  const std::string body = out.str();
  char check[16];
  std::snprintf(check, sizeof check, " %08x\n", crc32Of(body));
  return body + check;
}

std::optional<IndexState> parseState(const std::string& text) {
  const size_t checkAt = text.rfind(' ');
  if (checkAt == std::string::npos || text.size() != checkAt + 10 || text.back() != '\n') return std::nullopt;
  char check[16];
  std::snprintf(check, sizeof check, "%08x", crc32Of(std::string_view(text).substr(0, checkAt)));
  if (text.compare(checkAt + 1, 8, check) != 0) return std::nullopt;
  std::istringstream in(text.substr(0, checkAt));
  std::string tag;
  int version = 0;
  size_t count = 0;
  IndexState state;
  if (!(in >> tag >> version >> state.lastNumber) || tag != kStateName || version != kStateVersion ||
      state.lastNumber < 0 || !getMark(in, state.documents) || !getMark(in, state.turnover) || !(in >> count) ||
      count > kBuckets) {
    return std::nullopt;
  }
  for (size_t n = 0; n < count; ++n) {
    unsigned bucket = 0;
    FileMark mark;
    if (!(in >> bucket) || bucket >= kBuckets || !getMark(in, mark) || !mark.exists) return std::nullopt;
    state.buckets[bucket] = mark;
  }
  std::string rest;
  if (in >> rest || state.buckets.size() != count) return std::nullopt;
  return state;
}

std::string pendingText(const PendingStore& store) {
  std::ostringstream out;
  out << kPendingName << ' ' << kIndexVersion << ' ' << store.lastBefore << ' ' << store.lastAfter << ' '
      << store.turnoverStart << ' ' << store.turnover.size() << ' ' << store.documentsStart << ' '
      << store.document.size() << ' ' << store.handOver << '\n'
      << store.turnover << store.document;
  return out.str();
}

std::optional<PendingStore> parsePending(const std::string& text) {
  const size_t end = text.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::istringstream in(text.substr(0, end));
  std::string tag;
  int version = 0;
  size_t turnoverSize = 0, documentSize = 0;
  PendingStore store;
  if (!(in >> tag >> version >> store.lastBefore >> store.lastAfter >> store.turnoverStart >> turnoverSize >>
        store.documentsStart >> documentSize >> store.handOver) ||
      tag != kPendingName || version != kIndexVersion || store.lastBefore < 0 || store.lastAfter < store.lastBefore ||
      text.size() - end - 1 != turnoverSize + documentSize) {
    return std::nullopt;
  }
  store.turnover = text.substr(end + 1, turnoverSize);
  store.document = text.substr(end + 1 + turnoverSize);
  return store;
}

bool removeFile(const std::filesystem::path& file, std::string& error) {
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return true;
  return error = systemError(file, errno), false;
}

// Removes a file of the index whose going must outlive a power cut: the note of a store that is finished, the
// state of an index about to be made again.
bool removeDurably(const std::filesystem::path& file, std::string& error) {
  std::error_code ec;
  if (dob::os::removeFileDurably(file, ec)) return true;
  return error = file.string() + ": " + ec.message(), false;
}

// The hand-over files of the index as they are now.
bool markBuckets(const std::filesystem::path& index, std::map<unsigned, FileMark>& buckets, std::string& error) {
  buckets.clear();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(index, ec)) {
    const auto bucket = bucketNamed(entry.path().filename().string());
    if (bucket && !markFile(entry.path(), buckets[*bucket], error)) return false;
  }
  if (ec) return error = index.string() + ": " + ec.message(), false;
  return true;
}

bool makeIndexFolder(const std::filesystem::path& index, std::string& error) {
  if (::mkdir(index.c_str(), 0700) == 0) {
    dob::os::syncFolder(index.parent_path());
    return true;
  }
  if (errno != EEXIST) return error = systemError(index, errno), false;
  struct stat status {};
  if (::lstat(index.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return error = index.string() + ": not a folder", false;
  }
  return true;
}

// The hand-over comments of an index being made again, gathered by file and written out a block at a time, each
// file synced once at the end (the state of the index, written after them, is what makes them count). The old
// index goes first, so that an index whose making was cut short is never taken for a whole one.
class NewHandOvers {
 public:
  NewHandOvers(std::filesystem::path index, bool write, std::string& error) : index_(std::move(index)), write_(write) {
    if (!write_) return;
    write_ = removeDurably(index_ / kStateName, error);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(index_, ec)) {
      if (write_ && entry.path().filename().string().starts_with(kBucketPrefix)) {
        write_ = removeFile(entry.path(), error);
      }
    }
  }
  bool writing() const { return write_; }
  void add(const std::string& hex) {
    if (!write_) return;
    const std::string line = hex + "\n";
    held_[bucketOf(index_, hex)] += line;
    heldBytes_ += line.size();
  }
  // Writes out what is gathered when it is a block's worth.
  void flush(std::string& error) {
    if (write_ && heldBytes_ >= kBucketsHeld) write_ = writeOut(error);
  }
  // Writes out the rest and syncs every file written; false when the index could not be written.
  bool finish(std::string& error) {
    write_ = write_ && writeOut(error);
    for (const auto& bucket : written_) write_ = write_ && syncFile(bucket, error);
    return write_;
  }

 private:
  bool writeOut(std::string& error) {
    for (const auto& [bucket, lines] : held_) {
      if (!appendLines(bucket, lines, error, false)) return false;
      written_.insert(bucket);
    }
    held_.clear();
    heldBytes_ = 0;
    return true;
  }

  std::filesystem::path index_;
  bool write_;
  std::map<std::filesystem::path, std::string> held_;
  size_t heldBytes_ = 0;
  std::set<std::filesystem::path> written_;
};

}  // namespace

bool isHandOverComment(std::string_view comment) {
  return comment.size() > kHandOverPrefix.size() && comment.starts_with(kHandOverPrefix);
}

// ---- SalesFolder ----

// The state of the index as it was last written, when it reads back whole.
struct SalesFolder::Recorded {
  bool trusted = false;
  IndexState state;

  // Whether a hand-over file is as the index left it (absent when the index has none of that number).
  bool bucketAsLeft(unsigned bucket, const FileMark& now) const {
    if (!trusted) return false;
    const auto found = state.buckets.find(bucket);
    return found == state.buckets.end() ? !now.exists : found->second == now;
  }
};

SalesFolder::SalesFolder(std::filesystem::path folder)
    : folder_(std::move(folder)), recorded_(std::make_unique<Recorded>()) {
  lockFd_ = ::open((folder_ / kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  while (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

SalesFolder::~SalesFolder() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::unique_ptr<SalesFolder> SalesFolder::open(const std::filesystem::path& folder, Use use, std::string& error) {
  std::unique_ptr<SalesFolder> opened(new SalesFolder(folder));
  if (!opened->prepare(error)) return nullptr;
  if (use == Use::Store && !opened->indexWritable_) {
    error = opened->indexError_;
    return nullptr;
  }
  return opened;
}

bool SalesFolder::prepare(std::string& error) {
  const std::filesystem::path index = folder_ / kIndexName;
  if (!makeIndexFolder(index, indexError_)) indexWritable_ = false;
  std::error_code ec;
  const auto text = dob::os::readWholeFile(index / kStateName, ec);
  if (const auto state = text ? parseState(*text) : std::nullopt) {
    recorded_->state = *state;
    recorded_->trusted = true;
  }
  bool settled = false;
  if (!finishStoreCutShort(settled, error)) return false;
  if (settled) return true;
  // The index as it stands, when it accounts for the files as they are.
  IndexState now;
  if (recorded_->trusted && markFiles(folder_, now, error) && now.documents == recorded_->state.documents &&
      now.turnover == recorded_->state.turnover) {
    lastNumber_ = recorded_->state.lastNumber;
    return true;
  }
  return readFiles(error);
}

bool SalesFolder::finishStoreCutShort(bool& settled, std::string& error) {
  settled = false;
  const std::filesystem::path file = folder_ / kIndexName / kPendingName;
  std::error_code ec;
  const auto text = dob::os::readWholeFile(file, ec);
  if (!text) {
    if (ec == std::errc::no_such_file_or_directory) return true;
    return error = file.string() + ": " + ec.message(), false;
  }
  const auto pending = parsePending(*text);
  Tail turnover = Tail::Other;
  Tail documents = Tail::Other;
  if (pending && !tailsOf(folder_, *pending, turnover, documents, error)) return false;
  if (turnover == Tail::Other || documents == Tail::Other) {
    // Other hands were at work since: the files are read through, and nothing is cut.
    if (!removeDurably(file, indexError_)) indexWritable_ = false;
    return true;
  }
  // A store whose document's line is whole was complete; any other is taken back: what it appended goes, and
  // nothing else.
  const bool whole = turnover == Tail::Whole && documents == Tail::Whole;
  if (!whole && !cutBackStore(folder_, *pending, indexError_)) {
    indexWritable_ = false;
    settled = true;
    lastNumber_ = pending->lastBefore;
    return true;
  }
  // The note's numbers count only where they agree with the state of the index they were taken from: a store
  // starts from the last number the state holds and numbers one document. Otherwise one of the two was changed
  // since, and the numbers are taken from the files.
  const int32_t numbered = pending->document.empty() ? 0 : 1;
  if (!recorded_->trusted || pending->lastBefore != recorded_->state.lastNumber ||
      pending->lastAfter != pending->lastBefore + numbered) {
    if (!removeDurably(file, indexError_)) indexWritable_ = false;
    return true;
  }
  settled = true;
  lastNumber_ = whole ? pending->lastAfter : pending->lastBefore;
  const std::string handOver = whole && pending->handOver != "-" ? pending->handOver : std::string();
  if (!recordStore(lastNumber_, handOver, indexError_)) indexWritable_ = false;
  return true;
}

bool SalesFolder::readFiles(std::string& error) {
  const std::filesystem::path index = folder_ / kIndexName;
  recorded_->trusted = false;
  IndexState state;
  if (!markFiles(folder_, state, error)) return false;
  NewHandOvers handOvers(index, indexWritable_, indexError_);
  int32_t last = 0;
  const auto commentAt = static_cast<size_t>(
      std::find(kDocumentColumns.begin(), kDocumentColumns.end(), "Komentarz") - kDocumentColumns.begin());
  const auto document = [&](const std::vector<std::string>& fields, int32_t number) {
    last = std::max(last, number);
    if (isHandOverComment(fields[commentAt])) handOvers.add(hexOf(fields[commentAt]));
    handOvers.flush(indexError_);
  };
  const auto line = [&](const std::vector<std::string>&, int32_t number) { last = std::max(last, number); };
  if (!readThrough(folder_, kDocuments, document, error) || !readThrough(folder_, kTurnover, line, error)) {
    return false;
  }
  lastNumber_ = state.lastNumber = last;
  std::error_code ec;
  if (!handOvers.finish(indexError_) || !markBuckets(index, state.buckets, indexError_)) {
    indexWritable_ = false;
  } else if (indexWritable_ && !dob::os::writeWholeFile(index / kStateName, stateText(state), ec)) {
    indexWritable_ = false;
    indexError_ = (index / kStateName).string() + ": " + ec.message();
  } else if (indexWritable_) {
    recorded_->state = std::move(state);
    recorded_->trusted = true;
  }
  return true;
}

bool SalesFolder::remakeIndex(std::string& error) {
  if (!readFiles(error)) return false;
  if (!indexWritable_) {
    return error = (folder_ / kIndexName).string() +
                   ": the index does not match the files and cannot be made again: " + indexError_,
           false;
  }
  return true;
}

bool SalesFolder::recordStore(int32_t lastNumber, const std::string& handOver, std::string& error) {
  const std::filesystem::path index = folder_ / kIndexName;
  IndexState state = recorded_->state;
  if (!handOver.empty()) {
    const unsigned number = bucketNumberOf(handOver);
    const std::filesystem::path bucket = bucketPath(index, number);
    FileMark mark;
    if (!markFile(bucket, mark, error)) return false;
    if (!recorded_->bucketAsLeft(number, mark)) {
      // The hand-over file is not as the index left it (lost, cut or changed): the files hold the store whole, so
      // the index is made again from them, and the note goes.
      return remakeIndex(error) && removeDurably(index / kPendingName, error);
    }
    bool held = false;
    if (!bucketHolds(bucket, handOver, held, error)) return false;
    if (!held && !appendLines(bucket, handOver + "\n", error)) return false;
    if (!markFile(bucket, state.buckets[number], error)) return false;
  }
  state.lastNumber = lastNumber;
  std::error_code ec;
  if (!markFiles(folder_, state, error)) return false;
  if (!dob::os::writeWholeFile(index / kStateName, stateText(state), ec)) {
    return error = (index / kStateName).string() + ": " + ec.message(), false;
  }
  recorded_->state = std::move(state);
  recorded_->trusted = true;
  lastNumber_ = lastNumber;
  return removeDurably(index / kPendingName, error);
}

bool SalesFolder::append(const SalesAppend& what, std::string& error) {
  const std::filesystem::path documentsFile = folder_ / kDocumentsName;
  const std::filesystem::path turnoverFile = folder_ / kTurnoverName;
  const std::filesystem::path pendingFile = folder_ / kIndexName / kPendingName;
  FileMark documents;
  FileMark turnover;
  std::string documentLead;
  std::string turnoverLead;
  if (!markFile(documentsFile, documents, error) || !markFile(turnoverFile, turnover, error) ||
      !leadOf(documentsFile, documents, kDocumentColumns, documentLead, error) ||
      !leadOf(turnoverFile, turnover, kTurnoverColumns, turnoverLead, error)) {
    return false;
  }
  PendingStore store;
  store.lastBefore = lastNumber_;
  store.lastAfter = what.lastNumber;
  store.turnoverStart = turnover.size;
  store.documentsStart = documents.size;
  if (!what.turnover.empty()) store.turnover = turnoverLead + what.turnover;
  if (!what.document.empty()) store.document = documentLead + what.document;
  store.handOver = what.handOver.empty() ? "-" : hexOf(what.handOver);
  // A store that fails is taken back while the files hold nothing of other hands after its start; otherwise its
  // note stays, and the next store reads the files through.
  const auto takeBack = [&] {
    std::string ignored;
    Tail turnoverTail = Tail::Other;
    Tail documentsTail = Tail::Other;
    if (tailsOf(folder_, store, turnoverTail, documentsTail, ignored) && turnoverTail != Tail::Other &&
        documentsTail != Tail::Other && cutBackStore(folder_, store, ignored)) {
      recordStore(store.lastBefore, {}, ignored);
    }
    return false;
  };
  std::error_code ec;
  if (!dob::os::writeWholeFile(pendingFile, pendingText(store), ec)) {
    return error = pendingFile.string() + ": " + ec.message(), false;
  }
  if (!appendAt(turnoverFile, store.turnoverStart, store.turnover, error)) return takeBack();
  dob::os::faultPoint("host:lines-stored");
  if (!appendAt(documentsFile, store.documentsStart, store.document, error)) return takeBack();
  dob::os::faultPoint("host:document-stored");
  // The document is stored. An index that cannot take it in now is finished by the next store, from the note.
  std::string indexFault;
  recordStore(what.lastNumber, what.handOver.empty() ? std::string() : store.handOver, indexFault);
  lastNumber_ = what.lastNumber;
  return true;
}

bool SalesFolder::nextNumber(int32_t& number, std::string& error) const {
  if (lastNumber_ >= kLastDocumentNumber) return error = noNumberLeft(folder_), false;
  number = lastNumber_ + 1;
  return true;
}

bool SalesFolder::holdsHandOver(const std::string& comment, bool& held, std::string& error) {
  const std::string hex = hexOf(comment);
  const unsigned number = bucketNumberOf(hex);
  const std::filesystem::path bucket = bucketPath(folder_ / kIndexName, number);
  FileMark mark;
  if (!markFile(bucket, mark, error)) return false;
  // A hand-over file that is not as the index left it (lost, cut, changed) could miss a hand-over stored before:
  // the hand-overs are read from the files again first.
  if (!recorded_->bucketAsLeft(number, mark) && !remakeIndex(error)) return false;
  return bucketHolds(bucket, hex, held, error);
}

std::string noNumberLeft(const std::filesystem::path& folder) {
  return (folder.empty() ? std::string() : folder.string() + ": ") + "document number " +
         std::to_string(kLastDocumentNumber) +
         ", the largest a document can have, is used: no further document can be numbered (store the sales into "
         "another folder)";
}

bool checkSalesFolder(const std::filesystem::path& folder, int32_t& lastNumber, std::string& error) {
  const auto opened = SalesFolder::open(folder, SalesFolder::Use::Check, error);
  int32_t next = 0;
  if (!opened || !opened->nextNumber(next, error)) return false;
  lastNumber = opened->lastNumber();
  return true;
}

}  // namespace dob::host
