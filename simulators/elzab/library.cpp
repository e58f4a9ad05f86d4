// One call of a WinIP function on the files of the data folder (see register.h for what the register does).
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/os/files.h"
#include "platform/serial/portname.h"
#include "simulators/common/faults.h"
#include "simulators/elzab/register.h"
#include "simulators/elzab/text.h"

namespace dob::sim::elzab {

using dob::sim::CallFaults;

namespace {

// Statuses of the library itself.
constexpr uint8_t kNoInputName = 1;
constexpr uint8_t kBadFileList = 5;
constexpr uint8_t kNoInputFile = 6;
constexpr uint8_t kNoConfigFile = 7;
constexpr uint8_t kCannotCreateOutput = 8;
constexpr uint8_t kBadConfig = 12;
constexpr uint8_t kNotAssociated = 14;
constexpr uint8_t kNumberOutOfRange = 19;
constexpr uint8_t kOtherRegister = 22;
constexpr uint8_t kNotAvailable = 25;
constexpr uint8_t kNoModemLink = 30;
constexpr uint8_t kNoModemConfig = 38;
constexpr uint8_t kModemRefused = 39;
constexpr uint8_t kPortBusy = 58;
constexpr uint8_t kInternalError = 55;

// The optional part of the register a function needs. run answers kNotAvailable when the
// register's extraCodes or links flag for it is off.
enum class Feature { none, extraCodes, links };

struct FunctionSpec {
  const char* name;
  bool output;  // the file list names an output file between input and configuration
  Feature feature;
};

// Names are matched exactly, case included. A name missing from this table makes perform answer
// kInternalError before the file list is looked at.
constexpr FunctionSpec kFunctions[] = {
    {"ModStart", false, Feature::none}, {"ModStop", false, Feature::none},
    {"OBajty", true, Feature::none},    {"ZBPTowar", true, Feature::none},
    {"ZCTowar", false, Feature::none},  {"KTowar", false, Feature::none},
    {"KTBarkod", false, Feature::extraCodes}, {"ZDBarkod", true, Feature::extraCodes},
    {"KWiaz", false, Feature::links},   {"ZWiaz", false, Feature::links},
    {"TowarMax", true, Feature::none},  {"OWiaz", true, Feature::links},
    {"ODBarkod", true, Feature::extraCodes}, {"OSpOpMax", false, Feature::none},
    {"ZDataAkt", false, Feature::none}, {"KDBarMax", false, Feature::extraCodes},
    {"KTowMax", false, Feature::none},
};

const FunctionSpec* findFunction(const std::string& name) {
  for (const FunctionSpec& spec : kFunctions) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

// A name of a file in the data folder itself.
bool plainFileName(const std::string& name) {
  // Refuses the empty name, "." and "..", and any name holding '/' or a NUL, so the folder joined
  // with the name is a direct child of the folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Always gives one part more than there are separators: "a;;b" gives "a", "", "b", and an empty
// text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Nothing when findFileNoCase finds no such name in the folder or the found file cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& folder, const std::string& name) {
  const std::optional<std::filesystem::path> found = dob::os::findFileNoCase(folder, name);
  if (!found) return std::nullopt;
  std::error_code error;
  return dob::os::readWholeFile(*found, error);
}

// An output file: the header of the register's number, then the data lines, CR LF after each line.
bool writeOutput(const std::filesystem::path& folder, const std::string& name, int number,
                 const std::vector<std::string>& lines) {
  // For number 5 the text starts "#5\r\n#\r\n#\r\n". Each line then follows as "$line\r\n", and no
  // lines leaves a file of the header alone.
  std::string text = "#" + std::to_string(number) + "\r\n#\r\n#\r\n";
  for (const std::string& line : lines) text += "$" + line + "\r\n";
  std::error_code error;
  return dob::os::writeWholeFile(folder / name, text, error);
}

struct Input {
  int number = 0;
  std::vector<std::vector<std::string>> lines;  // the fields of every data line
};

// EZB_IN.TXT: three header lines ("#n" first), then '$' lines; blank lines and ';' comments are skipped.
std::optional<Input> parseInput(const std::string& text) {
  Input input;
  int headerLines = 0;
  for (const std::string& line : split(text, '\n')) {
    std::string content = line;
    // Stripping a trailing CR lets LF and CR LF files parse alike. Blank and ';' lines are skipped
    // anywhere, the header included.
    if (!content.empty() && content.back() == '\r') content.pop_back();
    if (content.empty() || content[0] == ';') continue;
    if (headerLines < 3) {
      if (content[0] != '#') return std::nullopt;
      // True only for the first header line, so only "#n" carries the number; the other two header
      // lines need just the '#'. Here the number only has to lie in 0 to 1000000; run later
      // narrows it to 1 to 99.
      if (headerLines++ == 0) {
        const std::optional<int64_t> number = wholeNumber(content.substr(1));
        if (!number || *number < 0 || *number > 1000000) return std::nullopt;
        input.number = static_cast<int>(*number);
      }
      continue;
    }
    // After the header, any line not starting with '$' fails the whole file.
    if (content[0] != '$') return std::nullopt;
    input.lines.push_back(splitFields(content.substr(1)));
  }
  if (headerLines < 3) return std::nullopt;
  return input;
}

struct Association {
  int number = 0;
  std::string port;  // "COMp"
  bool modem = false;
  std::string password;
};

// KONFIG.TXT: "$n<TAB>COMp:speed:MUXc:ch<TAB>timeout", with the modem "<TAB>ELZAB<TAB>Tphone:password:t1:t2:n".
std::optional<Association> parseKonfig(const std::string& text) {
  const std::vector<std::string> lines = splitLines(text);
  // Only the first line is read. For example, "$5\tCOM2:9600:MUX0:0\t10" gives number 5 and port
  // "COM2": the port is cut at the first ':', and the third field must be a whole number.
  if (lines.empty() || lines[0].empty() || lines[0][0] != '$') return std::nullopt;
  const std::vector<std::string> fields = splitFields(lines[0].substr(1));
  if (fields.size() != 3 && fields.size() != 5) return std::nullopt;
  Association association;
  const std::optional<int64_t> number = wholeNumber(fields[0]);
  if (!number || fields[1].rfind("COM", 0) != 0 || !wholeNumber(fields[2])) return std::nullopt;
  association.number = static_cast<int>(*number);
  association.port = fields[1].substr(0, fields[1].find(':'));
  if (fields.size() == 5) {
    const std::vector<std::string> modem = split(fields[4], ':');
    // The fourth field must be exactly "ELZAB", and the fifth must split into at least five ':'
    // parts, the first starting with 'T'.
    if (fields[3] != "ELZAB" || modem.size() < 5 || modem[0].empty() || modem[0][0] != 'T') return std::nullopt;
    association.modem = true;
    // The password lies between the phone number and the three numbers at the end (it may hold ':').
    const size_t start = modem[0].size() + 1;
    // For "T123:pa:ss:1:2:3" (16 characters), start is 5 and end is 16 - 1 - 1 - 1 - 3 = 10. The 3
    // counts the colons before the last three numbers, so the password is "pa:ss".
    const size_t end = fields[4].size() - modem[modem.size() - 1].size() - modem[modem.size() - 2].size() -
                       modem[modem.size() - 3].size() - 3;
    association.password = fields[4].substr(start, end - start);
  }
  return association;
}

// Holds one call's file names, what it parsed from them and the register it works on. run takes
// each check in a fixed order, so the first failing check decides the status. m_folder is held by
// reference, so the folder given to the constructor must outlive the Call.
class Call {
public:
  Call(const FunctionSpec& spec, std::vector<std::string> files, const std::filesystem::path& folder,
       ElzabRegister& device)
      : m_spec(spec), m_files(std::move(files)), m_folder(folder), m_device(device) {}

  uint8_t run() {
    // readFiles answers 0 only when the input, the configuration and the KONFIG file it names have
    // all parsed. Any other value is the status of the first failure.
    if (const uint8_t status = readFiles()) return status;
    if (m_input.number < 1 || m_input.number > 99) return kNumberOutOfRange;
    if (m_association.number != m_input.number) return kNotAssociated;
    // The register lives in the data folder, so the line itself is never opened; but a port another process holds
    // (its lock listed by the kernel) is refused as the library refuses a port it cannot have.
    if (dob::serial::findPortHolder(m_association.port)) return kPortBusy;
    // The input's number already matched the configuration above; this compares it with the number
    // stored in the register itself.
    if (m_device.number != m_input.number) return kOtherRegister;
    const std::string name = m_spec.name;
    // ModStart and ModStop return before the session check, so they work whether or not a session
    // is open.
    if (name == "ModStart") return startModem();
    if (name == "ModStop") {
      m_device.modemSession = false;
      return 0;
    }
    // A session opened by ModStart lasts across calls, because runFunction writes the register
    // back after each performed call.
    if (m_association.modem && !m_device.modemSession) return kNoModemLink;
    if ((m_spec.feature == Feature::extraCodes && !m_device.extraCodes) ||
        (m_spec.feature == Feature::links && !m_device.links)) {
      return kNotAvailable;
    }
    return perform(name);
  }

private:
  // The first listed name is the input and the last is the configuration, whether the list holds
  // two names or three.
  uint8_t readFiles() {
    const std::optional<std::string> input = readFile(m_folder, m_files.front());
    if (!input) return kNoInputFile;
    const std::optional<Input> parsed = parseInput(*input);
    if (!parsed) return kBadInput;
    m_input = *parsed;
    const std::optional<std::string> configuration = readFile(m_folder, m_files.back());
    if (!configuration) return kNoConfigFile;
    const std::vector<std::string> lines = splitLines(*configuration);
    // The configuration needs at least five lines. Its second line names the KONFIG file and its
    // fifth the modem configuration, each written as '$' followed by a plain file name.
    if (lines.size() < 5 || lines[1].size() < 2 || lines[4].size() < 2 || lines[1][0] != '$' || lines[4][0] != '$' ||
        !plainFileName(lines[1].substr(1)) || !plainFileName(lines[4].substr(1))) {
      return kBadConfig;
    }
    // Kept for startModem, which only checks that this file can be read.
    m_modemConfigName = lines[4].substr(1);
    const std::optional<std::string> konfig = readFile(m_folder, lines[1].substr(1));
    if (!konfig) return kNoConfigFile;
    const std::optional<Association> association = parseKonfig(*konfig);
    if (!association) return kBadConfig;
    m_association = *association;
    return 0;
  }

  uint8_t startModem() {
    // Without a modem in KONFIG, ModStart succeeds and opens no session.
    if (!m_association.modem) return 0;
    if (!readFile(m_folder, m_modemConfigName)) return kNoModemConfig;
    // The password from KONFIG must equal the register's exactly, any ':' included.
    if (m_association.password != m_device.modemPassword) return kModemRefused;
    m_device.modemSession = true;
    return 0;
  }

  // The only data line of the input; nothing when there is not exactly one.
  const std::vector<std::string>* oneLine() const {
    return m_input.lines.size() == 1 ? &m_input.lines.front() : nullptr;
  }

  // Writes to the middle name of the list. Every function that reaches here has output set in
  // kFunctions, so the list has three names.
  uint8_t output(const std::vector<std::string>& lines) {
    return writeOutput(m_folder, m_files[1], m_input.number, lines) ? 0 : kCannotCreateOutput;
  }

  // Calls the given register method on the single data line. Zero lines or several lines give
  // kBadInput without touching the register.
  uint8_t onLine(uint8_t (ElzabRegister::*function)(const std::vector<std::string>&)) {
    const std::vector<std::string>* line = oneLine();
    return line == nullptr ? kBadInput : (m_device.*function)(*line);
  }

  uint8_t writeSales() {
    const std::vector<std::string>* names = oneLine();
    if (names == nullptr || names->size() != 3) return kBadInput;
    // OSpOpMax has no output name in its list, so its one data line names the three files:
    // summary, sales and returns, in that order. A write that fails part way leaves the earlier
    // files written.
    if (!std::all_of(names->begin(), names->end(), plainFileName)) return kBadFileList;
    const std::vector<std::string> contents[] = {m_device.summaryLines(), m_device.salesLines(),
                                                 m_device.returnLines()};
    for (size_t i = 0; i < 3; ++i) {
      if (!writeOutput(m_folder, (*names)[i], m_input.number, contents[i])) return kCannotCreateOutput;
    }
    return 0;
  }

  uint8_t perform(const std::string& name) {
    if (name == "OBajty") return output(m_device.freeSpaceLines());
    if (name == "ZBPTowar") {
      const uint8_t status = onLine(&ElzabRegister::programGoods);
      // The output file is written only when programming succeeded, and it holds the header alone.
      return status != 0 ? status : output({});
    }
    if (name == "ZCTowar") return onLine(&ElzabRegister::changePrice);
    if (name == "KTowar") return onLine(&ElzabRegister::deleteGoods);
    if (name == "KTBarkod") return onLine(&ElzabRegister::deleteCodes);
    if (name == "ZDBarkod") {
      // Unlike the single-line functions, ZDBarkod passes every data line to addCodes.
      if (m_input.lines.empty()) return kBadInput;
      const uint8_t status = m_device.addCodes(m_input.lines);
      return status != 0 ? status : output({});
    }
    if (name == "KWiaz") return onLine(&ElzabRegister::deleteLinks);
    if (name == "ZWiaz") return onLine(&ElzabRegister::addLink);
    if (name == "TowarMax") return output(m_device.goodsLines());
    if (name == "OWiaz") return output(m_device.linkLines());
    if (name == "ODBarkod") return output(m_device.codeLines());
    if (name == "OSpOpMax") return writeSales();
    if (name == "ZDataAkt") {
      m_device.closePeriod();
      return 0;
    }
    if (name == "KDBarMax") return m_device.deleteAllCodes();
    // ModStart and ModStop return in run, and every other name in kFunctions is tested above, so
    // only KTowMax reaches here.
    return m_device.deleteAllGoods();  // KTowMax
  }

  const FunctionSpec& m_spec;
  std::vector<std::string> m_files;
  const std::filesystem::path& m_folder;
  ElzabRegister& m_device;
  Input m_input;
  Association m_association;
  std::string m_modemConfigName;
};

uint8_t perform(const std::string& function, const char* fileList, const std::filesystem::path& folder,
                ElzabRegister& device) {
  // The function is checked before the list, so an unknown name with an empty list answers
  // kInternalError, not kNoInputName.
  const FunctionSpec* spec = findFunction(function);
  if (spec == nullptr) return kInternalError;
  if (fileList == nullptr || *fileList == '\0') return kNoInputName;
  std::vector<std::string> files = split(fileList, ';');
  // Output functions need three names (input;output;configuration) and the others two, for example
  // "IN.TXT;OUT.TXT;CFG.TXT" for OBajty. A trailing ';' adds an empty name, which fails.
  if (files.size() != (spec->output ? 3u : 2u) || !std::all_of(files.begin(), files.end(), plainFileName)) {
    return kBadFileList;
  }
  return Call(*spec, std::move(files), folder, device).run();
}

void appendJournal(const std::filesystem::path& folder, const std::string& function, uint8_t status) {
  std::error_code error;
  dob::os::UniqueFile journal = dob::os::openUniqueFile(folder / kJournalFile, dob::os::OpenMode::CreateAppend, error);
  // Writes one line per call, for example "OBajty 0". When the journal cannot be opened, the call
  // goes on without it.
  if (journal) std::fprintf(journal.get(), "%s %u\n", function.c_str(), static_cast<unsigned>(status));
}

}  // namespace

std::optional<ElzabRegister> readRegister(const std::filesystem::path& folder) {
  std::error_code error;
  // A missing state file gives a fresh register. symlink_status counts a dangling link as present,
  // so the read below fails and nothing is returned.
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder / kStateFile))) return ElzabRegister{};
  const std::optional<std::string> text = dob::os::readWholeFile(folder / kStateFile, error);
  if (!text) return std::nullopt;
  return ElzabRegister::load(*text);
}

bool writeRegister(const std::filesystem::path& folder, const ElzabRegister& device) {
  std::error_code error;
  return dob::os::writeWholeFile(folder / kStateFile, device.save(), error);
}

uint8_t runFunction(const std::string& function, const char* fileList, const std::filesystem::path& folder) {
  // The faults of the line come first: a cut line never reaches the register, a lost answer comes after its work.
  const CallFaults::Decision fault = CallFaults(folder / kFaultFile).onCall(function);
  std::optional<ElzabRegister> device = readRegister(folder);
  // A sale rung up at the till meanwhile is in the register before the call reaches it.
  if (device && !fault.sales.empty()) {
    for (const CallFaults::Sale& sale : fault.sales) device->sell(sale.plu, sale.quantity, sale.value);
    // If the sales cannot be saved, the register is dropped, so the call ends with kInternalError
    // unless the fault sets a status.
    if (!writeRegister(folder, *device)) device.reset();
  }
  // A cut call returns the fault's status, or kInternalError when it has none. It does so without
  // reading the script or doing the work, and the register keeps only the sales above.
  if (!fault.carryOut) {
    const auto status = static_cast<uint8_t>(fault.status.value_or(kInternalError));
    appendJournal(folder, function, status);
    return status;
  }
  uint8_t status = kInternalError;
  if (device) {
    std::error_code error;
    const std::optional<std::string> scriptText = dob::os::readWholeFile(folder / kScriptFile, error);
    StatusScript script = StatusScript::parse(scriptText.value_or(""));
    // take consumes a matching script line, and the file is rewritten only when something was
    // taken.
    const std::optional<int> injected = script.take(function);
    if (injected) dob::os::writeWholeFile(folder / kScriptFile, script.text(), error);
    // An idle line answers 0 without doing the work, and any other nonzero line answers its own
    // status. A 0 line, or no line, lets the work run.
    if (injected && *injected == kIdleAnswer) {
      status = 0;
    } else if (injected && *injected != 0) {
      status = static_cast<uint8_t>(*injected);
    } else {
      status = perform(function, fileList, folder, *device);
      // The register is written back whatever status perform gave, and a failed write turns the
      // status into kInternalError.
      if (!writeRegister(folder, *device)) status = kInternalError;
    }
  }
  // A lost answer: the work above is done and saved, yet the caller sees the fault's status, which
  // is also what the journal records.
  if (fault.status) status = static_cast<uint8_t>(*fault.status);
  appendJournal(folder, function, status);
  return status;
}

}  // namespace dob::sim::elzab
