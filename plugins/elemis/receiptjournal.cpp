/*
 * Wraps the schema's receipt journal for the plug-in. The two queries keep only the documents
 * whose state receipt::isUnresolved accepts. Both record overloads return 0 when the journal
 * writes the state; otherwise they pass the std::error_code to failed, which reports it through
 * SetError with the journal file's path and the error's text and returns that error number.
 */
#include "plugins/elemis/receiptjournal.h"

#include <system_error>

#include "devbase/devbase.h"
#include "platform/text/format.h"

namespace plugelemis {

namespace receipt = dob::schemas::receipt;

namespace {
constexpr const char* kNotRecorded = "Nie mo\xbfna zapisa\xe6 stanu paragonu w pliku \"%s\": %s";
}  // namespace

ReceiptJournal::ReceiptJournal(const std::filesystem::path& folder) : m_journal(folder / receipt::kJournalFile) {}

std::vector<receipt::Document> ReceiptJournal::unresolved() const {
  std::vector<receipt::Document> documents;
  for (receipt::Document& document : m_journal.unconfirmed()) {
    if (receipt::isUnresolved(document.state)) documents.push_back(std::move(document));
  }
  return documents;
}

std::optional<receipt::Document> ReceiptJournal::lastUnresolved() const {
  std::optional<receipt::Document> last = m_journal.last();
  // Only the newest document is looked at: when it is resolved the result is empty, even if older
  // documents are still unresolved.
  if (last && !receipt::isUnresolved(last->state)) last.reset();
  return last;
}

int ReceiptJournal::record(const char* state) {
  std::error_code error;
  return m_journal.record(state, error) ? 0 : failed(error);
}

int ReceiptJournal::record(const std::string& identity, const char* state) {
  std::error_code error;
  return m_journal.record(identity, state, error) ? 0 : failed(error);
}

int ReceiptJournal::failed(const std::error_code& error) const {
  return SetError(dob::text::format(kNotRecorded, m_journal.file().string().c_str(), error.message().c_str()));
}

}  // namespace plugelemis
