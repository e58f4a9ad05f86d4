// The files of a data folder that hold the simulated Medesa scale (scale.h): its state, the script of injected
// answers and the journal of calls. Each file is opened without following a symbolic link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial/portname.h"
#include "simulators/medesa/scale.h"

namespace dob::sim::medesa {

inline constexpr const char* kStateFile = "medesa-scale.txt";
inline constexpr const char* kScriptFile = "medesa-script.txt";
inline constexpr const char* kJournalFile = "medesa-journal.txt";

// The scale of a folder: a new Eco LABEL at "101" with an empty memory when the folder holds no state file;
// nothing (and what is wrong in *error) when the file is damaged, too long or cannot be read.
std::optional<MedesaScale> loadScale(const std::filesystem::path& folder, std::string* error);
bool saveScale(const std::filesystem::path& folder, const MedesaScale& scale);

// An answer the script puts in place of what the scale would do.
struct Injected {
  bool fails = false;  // the call fails as a whole (E_FAIL); no value result
  int32_t answer = 0;  // otherwise the value result the call gives
  bool operator==(const Injected&) const = default;
};

// The script: lines "CALL ANSWER [COUNT|*]". CALL is start (the component put into its running state), prepare,
// setup, connect, plu or close; ANSWER a value result, or "fail" (start and prepare, which give no value result,
// fail with any answer); COUNT how many calls the line answers (1 when
// left out), '*' every call. A call takes the first line for it that has calls left; other lines (blank, '#'
// comments, anything not an entry) are kept as they stand.
class AnswerScript {
public:
  static AnswerScript parse(std::string_view text);
  std::string text() const;
  // The answer injected into one call, and one call less on its line.
  std::optional<Injected> take(std::string_view call);

private:
  struct Line {
    std::string raw;  // the line as it stood, for lines that are not entries
    std::string call;
    Injected injected;
    int count = 0;  // -1: every call
  };
  std::vector<Line> m_lines;
};

// Takes the answer injected into one call from the folder's script file, which is written back counted down.
std::optional<Injected> takeInjected(const std::filesystem::path& folder, std::string_view call);
// Adds a line to the folder's script file.
bool appendScriptLine(const std::filesystem::path& folder, const std::string& line);
// Adds a line to the folder's journal.
void journal(const std::filesystem::path& folder, const std::string& line);

// The line whose holder refuses a serial connection (`serial` 1) to the simulated scale: the device the registry gives
// the port the connection names (COM and its port digit, `lookup` the registry's, as `dobhost port` sets it), the
// line a test or demo made for it. Nothing for a port the registry gives none, nor for a network connection: the
// scale lives in the data folder, and the machine's own ports (/dev/ttyS<n-1>), which another program may hold, are
// never looked at.
std::optional<std::string> simulatedPortLine(int32_t serial, const std::string& connection,
                                             const dob::serial::PortLookup& lookup);

}  // namespace dob::sim::medesa
