// The device program's process-wide error state and its messages.
//
// Nothing crosses the plug-in boundary as an exception: errors, warnings and information are
// set through these functions, which keep one error number and text and write every message at
// once into the registered report (RAPORT.XML). All texts are code page 1250.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CRaportXml;
class CTowar;

// Fixed text of a message code (1-22, 1000-1015), "Nieznany błąd" for any other code.
const char* err2msg(int code);

// Set an error / warning / information: number = code, text = err2msg(code) + " " + detail.
// Written to the report with the status flag. Return the code.
int SetError(int code, const char* detail);
int SetWarning(int code, const char* detail);
int SetInfo(int code, const char* detail);
inline int SetError(int code, const std::string& detail) { return SetError(code, detail.c_str()); }
inline int SetWarning(int code, const std::string& detail) { return SetWarning(code, detail.c_str()); }
inline int SetInfo(int code, const std::string& detail) { return SetInfo(code, detail.c_str()); }

// Error given by its whole text: number -1. Returns -1.
int SetError(const char* text);
inline int SetError(const std::string& text) { return SetError(text.c_str()); }

// Number 0, text = text; a non-empty text is written as information, then the status is "OK".
void ClearError(const char* text);
int SetErrorNum(int code);
int GetErrorNum();
const char* GetErrorMsg();

void ErrorSetRaport(CRaportXml* raport);
void ErrorSetRaportOperacja(const std::string& operacja);

// Warning about a goods record skipped for its PLU code, which makes "W" the report's status as every other goods a
// plug-in leaves out does (the error number stays); `bound` (when given) states the codes the device takes, after the
// warning's words and before its full stop (plugins/skeleton/limittext.h makes it).
void Warning_pluPozaZakresem(const CTowar& towar, const std::string& bound = std::string());

// Device answer as hexadecimal bytes separated by blanks ("06 f0").
std::string str2badAns(const std::string& answer);

constexpr size_t kKomunikatTextSize = 1024;

// A message with optional goods ids, for the report.
class CKomunikat {
public:
  CKomunikat(const char* typ, const char* tresc, int32_t numer, bool ustawStatus);
  CKomunikat(const CKomunikat&) = default;
  CKomunikat& operator=(const CKomunikat&) = default;

  void DodajTowar(uint32_t id);
  uint32_t GetTowar(uint32_t index) const;
  uint32_t IleTowarow() const { return static_cast<uint32_t>(m_ids.size()); }
  const char* GetTyp() const { return m_typ; }
  const char* GetTresc() const { return m_tresc; }
  int32_t GetNumer() const { return m_numer; }
  bool GetUstawStatus() const { return m_ustawStatus; }
  bool IsEmpty() const { return m_tresc[0] == '\0'; }

private:
  char m_typ[3] = {};
  char m_tresc[kKomunikatTextSize] = {};
  int32_t m_numer = 0;
  bool m_ustawStatus = false;
  std::vector<uint32_t> m_ids;
};

// Copies at most size - 1 bytes of source into a zero-terminated buffer of `size` bytes.
void copyBounded(char* destination, size_t size, const char* source);
