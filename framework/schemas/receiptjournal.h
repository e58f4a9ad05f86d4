// The receipt journal: the file paragon.stan in a device configuration's data folder (or a file of the device's
// own beside the other devices' files), through which a fiscal-printer driver and its device plug-in know whether
// a receipt was registered in the printer, also when the device program or the host was killed or a report was
// lost. One definition for the drivers and the plug-ins.
//
// The journal keeps every document whose outcome the host has not confirmed, until it is settled and confirmed,
// so that a retry of a document the printer registered is answered "registered" and never printed again, however
// many other documents were printed in between. Lines of text (code page 1250), each made durable before the step
// it announces (platform/os/linejournal.h):
//   dokument <identity>      a document starts, before anything of it goes to the printer; the identity is the
//                            document's (a hash of its elements, or its number)
//   <state>                  a state of the document started last:
//     druk                     the plug-in, before the first line of a receipt: a receipt may be open in the printer
//     zaplata                  before the payment that closes the receipt is sent
//     zarejestrowany           the printer said it registered the receipt
//     anulowany                the receipt was found not registered (and cancelled where one was open)
//     nieustalony              the printer closed the receipt without telling in the same exchange that it took the
//                              payment (it went silent after it, or it was asked only by a later run), so it cannot
//                              tell: only the user's verdict, from the printer's copy, settles it
//   <state> <identity>       a state of the named document
//   potwierdzony [<identity>] the host stored the outcome (of the named document; alone: of the one started last)
//   numer <identity>\t<number> the host's number of the named document, where its identity is not that number (a
//                            tab, which identities never hold as it stands, parts the two); a number that would make
//                            the line longer than the journal's readers keep is written as "sha256:" and the 64
//                            hexadecimal digits of its digest, and the document is found by the number all the same
//   tresc <identity>\t<host identity>\t<issue date>\t<sale date>\t<payment date>\t<amount due>
//                            what the host handed over of the named document (HandedOver): the content identity of
//                            the document as the host hands it over (framework/documents/handedover.h), its three
//                            dates as the DATE number in its shortest form that reads back to the same number
//                            (std::to_chars, whatever the locale) and its
//                            amount due as the CURRENCY count of ten-thousandths, in decimal; written right after
//                            "numer" and kept with it; the latest line of a document counts
// "druk", "zaplata" and "nieustalony" as a document's last state are unresolved: for the first two the printer is
// asked before anything else is printed; the third the printer has been asked about already. Identities keep every
// byte: a backslash and control bytes are written as \\ and \xNN. An identity that
// would make a line longer than the journal's readers keep (platform/os/linejournal.h) is kept as "sha256:" and the
// 64 hexadecimal digits of its digest, and a document read from the journal carries that text as its identity.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace dob::schemas::receipt {

inline constexpr const char* kJournalFile = "paragon.stan";
inline constexpr const char* kDocument = "dokument";
inline constexpr const char* kPrinting = "druk";
inline constexpr const char* kPaying = "zaplata";
inline constexpr const char* kRegistered = "zarejestrowany";
inline constexpr const char* kCancelled = "anulowany";
inline constexpr const char* kUndetermined = "nieustalony";
inline constexpr const char* kConfirmed = "potwierdzony";
// What starts the identity under which a document too long to be named in a line is kept.
inline constexpr const char* kDigestPrefix = "sha256:";
inline constexpr const char* kNumber = "numer";
inline constexpr const char* kContents = "tresc";

// The most documents a journal keeps unconfirmed; a new document beyond it lets the oldest go.
inline constexpr std::size_t kUnconfirmedBound = 1000;

// The identity of a document by its contents: a digest (64-bit FNV-1a, 16 hexadecimal digits) of the text that
// holds them, the same for every print of the same contents and another for other contents. The fiscal-printer
// driver names a document in the journal by the digest of its elements as the data file holds them; the host names
// the answers of its print ledger by the digest of the document as it reads it, and the direct printer's driver its
// journal's documents by the digest of the document as it reads it from the host (both through ContentDigest).
std::string contentIdentity(std::string_view contents);

// The content identity of a document given value by value: the digest of the text in which each value stands as its
// length, a colon and its bytes (so that no two lists of values give the same text), taken as the values come,
// without the text kept. Numbers stand in decimal, real numbers as "%.17g" gives them.
class ContentDigest {
 public:
  ContentDigest();
  ContentDigest& operator<<(std::string_view value);
  ContentDigest& operator<<(const char* value) { return *this << std::string_view(value); }
  ContentDigest& operator<<(const std::string& value) { return *this << std::string_view(value); }
  template <std::integral Number>
  ContentDigest& operator<<(Number value) {
    return *this << std::string_view(std::to_string(value));
  }
  ContentDigest& operator<<(double value);
  // contentIdentity of the text the values make.
  std::string identity() const;

 private:
  void take(std::string_view bytes);
  std::uint64_t hash_;
};

// What the host handed over of a document, as the driver that printed it read it: the content identity of the
// document as the host hands it over (framework/documents/handedover.h; the host computes the same of its own files),
// its issue, sale and payment dates (DATE) and its amount due (CURRENCY, ten-thousandths).
struct HandedOver {
  std::string identity;
  double issued = 0, sold = 0, due = 0;
  std::int64_t amountDue = 0;
  bool operator==(const HandedOver&) const = default;
};

// A document of the journal whose outcome the host has not confirmed.
struct Document {
  std::string identity;
  // Its last state: empty (nothing recorded yet), kPrinting, kPaying, kRegistered, kCancelled, kUndetermined.
  std::string state;
  bool operator==(const Document&) const = default;
};

// A document the host confirmed whose lines the file still holds (until the next start writes it anew): its identity
// and last state before the confirmation, and what the host handed over of it, where that was recorded.
struct Confirmed {
  Document document;
  std::optional<HandedOver> handedOver;
  bool operator==(const Confirmed&) const = default;
};

// A receipt may be open in the printer, or the outcome of its payment is not known (kPrinting, kPaying, or
// kUndetermined: the printer was asked and could not tell).
bool isUnresolved(const std::string& state);
bool isRegistered(const std::string& state);

class Journal {
 public:
  // A journal that records nothing and reads nothing (a device without a data folder).
  Journal() = default;
  explicit Journal(std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }
  bool hasFile() const { return !file_.empty(); }

  // Every read goes to the file afresh, so what another object or process recorded is seen.
  // Every document not confirmed, oldest first.
  std::vector<Document> unconfirmed() const;
  // The document `identity` (the identity a document was started with, or the one it was read with), when it is not
  // confirmed.
  std::optional<Document> find(const std::string& identity) const;
  // The document started last, when it is not confirmed.
  std::optional<Document> last() const;
  // Every document not confirmed whose identity is `number`, or whose recorded number is `number`, oldest first.
  std::vector<Document> ofNumber(const std::string& number) const;
  // The first document not confirmed, other than `identity`, that holds the number `number` for the printer: one of
  // that number (as ofNumber finds it) registered without the host's answer, or unresolved. None for an empty number.
  std::optional<Document> anotherHoldingNumber(const std::string& number, const std::string& identity) const;
  // The number recorded for the document `identity` while the journal holds it (empty: none); a number kept by its
  // digest reads as that digest's text.
  std::string numberOf(const std::string& identity) const;
  // What the host handed over of the document `identity` while the journal holds it (none: not recorded, as by the
  // drivers of earlier builds).
  std::optional<HandedOver> contentsOf(const std::string& identity) const;
  // The documents confirmed since the last start whose number is `number` (as ofNumber finds it), oldest first: what
  // the file still tells of an outcome the host stored. None for an empty number.
  std::vector<Confirmed> confirmedOfNumber(const std::string& number) const;
  // The numbers of the documents confirmed since the last start, each once, oldest first, as confirmedOfNumber finds
  // their documents by: the number recorded (one kept by its digest as that digest's text), else the document's
  // identity (an earlier build's, which named a document by its number).
  std::vector<std::string> confirmedNumbers() const;
  // What the host handed over of the document `identity`, where it was recorded with an issue date other than
  // `issued` (the same contents handed over on another day); none where it was not recorded, or with that date.
  std::optional<HandedOver> issuedOtherwise(const std::string& identity, double issued) const;

  // Each write is on the disk before it returns; false with the reason in `error` when the file cannot take it.
  // Starts the document `identity`: the file is written anew with the documents that still matter (unresolved,
  // or registered and not confirmed; an earlier entry of the same identity is left out, the oldest beyond the
  // bound go) and then the new document.
  bool start(const std::string& identity, std::error_code& error) const;
  // A state of the document started last.
  bool record(const char* state, std::error_code& error) const;
  // A state of the document `identity`.
  bool record(const std::string& identity, const char* state, std::error_code& error) const;
  // The host stored the outcome of the document `identity`.
  bool confirm(const std::string& identity, std::error_code& error) const;
  // Records the host's number of the document `identity` (a start keeps it while the document matters). Refused
  // (std::errc::value_too_large) for an identity so long that not even the number's digest fits its line.
  bool recordNumber(const std::string& identity, const std::string& number, std::error_code& error) const;
  // Records what the host handed over of the document `identity` (a start keeps it while the document matters).
  // Refused (std::errc::value_too_large) for an identity too long to be named beside it in one line; the drivers'
  // identities (16 digits) never come near it.
  bool recordContents(const std::string& identity, const HandedOver& handedOver, std::error_code& error) const;

  // Whether the journal can be written now: its path is a regular file or nothing (not a folder, a link or a
  // device), and a file of one journal line can be written and removed beside it (the journal is not touched).
  // True without a file.
  bool writable(std::error_code& error) const;

 private:
  std::filesystem::path file_;
};

}  // namespace dob::schemas::receipt
