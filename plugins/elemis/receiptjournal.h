// The plug-in's side of the receipt journal (framework/schemas/receiptjournal.h): the steps of a receipt as they
// happen (a receipt may be open, its payment is sent, the printer took it, it was cancelled), each made durable
// before the step, and at load the resolution of a journal that an interrupted run left unresolved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace plugelemis {

class ReceiptJournal {
public:
  // A journal that records nothing (the plug-in's operations driven without a data folder).
  ReceiptJournal() = default;
  // The journal of the data folder `folder` (empty: the current folder).
  explicit ReceiptJournal(const std::filesystem::path& folder);

  // The last state recorded (empty when none).
  std::string lastState() const;
  // A receipt may be open in the printer, or the outcome of its payment is not known.
  bool unresolved() const;
  // Records a step before it is taken. 0, or the error number (with its message) when it cannot be recorded.
  int record(const char* state);

private:
  std::optional<std::filesystem::path> m_file;
};

}  // namespace plugelemis
