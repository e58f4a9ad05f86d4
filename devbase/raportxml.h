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

private:
  void writeHeader();
  void writeMessage(const char* typ, const char* tresc, int32_t numer, const CKomunikat* ids);
  void checkWrite();

  char m_statusTyp[3] = "E";
  char m_statusTresc[kKomunikatTextSize] = {};
  std::string m_operacja = kOperacjaPoczatkowa;
  std::FILE* m_file = nullptr;
  bool m_headerWritten = false;
  bool m_writeErrorReported = false;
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
  // Writes the closing tag once and closes the file; the error number.
  int Close();
  bool IsOpen() const { return m_file != nullptr; }

private:
  void checkWrite();

  bool m_obrot = false;
  std::FILE* m_file = nullptr;
};
