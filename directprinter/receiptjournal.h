// What the driver knows of the last receipt whose end it sent to the printer, kept beside the device's other files
// (in its data folder) so that the next job, also one of a later run after this process was killed, knows it too.
//
// The file is a receipt journal as the universal driver and its plug-ins keep one (the lines and their words of
// framework/schemas/receiptjournal.h, each line durable before the step it announces, platform/os/linejournal.h):
// "dokument <number>" starts it anew with the document number the end frame carries, "zaplata" is written before
// the end goes to the printer, "zarejestrowany" once the printer registered the receipt, "anulowany" once a receipt
// whose end was sent was found not registered (and cancelled), "potwierdzony" once the host was told that it was
// registered. The data folder is the host's, shared by its devices, so the file is named after the device.
//
// A job that starts with an end sent ("zaplata" last) asks the printer whether that receipt is still open: an open
// one was not registered (and is cancelled); a closed one was. A receipt found registered stays so until the host
// has been told: the host's own retry of the same document is then answered "registered" without a second receipt.
#pragma once

#include <functional>
#include <string>
#include <system_error>

class CReceiptJournal {
 public:
  enum class State {
    none,
    endSent,     // the end went to the printer (or was about to); whether the printer registered it is open
    registered,  // the printer registered it; the host has not been told so
  };
  struct Entry {
    State state = State::none;
    std::string number;  // the document number, as the end frame carries it
    bool operator==(const Entry&) const = default;
  };

  // The file of the device's journal (read now when it is another than before); empty: the entry lives in this
  // object only.
  void setFile(const std::string& path);
  const std::string& file() const { return m_file; }
  const Entry& entry() const { return m_entry; }
  // Records the entry: an end sent starts the journal anew; registered follows the end sent of the same number
  // (or starts anew); none ends the entry ("anulowany" after an end sent, "potwierdzony" after registered).
  // False when the file cannot be written: the entry is then kept in this object only; an end sent is not (the
  // caller does not send an end the file does not name), the entry stays as it was.
  bool write(const Entry& entry);
  bool clear() { return write(Entry{}); }
  // Why the last write that failed did (left as it is by writes that succeed).
  const std::error_code& lastError() const { return m_error; }
  // Whether the journal can be written now: a file of one line is written beside it and removed again, the
  // journal itself left as it is. True without a file; else false with the reason in `error`.
  bool writable(std::error_code& error) const;

 private:
  bool start(const std::string& number);
  bool append(const char* state);
  // Runs a write of the file (none without a file); a failure's reason is kept for lastError().
  bool writeFile(const std::function<bool(std::error_code&)>& write);

  std::string m_file;
  Entry m_entry;
  std::error_code m_error;
};

// The journal file of a device: the data folder with '/' added when it does not end in one, the device name (kept
// to the characters a dump name keeps), " - " and the journal's file name; empty without a data folder.
std::string receiptJournalFileName(const std::string& dataFolder, const std::string& deviceName);
