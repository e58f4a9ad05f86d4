// Value types and text converters shared by the reader, the writers and the plug-ins.
//
// Every converter reports a bad value through the error functions (errors.h) with the offending
// text as detail, and still returns a value. Numbers are parsed with range checks: a value
// outside the type's range is reported as below or above the range, never wrapped.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "framework/currency/currency.h"

struct CDosDate {
  int16_t year = 0;
  uint8_t day = 0;
  uint8_t month = 0;
};

struct CDosTime {
  uint8_t minute = 0;
  uint8_t hour = 0;
  uint8_t hundredths = 0;
  uint8_t second = 0;
};

class CDateTime {
public:
  CDateTime() = default;
  CDateTime(const CDosDate& date, const CDosTime& time) : m_date(date), m_time(time) {}
  CDateTime(int year, int month, int day, int hour, int minute, int second);

  int GetYear() const { return m_date.year; }
  int GetMonth() const { return m_date.month; }
  int GetDay() const { return m_date.day; }
  int GetHour() const { return m_time.hour; }
  int GetMinute() const { return m_time.minute; }
  int GetSecond() const { return m_time.second; }
  int GetHundSeconds() const { return m_time.hundredths; }
  uint32_t GetNumber() const { return m_number; }
  void SetYear(int v) { m_date.year = static_cast<int16_t>(v); }
  void SetMonth(int v) { m_date.month = static_cast<uint8_t>(v); }
  void SetDay(int v) { m_date.day = static_cast<uint8_t>(v); }
  void SetHour(int v) { m_time.hour = static_cast<uint8_t>(v); }
  void SetMinute(int v) { m_time.minute = static_cast<uint8_t>(v); }
  void SetSecond(int v) { m_time.second = static_cast<uint8_t>(v); }
  void SetHundSeconds(int v) { m_time.hundredths = static_cast<uint8_t>(v); }
  void SetNumber(uint32_t v) { m_number = v; }
  CDosDate* DosDate() { return &m_date; }
  CDosTime* DosTime() { return &m_time; }
  const CDosDate* DosDate() const { return &m_date; }
  const CDosTime* DosTime() const { return &m_time; }
  bool IsZero() const { return m_date.year == 0 && m_date.month == 0 && m_date.day == 0; }

  bool operator==(const CDateTime& o) const { return compare(o) == 0; }
  bool operator!=(const CDateTime& o) const { return compare(o) != 0; }
  bool operator<(const CDateTime& o) const { return compare(o) < 0; }
  bool operator>(const CDateTime& o) const { return compare(o) > 0; }
  bool operator<=(const CDateTime& o) const { return compare(o) <= 0; }
  bool operator>=(const CDateTime& o) const { return compare(o) >= 0; }

  // Moves to the same time of the next calendar day (hundredths and number kept).
  CDateTime& operator++();

  // "%04d-%02d-%02d" (the time is not written).
  std::string GetString() const;

protected:
  // Seconds since 1970-01-01 00:00 UTC of the fields read as local standard time (summer time
  // never applied); -1 when the date cannot be converted.
  int64_t Code() const;
  // Sets the date and time from seconds read as UTC.
  void Decode(int64_t seconds);

private:
  int compare(const CDateTime& o) const;

  CDosDate m_date;
  CDosTime m_time;
  uint32_t m_number = 0;
};

// Now, local time, hundredths and number 0.
CDateTime getCurrentDate();

uint32_t str2u(const std::string& text, uint32_t minimum, uint32_t maximum);
int32_t str2i(const std::string& text, int32_t minimum, int32_t maximum);
CY str2currency(const std::string& text, int decimals, int64_t minimum, int64_t maximum);
char str2typ(const std::string& text);
char str2typDok(const std::string& text);
char str2typRab(const std::string& text);
bool str2b(const std::string& text);
CDateTime str2date(const std::string& text);
std::string i2str(int32_t value);
void strCopy(char* destination, const char* source, size_t size);

// UTF-8 text to code page 1250, at most max_chars characters; a character that code page 1250
// lacks becomes '?'.
std::string utf2cp1250(const std::string& text, size_t max_chars);

// A device's character set for the eighteen Polish letters plus further character pairs.
class CEncoding {
public:
  CEncoding(const char* letters, const char* devList, const char* intList);
  CEncoding(const CEncoding&) = default;
  CEncoding& operator=(const CEncoding&) = default;
  ~CEncoding() = default;

  char operator[](int position) const;
  char GetMapDev(int position) const;
  char GetMapInt(int position) const;
  int GetLength() const { return static_cast<int>(m_letters.size()); }
  bool IsMapEmpty() const { return m_devList.empty() || m_intList.empty(); }
  char GetMapDev2Int(char c) const;
  char GetMapInt2Dev(char c) const;
  int Find(char c, int start) const;

private:
  std::string m_letters;
  std::string m_devList;
  std::string m_intList;
};

// The internal encoding: code page 1250, giving the order of the Polish letters.
const CEncoding& internalEncoding();

std::string internal2dev(const std::string& text, const CEncoding& encoding, size_t max_chars);
std::string dev2internal(const std::string& text, const CEncoding& encoding, size_t max_chars);

void beep_on();
void beep_off();
void beep();
