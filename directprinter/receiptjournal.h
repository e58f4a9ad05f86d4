// What the driver knows of the last receipt whose end it sent to the printer, kept beside the device's other files
// (in its data folder) so that the next job, also one of a later run after this process was killed, knows it too.
//
// The entry is written before the end of a receipt goes to the printer and removed once the host has been told
// the truth about it. A job that starts with an entry asks the printer whether that receipt is still open: an open
// one was not registered (and is cancelled); a closed one was. A receipt found registered stays in the entry until
// the host has been told: the host's own retry of the same document is then answered "registered" without a
// second receipt being printed.
#pragma once

#include <string>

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

  // The file of the device's entry (read now when it is another than before); empty: the entry lives in this
  // object only.
  void setFile(const std::string& path);
  const std::string& file() const { return m_file; }
  const Entry& entry() const { return m_entry; }
  // Keeps the entry (written whole to a new file that replaces the old one, so a killed process leaves either).
  // False when the file cannot be written: the entry is then kept in this object only.
  bool write(const Entry& entry);
  bool clear() { return write(Entry{}); }

 private:
  std::string m_file;
  Entry m_entry;
};

// The journal file of a device: the data folder with '/' added when it does not end in one, the device name (kept
// to the characters a dump name keeps) and ".paragon"; empty without a data folder.
std::string receiptJournalFileName(const std::string& dataFolder, const std::string& deviceName);
