/*
 * Implements the recording doubles and the folder helper declared in the header. Each status or
 * progress call becomes one text line and is appended to a list under the object's mutex. In that
 * line, plain numbers are written in decimal, codes go through hex, and arguments are joined by
 * commas. Readers copy the list under the same lock, so a test thread can look at what was
 * recorded while other threads still add to it. TempFolder makes a fresh, randomly named folder
 * for each instance and removes it, with its contents, when destroyed.
 */
#include "registerserver/core/tests/testsupport.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "configlibs/registerconfig/registerconfig.h"
#include "platform/os/files.h"

namespace unicoretest {

std::string hex(int32_t code) {
  char buffer[16];
  // The cast prints negative codes in two's complement rather than with a sign, so an error code
  // comes out as 0x8000003E and 0x401 comes out as 0x00000401. The eleven characters with the
  // terminator fit the buffer.
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(code));
  return buffer;
}

namespace {

std::string join(std::initializer_list<std::string> parts) {
  std::string line;
  // Commas go only between parts: join({"a", "0x00000001"}) gives "a,0x00000001".
  for (const std::string& part : parts) line += (line.empty() ? "" : ",") + part;
  return line;
}

// Takes long long, so every integer argument the recorder gets widens to it without loss.
std::string num(long long value) { return std::to_string(value); }

}  // namespace

void RecordingStatus::add(std::string line) {
  std::lock_guard guard(mutex_);
  calls_.push_back(std::move(line));
}

std::vector<std::string> RecordingStatus::calls() const {
  std::lock_guard guard(mutex_);
  return calls_;
}

// Filters a snapshot taken by calls(), so the lock is not held while matching. A line is kept once
// even if several prefixes match, and the recorded order is kept.
std::vector<std::string> RecordingStatus::callsStartingWith(const std::vector<std::string>& prefixes) const {
  std::vector<std::string> chosen;
  for (const std::string& call : calls()) {
    for (const std::string& prefix : prefixes) {
      if (call.rfind(prefix, 0) == 0) {
        chosen.push_back(call);
        break;
      }
    }
  }
  return chosen;
}

void RecordingStatus::clear() {
  std::lock_guard guard(mutex_);
  calls_.clear();
}

void RecordingStatus::KodOperacja(int32_t code) { add("KodOperacja(" + num(code) + ")"); }
void RecordingStatus::Operacja(int resourceId) { add("Operacja(#" + num(resourceId) + ")"); }
void RecordingStatus::Operacja(const std::string& text) { add("Operacja(" + text + ")"); }
void RecordingStatus::KodStatus(int32_t code) { add("KodStatus(" + hex(code) + ")"); }
void RecordingStatus::Status(int resourceId) { add("Status(#" + num(resourceId) + ")"); }
void RecordingStatus::Status(const std::string& text) { add("Status(" + text + ")"); }
void RecordingStatus::KodOpis(int32_t code, int32_t contextType, int32_t param, int32_t param2) {
  add("KodOpis(" + join({hex(code), num(contextType), num(param), num(param2)}) + ")");
}
// The '#' before the id sets this line apart from the text overload, which writes its first
// argument as given.
void RecordingStatus::Opis(int resourceId, int32_t error, int32_t contextType, int32_t param, int32_t param2) {
  add("Opis(#" + join({num(resourceId), hex(error), num(contextType), num(param), num(param2)}) + ")");
}
void RecordingStatus::Opis(const std::string& text, int32_t error, int32_t contextType, int32_t param,
                           int32_t param2) {
  add("Opis(" + join({text, hex(error), num(contextType), num(param), num(param2)}) + ")");
}
void RecordingStatus::KodStatusOpis(int32_t code) { add("KodStatusOpis(" + hex(code) + ")"); }
void RecordingStatus::StatusOpis(int resourceId, int32_t error) {
  add("StatusOpis(#" + join({num(resourceId), hex(error)}) + ")");
}
void RecordingStatus::StatusOpis(const std::string& text, int32_t error) {
  add("StatusOpis(" + join({text, hex(error)}) + ")");
}
void RecordingStatus::KodKoniec(RTCD type, int32_t code) { add("KodKoniec(" + join({num(type), hex(code)}) + ")"); }
void RecordingStatus::Koniec(RTCD type, int resourceId) { add("Koniec(" + join({num(type), "#" + num(resourceId)}) + ")"); }
void RecordingStatus::Koniec(RTCD type, const std::string& text) { add("Koniec(" + join({num(type), text}) + ")"); }
void RecordingStatus::Typ(RTCD type) { add("Typ(" + num(type) + ")"); }
void RecordingStatus::Powodzenie(int32_t step) { add("Powodzenie(" + num(step) + ")"); }
void RecordingStatus::Niepowodzenie(int32_t step) { add("Niepowodzenie(" + num(step) + ")"); }
// Records the call and answers true for every object.
bool RecordingStatus::UstawPowodzenie(int32_t objectId, const std::string& hostObjectId) {
  add("UstawPowodzenie(" + join({num(objectId), hostObjectId}) + ")");
  return true;
}

void RecordingProgress::add(std::string line) {
  std::lock_guard guard(mutex_);
  calls_.push_back(std::move(line));
}

std::vector<std::string> RecordingProgress::calls() const {
  std::lock_guard guard(mutex_);
  return calls_;
}

int32_t RecordingProgress::rosnijTotal() const {
  std::lock_guard guard(mutex_);
  return rosnij_;
}

// The sum and the line are updated under one lock, so rosnijTotal always agrees with the Rosnij
// lines recorded.
void RecordingProgress::Rosnij(int32_t step) {
  std::lock_guard guard(mutex_);
  rosnij_ += step;
  calls_.push_back("Rosnij(" + num(step) + ")");
}

TempFolder::TempFolder() {
  std::random_device random;
  const std::filesystem::path base = dob::os::privateTempFolder();
  // create_directory returns false for a name that already exists, so new random names are tried
  // until a folder of its own is made. The error_code overload keeps a failure from throwing.
  for (;;) {
    path_ = base / ("unicore-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(path_, error)) break;
  }
}

TempFolder::~TempFolder() {
  std::error_code error;
  // The error_code overload lets removal fail without throwing out of the destructor.
  std::filesystem::remove_all(path_, error);
}

void TempFolder::write(const std::string& name, const std::string& bytes) const {
  // Binary mode writes the bytes exactly, with no line-end translation, and replaces any earlier
  // content.
  std::ofstream file(path_ / name, std::ios::binary);
  file << bytes;
}

std::string TempFolder::read(const std::string& name) const {
  std::ifstream file(path_ / name, std::ios::binary);
  // Reads every byte; a file that cannot be opened yields an empty string.
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool TempFolder::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

void linkConfigurationLibrary() { InitVidUZCfg(); }

}  // namespace unicoretest
