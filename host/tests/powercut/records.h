// The log of a road run as a power cut would judge it: one text file that every process of the road appends to
// (O_APPEND, one write a line, so the lines of several processes keep the order in which they happened), and a
// payload file beside it for each copy it names. Lines:
//
//   P <pid>                   a process of the road started (the cut ends every one of them)
//   F <key> <payload>         a file reached the disk: the payload holds its bytes as they were synced
//   D <key> <payload>         a folder reached the disk: the payload lists its entries ("<key> <d|f> <hex name>")
//   T <pid> <hex>             a process wrote a frame to a terminal (the device's line)
//   C <pid>                   the power cut: nothing after this line reached the disk or the device
//
// A key names an inode ("<device>:<inode>"), so a file keeps its synced bytes across renames and a name follows its
// folder's synced listing. Only files and folders under the watched folders are recorded.
//
// Written with plain system calls only: the code runs inside the interposed write() and sync calls of the road's
// processes (preload.cpp) as well as in the tests (powercut.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dob::powercut {

inline constexpr const char* kLogVariable = "DOB_POWERCUT_LOG";      // the log's folder
inline constexpr const char* kWatchVariable = "DOB_POWERCUT_WATCH";  // watched folders, ':' between them
inline constexpr const char* kFrameVariable = "DOB_POWERCUT_FRAME";  // the frame the cut waits for (hex; any)
inline constexpr const char* kAtVariable = "DOB_POWERCUT_AT";        // the cut comes after its Nth writing
inline constexpr const char* kLogFile = "log";
inline constexpr const char* kCutMark = "cut";  // beside the log: made by the cutting process before its cut line

// A writer of the log of one folder; `write` is the system's write (not an interposed one).
class LogWriter {
 public:
  using WriteCall = ssize_t (*)(int, const void*, size_t);
  LogWriter(std::string folder, WriteCall write) : folder_(std::move(folder)), write_(write) {}

  // Appends one line (the newline is added). False when it could not be written whole.
  bool line(const std::string& text) const;
  // Copies what the path holds (a file's bytes, a folder's listing), the inode `key`, to a new payload file; false
  // with nothing written when it cannot be read. `kind` is 'F' or 'D'; the line to append is returned in `record`.
  bool copy(const std::string& path, const std::string& key, char kind, std::string& record) const;
  // Copies every file and folder under `root` (itself included); the lines to append are added to `records`.
  void copyTree(const std::string& root, std::vector<std::string>& records) const;

  const std::string& folder() const { return folder_; }

 private:
  bool writeFile(const std::string& path, const std::string& bytes) const;
  std::string newPayloadName() const;

  std::string folder_;
  WriteCall write_;
};

// "<device>:<inode>" of a path (not following a last symbolic link) or of an open descriptor; empty when it cannot
// be looked at.
std::string keyOf(const std::string& path);
std::string keyOfDescriptor(int fd);
// Lower-case hexadecimal of bytes, and back (false for a text that is not).
std::string toHex(const void* bytes, size_t size);
bool fromHex(const std::string& hex, std::string& bytes);
// The bytes of a file; false when it cannot be read.
bool readFile(const std::string& path, std::string& bytes);
// Whether `path` lies under (or is) one of the ':'-separated folders.
bool underOneOf(const std::string& path, const std::string& folders);

}  // namespace dob::powercut
