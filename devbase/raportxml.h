// The report RAPORT.XML and the result file PROG_KOM.XML, written line by line as the run goes.
// Both are code page 1250 with CR LF line ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "devbase/errors.h"

class CTowar;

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
  // change at once: each message, and the status once one is set from here on, is written with the file's
  // complete ending and synced, so that a run killed before its unload still tells truly what it did after
  // its results were written (a device's sales cleared, or kept). Until a status is set after this call the
  // file stays without its ending: the status standing before (the dispatcher's "OK") says nothing about what
  // followed, and a reader takes a report without its ending as an interrupted run.
  void FollowOnDisk();
  // Writes the status standing now as the file's ending (an operation's end, before the plug-in closes its
  // device), synced, and follows every later change as FollowOnDisk does.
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
  bool m_statusToDisk = false;  // a status was set (or committed) while following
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

private:
  void checkWrite();

  bool m_obrot = false;
  std::FILE* m_file = nullptr;
  void (*m_closedHook)() = nullptr;
};
