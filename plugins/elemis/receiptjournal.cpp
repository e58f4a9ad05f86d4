#include "plugins/elemis/receiptjournal.h"

#include <system_error>
#include <vector>

#include "framework/schemas/receiptjournal.h"
#include "devbase/devbase.h"
#include "platform/os/linejournal.h"
#include "platform/text/format.h"

namespace plugelemis {

namespace receipt = dob::schemas::receipt;

namespace {
constexpr const char* kNotRecorded = "Nie mo\xbfna zapisa\xe6 stanu paragonu w pliku \"%s\": %s";
}  // namespace

ReceiptJournal::ReceiptJournal(const std::filesystem::path& folder) : m_file(folder / receipt::kJournalFile) {}

std::string ReceiptJournal::lastState() const {
  if (!m_file) return {};
  std::string state;
  const std::string documentPrefix = std::string(receipt::kDocument) + " ";
  for (const std::string& line : dob::os::readLineJournal(*m_file)) {
    if (line.rfind(documentPrefix, 0) == 0) {
      state.clear();  // a new print
    } else if (!line.empty() && line != receipt::kConfirmed) {
      state = line;
    }
  }
  return state;
}

bool ReceiptJournal::unresolved() const {
  const std::string state = lastState();
  return state == receipt::kPrinting || state == receipt::kPaying;
}

int ReceiptJournal::record(const char* state) {
  if (!m_file) return 0;
  std::error_code error;
  if (dob::os::appendLineJournal(*m_file, state, error)) return 0;
  return SetError(dob::text::format(kNotRecorded, m_file->string().c_str(), error.message().c_str()));
}

}  // namespace plugelemis
