// The plug-in's side of the receipt journal (framework/schemas/receiptjournal.h): the steps of the receipt of the
// document the driver started last, each on the disk before the step is taken, and, at load, the settling of the
// documents an interrupted run left unresolved. A step that cannot be recorded is an error of the operation (its
// message names the file and the reason), so the step is not taken.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "framework/schemas/receiptjournal.h"

namespace plugelemis {

class ReceiptJournal {
public:
  // A journal that records nothing (the plug-in's operations driven without a data folder).
  ReceiptJournal() = default;
  // The journal of the data folder `folder` (empty: the current folder).
  explicit ReceiptJournal(const std::filesystem::path& folder);

  // The documents whose receipt may be open in the printer, or whose payment's outcome is not known, oldest first.
  std::vector<dob::schemas::receipt::Document> unresolved() const;
  // The document started last, when its receipt may be open or its payment's outcome is not known.
  std::optional<dob::schemas::receipt::Document> lastUnresolved() const;
  // Records a step of the document started last before it is taken. 0, or the error number (with its message).
  int record(const char* state);
  // Records the state of the document `identity`. 0, or the error number (with its message).
  int record(const std::string& identity, const char* state);

private:
  int failed(const std::error_code& error) const;

  dob::schemas::receipt::Journal m_journal;
};

}  // namespace plugelemis
