// A sales folder: the documents and turnover lines the host stores, and its index of them.
//
//   dokumenty.csv               the documents, one a line (kDocumentColumns); stores only ever append to it
//   obroty.csv                  their turnover lines (kTurnoverColumns), appended the same way
//   .sprzedaz.lck               stores into one folder take turns on it (flock), also across processes
//   .sprzedaz.indeks/stan       what the index accounts for: the last document number used, and each file as it
//                               was after the last store (inode, size, change time): the two files and every
//                               odbiory.XX; last a checksum (CRC-32) of the line
//   .sprzedaz.indeks/odbiory.XX the comments of the stored documents that name a sales hand-over, spread over 256
//                               files by a hash of the comment (hexadecimal UTF-8, one a line)
//   .sprzedaz.indeks/zapis      a store under way: where each file ended before it and the bytes it appends
//
// So a store costs what its own document costs, however many the folder holds: the numbering and the check for
// a hand-over stored before read the index, and the files are appended to, never written anew.
//
// The index is a summary of the two files. Whenever it does not account for them (it is missing, or the files
// were changed by other hands) or its own files are not as it left them (a state whose checksum does not hold, as a
// byte changed in place leaves it; a hand-over file lost, cut or changed, found when a store consults it), the
// files are read through once and the index is made again: a number is never taken from a state that was
// changed, and a hand-over stored before is always found. A file the host could not read back whole refuses the
// folder with the reason, and nothing is written: a header that is not the host's own (none at all, as a file
// made by hand leaves it, or other or renamed columns), a record whose fields do not match its header or that is
// longer than 1 MiB (no record of the host's comes near it, and a file that is not the host's is not read into
// memory whole), a document number that is not one (1 to 2147483647 in Nr; 0 to 2147483647 in Dokument, 0 for a
// line of no document). Numbers go on after the largest found in either
// file, so lines left by a store of other hands are never taken for those of a new document.
//
// The tests that show it: host/tests/sales_test.cpp (the refused files, the numbers' end, stores cut short at
// their steps and killed at random moments, a full disk, an index lost, out of date or damaged, a large folder);
// bench/sales for the cost of a store in a folder of a million documents.
//
// A store first writes what it is about to append (zapis), then the turnover lines, then the document's line:
// that line is what makes the document stored. When a store was cut short (killed, a power cut, a full disk),
// the next one finds zapis and looks at what follows the old ends of the files: all that the store meant to
// append (it was complete: the index takes it in), or a beginning of it (the store is undone: those bytes, and
// only those, are cut off, so that nothing is glued onto a cut line and no line of an unstored document stays),
// or anything else (other hands were at work: the files are read through as above, nothing cut). The note's
// numbers are taken only where they agree with the state it started from; otherwise the files give them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dob::host {

extern const std::vector<std::string> kDocumentColumns;
extern const std::vector<std::string> kTurnoverColumns;

// The largest document number: after it no document can be stored in the folder.
inline constexpr int32_t kLastDocumentNumber = INT32_MAX;

// Whether a document's comment (UTF-8) names a sales hand-over: "Odbiór sprzedaży nr <id>", as the register
// drivers name the sales they hand over again after an interruption.
bool isHandOverComment(std::string_view comment);

// What one store appends: the turnover lines (obroty.csv, without a header), the document's line (dokumenty.csv;
// empty for lines of no document), the number the folder has used last afterwards, and the document's comment
// when it names a hand-over.
struct SalesAppend {
  int32_t lastNumber = 0;
  std::string turnover;
  std::string document;
  std::string handOver;
};

class SalesFolder {
 public:
  enum class Use {
    Check,  // see whether a store could go ahead: a folder whose index cannot be written is not refused here
    Store,  // for a store: the index must be written
  };

  // Takes the folder's turn (held while the object lives), finishes or undoes a store cut short and makes the
  // index again when it does not account for the files. Nothing with `error` when the folder is refused.
  static std::unique_ptr<SalesFolder> open(const std::filesystem::path& folder, Use use, std::string& error);
  ~SalesFolder();
  SalesFolder(const SalesFolder&) = delete;
  SalesFolder& operator=(const SalesFolder&) = delete;

  int32_t lastNumber() const { return lastNumber_; }
  // The number of the next document; false with `error` when the folder's numbers have run out.
  bool nextNumber(int32_t& number, std::string& error) const;
  // Whether a document with this comment (UTF-8, naming a hand-over) is stored. The index is made again from the
  // files first when the hand-over file consulted is not as the index left it. False with `error` when the index
  // cannot be read, or cannot be made again.
  bool holdsHandOver(const std::string& comment, bool& held, std::string& error);
  // Appends as described above. False with `error`: nothing of it stays in the files.
  bool append(const SalesAppend& what, std::string& error);

 private:
  explicit SalesFolder(std::filesystem::path folder);
  bool prepare(std::string& error);
  // Finishes or undoes a store cut short (`settled`), or leaves the files to be read through.
  bool finishStoreCutShort(bool& settled, std::string& error);
  // Reads the files through and makes the index again.
  bool readFiles(std::string& error);
  // Takes a store the files hold whole into the index: its hand-over (hexadecimal, empty for none), the last number
  // used, the files as they are now; the store's note goes.
  bool recordStore(int32_t lastNumber, const std::string& handOver, std::string& error);
  // Reads the files through and makes the index again; false with `error` when it cannot be written.
  bool remakeIndex(std::string& error);

  struct Recorded;
  std::filesystem::path folder_;
  std::unique_ptr<Recorded> recorded_;
  int lockFd_ = -1;
  int32_t lastNumber_ = 0;
  bool indexWritable_ = true;
  std::string indexError_;  // why the index could not be written
};

// Why no further document can be numbered (in `folder`, when not empty).
std::string noNumberLeft(const std::filesystem::path& folder);

// Whether a store into the folder could go ahead: its files read back whole and a document number is left.
// `lastNumber` the last number used there. False with `error` otherwise.
bool checkSalesFolder(const std::filesystem::path& folder, int32_t& lastNumber, std::string& error);

}  // namespace dob::host
