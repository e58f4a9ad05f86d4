/*
 * Records each status call as one line of text, under a mutex so the printer thread can add lines
 * while the test reads them. The Opis overloads keep only the resource id or text and the error.
 */
#include "directprinter/tests/recordingstatus.h"

#include "platform/text/format.h"

namespace directprintertest {

std::vector<std::string> RecordingStatus::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void RecordingStatus::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void RecordingStatus::add(std::string line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(line));
}

void RecordingStatus::addHex(const char* name, int32_t code) {
  // The cast to unsigned prints a negative code as its bits, e.g. -2147483636 as 8000000C.
  add(dob::text::format("%s(%08X)", name, static_cast<unsigned>(code)));
}

void RecordingStatus::Opis(int resourceId, int32_t error, int32_t, int32_t, int32_t) {
  add(dob::text::format("Opis(#%d, %08X)", resourceId, static_cast<unsigned>(error)));
}

void RecordingStatus::Opis(const std::string& text, int32_t error, int32_t, int32_t, int32_t) {
  add(dob::text::format("Opis(%s, %08X)", text.c_str(), static_cast<unsigned>(error)));
}

}  // namespace directprintertest
