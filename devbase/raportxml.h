// The report RAPORT.XML and the result file PROG_KOM.XML, written line by line as the run goes.
// Both are code page 1250 with CR LF line ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "devbase/errors.h"

class CTowar;
class SalesClearingJournal;

inline constexpr const char* kRaportFile = "RAPORT.XML";
inline constexpr const char* kProgKomFile = "PROG_KOM.XML";
// Operation name of a report written before the data file's operation is known.
inline constexpr const char* kOperacjaPoczatkowa = "InicjalizacjaSterownika";

// A text made safe for the files: markup characters as entities; control bytes that XML does not
// allow (below 0x20 except tab, line feed, carriage return) and bytes of 0x80 and above other
// than the eighteen Polish letters as '_'. The result lives in a buffer
// shared by all calls, valid until the next call on the same thread.
const char* str2xml(const std::string& text);

class CRaportXml {
public:
  // Creates (replaces) RAPORT.XML in the folder (empty = current folder).
  explicit CRaportXml(const std::filesystem::path& folder = {});
  CRaportXml(const CRaportXml& other);             // copies the status and the name, not the file
  CRaportXml& operator=(const CRaportXml& other);
  virtual ~CRaportXml();                           // writes the Status block and closes the file

  void SetOperacja(const char* operacja);
  void UstawStatus(const char* typ, const char* tresc);
  void DodajKomunikat(const char* typ, const char* tresc, int32_t numer, bool ustawStatus);
  void DodajKomunikat(const CKomunikat& komunikat);
  const char* typ2str(const char* typ) const { return typ; }

  bool IsOpen() const { return m_file != nullptr; }
  const char* GetStatusTyp() const { return m_statusTyp; }
  const char* GetStatusTresc() const { return m_statusTresc; }

  // From the moment the run's results are on disk (PROG_KOM.XML closed), the report on disk follows every
  // message at once, synced, so that a run killed before its unload still leaves what it said. The file stays
  // without its ending until the operation has ended (Commit): a status set on the way says nothing final about
  // what the plug-in did after writing its results, and a reader takes a report without its ending as an
  // interrupted run.
  void FollowOnDisk();
  // Writes the status standing now as the file's ending (an operation's end, before the plug-in closes its
  // device), synced, and from then on writes every message and status change with the ending.
  void Commit();

private:
  void writeHeader();
  void writeMessage(const char* typ, const char* tresc, int32_t numer, const CKomunikat* ids);
  void checkWrite();
  std::string ending() const;
  // Writes `block` where the ending starts and, with `withEnding`, the ending after it; synced.
  void writeOnDisk(const std::string& block, bool withEnding);

  char m_statusTyp[3] = "E";
  char m_statusTresc[kKomunikatTextSize] = {};
  std::string m_operacja = kOperacjaPoczatkowa;
  std::FILE* m_file = nullptr;
  bool m_headerWritten = false;
  bool m_writeErrorReported = false;
  long m_endingAt = -1;      // where the ending starts on disk while following; -1 before
  long m_fileEnd = 0;        // the length written on disk while following
  bool m_committed = false;  // the operation ended: the ending is on disk and follows every change
};

class CProgKomXml {
public:
  // Creates (replaces) PROG_KOM.XML in the folder (empty = current folder) with its root element.
  explicit CProgKomXml(const std::string& operacja, const std::filesystem::path& folder = {});
  CProgKomXml(const CProgKomXml&) = delete;
  CProgKomXml& operator=(const CProgKomXml& other);  // copies the flag only
  virtual ~CProgKomXml();

  void DodajTowar(uint32_t id);              // an accepted goods id
  void DodajTowar(const CTowar& towar);      // a goods record (present fields only)
  void DodajObrot(const CTowar& towar);      // a turnover line
  bool JestObrot() const { return m_obrot; }
  // Writes the closing tag once, syncs the file to disk and closes it; the error number. Then the closed hook
  // runs (devbase makes the report follow on disk from here on).
  int Close();
  bool IsOpen() const { return m_file != nullptr; }
  void SetClosedHook(void (*hook)()) { m_closedHook = hook; }
  // The sales clearing journal of the read (salesjournal.h) that this file's lines are journaled in, settled with
  // and closed with: the read's own result file. Every result file of a sales read carries the lines the journal
  // carries, before its closing tag.
  void SetJournal(SalesClearingJournal* journal) { m_journal = journal; }
  // Adds turnover lines to the closed PROG_KOM.XML of `folder` (the current folder when empty): the file is written
  // anew beside it and moved over it, so that it is whole at every moment. 0, or error 4 (5 when it cannot be read).
  static int AppendTurnover(const std::vector<CTowar>& lines, const std::filesystem::path& folder = {});

private:
  void checkWrite();
  void writeCarriedLines();

  bool m_obrot = false;
  bool m_salesRead = false;
  std::FILE* m_file = nullptr;
  void (*m_closedHook)() = nullptr;
  SalesClearingJournal* m_journal = nullptr;
};
