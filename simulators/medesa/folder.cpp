/*
 * Keeps the simulated Medesa scale's data folder: it loads and saves the state file, reads and
 * counts down the script of injected answers, appends to the journal, and maps a serial connection
 * to the line the registry gives its port. Every read goes through readSmallFile, where a missing
 * file reads as empty text. A folder without a script therefore injects nothing, and one without a
 * state file gives whatever MedesaScale::fromStateText makes of empty text. takeInjected rereads
 * and rewrites the script file on every call, so that file is the only script state kept between
 * calls.
 */
#include "simulators/medesa/folder.h"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "platform/os/files.h"
#include "simulators/medesa/fields.h"

namespace dob::sim::medesa {

namespace {

// The state and the script are small: 9999 goods lines at most; anything longer is not the scale's.
constexpr size_t kLongestFile = 1 << 20;

// Only a missing file (a dangling symbolic link counts as present) gives empty text. A failed
// read, or a file over kLongestFile (1 << 20 = 1048576 bytes), gives nothing, with the file name
// and the reason put in *error when error is not null.
std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::string* error) {
  std::error_code failure;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, failure))) return std::string();
  std::optional<std::string> bytes = dob::os::readWholeFile(file, failure);
  if (!bytes) {
    if (error != nullptr) *error = file.filename().string() + ": " + failure.message();
    return std::nullopt;
  }
  if (bytes->size() > kLongestFile) {
    if (error != nullptr) *error = file.filename().string() + ": longer than the scale keeps";
    return std::nullopt;
  }
  return bytes;
}

bool writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code failure;
  return dob::os::writeWholeFile(file, bytes, failure);
}

// These are the calls a script entry may name; a line naming any other call is kept only as raw
// text.
bool knownCall(std::string_view call) {
  for (std::string_view known : {"start", "prepare", "setup", "connect", "plu", "close"}) {
    if (call == known) return true;
  }
  return false;
}

}  // namespace

std::optional<MedesaScale> loadScale(const std::filesystem::path& folder, std::string* error) {
  const std::optional<std::string> text = readSmallFile(folder / kStateFile, error);
  if (!text) return std::nullopt;
  std::string fault;
  std::optional<MedesaScale> scale = MedesaScale::fromStateText(*text, &fault);
  if (!scale && error != nullptr) *error = std::string(kStateFile) + ", " + fault;
  return scale;
}

bool saveScale(const std::filesystem::path& folder, const MedesaScale& scale) {
  return writeFile(folder / kStateFile, scale.stateText());
}

// Every line keeps its raw text, but only some become entries. It must have two or three words,
// the first a known call, the second "fail" or a whole number, and any third '*' or a count of 0
// or more. "setup 5" answers 5 once, "plu fail *" fails every plu call, and "plu x" stays raw.
AnswerScript AnswerScript::parse(std::string_view text) {
  AnswerScript script;
  for (size_t start = 0; start < text.size();) {
    // A last line without '\n' still counts, and text ending in '\n' adds no empty line, because
    // start then equals text.size().
    const size_t end = std::min(text.find('\n', start), text.size());
    Line line;
    line.raw = std::string(text.substr(start, end - start));
    start = end + 1;
    const std::vector<std::string_view> words = splitWords(line.raw);
    const bool entry = (words.size() == 2 || words.size() == 3) && knownCall(words[0]);
    int32_t answer = 0;
    int count = 1;
    const bool answered = entry && (words[1] == "fail" || wholeNumber(words[1], answer));
    const bool counted = words.size() < 3 || words[2] == "*" || (wholeNumber(words[2], count) && count >= 0);
    if (answered && counted) {
      line.call = std::string(words[0]);
      line.injected = {words[1] == "fail", answer};
      // A "fail" entry leaves the answer at 0, and '*' is stored as count -1.
      line.count = words.size() == 3 && words[2] == "*" ? -1 : count;
    }
    script.m_lines.push_back(std::move(line));
  }
  return script;
}

std::string AnswerScript::text() const {
  std::string text;
  for (const Line& line : m_lines) {
    if (line.call.empty()) {
      text += line.raw + "\n";
      continue;
    }
    text += line.call + " " + (line.injected.fails ? "fail" : std::to_string(line.injected.answer)) + " " +
            (line.count < 0 ? "*" : std::to_string(line.count)) + "\n";
  }
  return text;
}

// Lines are searched in order, and a line whose count has reached 0 is skipped. Count -1 is never
// decremented, so such a line answers forever: "plu 3 2" answers two plu calls, then later lines
// take over.
std::optional<Injected> AnswerScript::take(std::string_view call) {
  for (Line& line : m_lines) {
    if (line.call != call || line.count == 0) continue;
    if (line.count > 0) --line.count;
    return line.injected;
  }
  return std::nullopt;
}

std::optional<Injected> takeInjected(const std::filesystem::path& folder, std::string_view call) {
  const std::optional<std::string> text = readSmallFile(folder / kScriptFile, nullptr);
  if (!text || text->empty()) return std::nullopt;
  AnswerScript script = AnswerScript::parse(*text);
  const std::optional<Injected> injected = script.take(call);
  // The script is written back only when an answer was taken. A failed write is not reported, and
  // the answer is still returned.
  if (injected) writeFile(folder / kScriptFile, script.text());
  return injected;
}

// A missing script reads as empty text, so the first appended line creates the file. False comes
// only from a failed read (too long or unreadable) or a failed write.
bool appendScriptLine(const std::filesystem::path& folder, const std::string& line) {
  std::optional<std::string> text = readSmallFile(folder / kScriptFile, nullptr);
  if (!text) return false;
  return writeFile(folder / kScriptFile, *text + line + "\n");
}

// The file is opened for appending on every line, and created when missing; if it cannot be
// opened, the line is dropped without any report.
void journal(const std::filesystem::path& folder, const std::string& line) {
  std::error_code failure;
  dob::os::UniqueFile file = dob::os::openUniqueFile(folder / kJournalFile, dob::os::OpenMode::CreateAppend, failure);
  if (file) std::fprintf(file.get(), "%s\n", line.c_str());
}

// Only serial connection 1 with a non-empty connection text and a lookup is considered. The port
// is "COM" plus the connection's first character, so "3…" gives "COM3". The registry's value is
// returned only when it begins with '/'; anything else gives nothing.
std::optional<std::string> simulatedPortLine(int32_t serial, const std::string& connection,
                                             const dob::serial::PortLookup& lookup) {
  if (serial != 1 || connection.empty() || !lookup) return std::nullopt;
  const std::string port = "COM" + connection.substr(0, 1);
  if (!dob::serial::comPortNumber(port)) return std::nullopt;  // no port digit: the scale refuses the parameters
  const std::optional<std::string> configured = lookup(port);
  if (!configured || configured->empty() || configured->front() != '/') return std::nullopt;
  return configured;
}

}  // namespace dob::sim::medesa
