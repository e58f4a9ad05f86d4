// The receipt journal of a direct-printer device: where it is kept, and the journal its jobs keep.
//
// Each device configuration keeps its journal in a folder of its own, named by the configuration's id (the host's
// IdDobUF, which stays when the device is renamed and differs between devices whatever their names): the file
// paragon.stan in `<data folder>/<id>/`, or in `<the user's private folder>/<id>/` when the configuration names no
// data folder. Both folders are made (mode 0700) when missing. Earlier runs kept the journal in the data folder under
// the device's name ("<name> - paragon.stan", the name kept to the characters a dump name keeps); such a file is
// taken over once, by the first job of the device that finds it, and the per-id file is used from then on.
//
// The journal holds every document whose outcome the host has not confirmed, in the lines of
// framework/schemas/receiptjournal.h, each line on the disk before the step it announces; every read goes to the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "framework/schemas/receiptjournal.h"

namespace directprinter {

// One document of the journal: its identity (the document number) and the state its last line gave it: "" (started,
// nothing more), "druk", "zaplata" (its end may have gone to the printer), "zarejestrowany" (the printer registered
// it), "anulowany" (the printer did not register it).
struct ReceiptDocument {
  std::string identity;
  std::string state;
  bool operator==(const ReceiptDocument&) const = default;
};

// The journal of one file; without a file it records and reads nothing.
class ReceiptJournal {
 public:
  ReceiptJournal() = default;
  explicit ReceiptJournal(std::filesystem::path file) : file_(std::move(file)) {}
  const std::filesystem::path& file() const { return file_; }

  // Every document not confirmed, oldest first.
  std::vector<ReceiptDocument> unconfirmed() const;
  std::optional<ReceiptDocument> find(const std::string& identity) const;
  // The document started last, when it is not confirmed.
  std::optional<ReceiptDocument> last() const;

  // Starts a document: the file is written anew (a new file synced, then renamed over the old one) with the
  // documents that still matter (unresolved, or registered with the host not told) and then "dokument <identity>";
  // an earlier entry of the same identity goes; beyond 1000 kept documents the oldest go.
  bool start(const std::string& identity, std::error_code& error);
  // A state of the document started last ("<state>"), or of a named one ("<state> <identity>").
  bool record(const char* state, std::error_code& error);
  bool record(const std::string& identity, const char* state, std::error_code& error);
  // The host stored the outcome of the document.
  bool confirm(const std::string& identity, std::error_code& error);
  // Whether the journal can be written now: its path is a regular file or nothing (not a folder, a link or anything
  // else), and a file of one journal line can be written beside it (and is removed again).
  bool writable(std::error_code& error) const;

 private:
  struct Entry {
    ReceiptDocument document;
    bool confirmed = false;
  };
  // The documents the file names, in the order they were started (a document started again moves to the end).
  std::vector<Entry> read() const;
  bool append(const std::string& line, std::error_code& error);

  std::filesystem::path file_;
};

// An unresolved document: a receipt of it may be open in the printer or its end may have gone out ("druk",
// "zaplata").
bool isUnresolved(const std::string& state);
bool isRegistered(const std::string& state);

// The journal file of a device: `<folder>/<deviceId>/paragon.stan`, `folder` the data folder (code page 1250) or,
// when it is empty, the user's private folder.
std::filesystem::path receiptJournalFile(const std::string& dataFolder, int32_t deviceId);
// The journal file earlier runs kept for the device, named after it.
std::filesystem::path namedReceiptJournalFile(const std::string& dataFolder, const std::string& deviceName);
// Makes the folders of the device's journal (mode 0700) and takes over a journal named after the device when the
// device has none of its own yet. The journal's file; `error` says why when its folder cannot be made (the file is
// then no journal: nothing can be kept in it).
std::filesystem::path prepareReceiptJournal(const std::string& dataFolder, int32_t deviceId,
                                            const std::string& deviceName, std::error_code& error);

}  // namespace directprinter
