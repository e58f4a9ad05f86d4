/*
 * Carries each library call of one device handle to the simulated register and journals it. `open`
 * loads the state and script files, consults the line faults and the script for POS_OpenDevice,
 * then opens the serial port or checks the Ethernet address. Every command goes through `command`,
 * which applies the fault file's sales, then a line fault, a scripted status or the action. It
 * saves the state or the script and keeps the request until `endRequest` or `close`. `nextGoods`
 * and `nextPackage` walk the register's maps from a cursor that `startReading` resets.
 */
#include "simulators/posnet/session.h"

#include "simulators/common/faults.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>

#include "platform/serial/portname.h"
#include "platform/text/codepage.h"

namespace dob::sim::posnet {

using dob::sim::CallFaults;

namespace {

// The files of the register are small; a larger one is refused instead of read.
constexpr uintmax_t kLargestFile = 16u << 20;

template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end;
}

// "port,speed,data bits,parity letter,stop bits,flow letter": the port is everything before the last five
// commas.
bool parseComSettings(const std::string& text, std::string& port, dob::serial::LineSettings& settings) {
  // The five commas are found from the end, so a port name holding commas stays whole:
  // "/dev/a,b,9600,8,N,1,N" gives port "/dev/a,b" and speed 9600.
  size_t commas[5];
  size_t at = text.size();
  for (size_t& comma : commas) {
    if (at == 0) return false;
    comma = text.rfind(',', at - 1);
    if (comma == std::string::npos) return false;
    at = comma;
  }
  // commas[4] is the first of the five, commas[0] the last.
  port = text.substr(0, commas[4]);
  // Field 0 runs from after commas[4] to commas[3], and field 4 from after commas[0] to the end of
  // the text.
  const auto field = [&text, &commas](int index) {  // 0: speed ... 4: flow letter
    const size_t begin = commas[4 - index] + 1;
    const size_t end = index == 4 ? text.size() : commas[3 - index];
    return std::string_view(text).substr(begin, end - begin);
  };
  unsigned dataBits = 0;
  unsigned stopBits = 0;
  if (port.empty() || !parseNumber(field(0), settings.speed) || !parseNumber(field(1), dataBits) ||
      !parseNumber(field(3), stopBits) || field(2).size() != 1 || field(4).size() != 1) {
    return false;
  }
  // Data bits must be 5 to 8 and stop bits 1 or 2. Parity and flow must be one byte each, and
  // parity one of the upper-case letters below.
  if (dataBits < 5 || dataBits > 8 || (stopBits != 1 && stopBits != 2)) return false;
  settings.dataBits = static_cast<uint8_t>(dataBits);
  settings.stopBits = stopBits == 2 ? dob::serial::StopBits::two : dob::serial::StopBits::one;
  switch (field(2)[0]) {
    case 'N': settings.parity = dob::serial::Parity::none; break;
    case 'O': settings.parity = dob::serial::Parity::odd; break;
    case 'E': settings.parity = dob::serial::Parity::even; break;
    case 'M': settings.parity = dob::serial::Parity::mark; break;
    case 'S': settings.parity = dob::serial::Parity::space; break;
    default: return false;
  }
  return true;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::string& error) {
  std::error_code code;
  // A missing file reads as empty text, which the parsers take as an empty register or script.
  // With symlink_status, a link whose target is gone counts as present, and its read reports the
  // failure.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, code))) return std::string();
  // Only a regular file is measured; one over 16 MiB is refused without being read.
  if (std::filesystem::is_regular_file(path, code) && std::filesystem::file_size(path, code) > kLargestFile) {
    error = path.filename().string() + ": too large";
    return std::nullopt;
  }
  std::optional<std::string> text = dob::os::readWholeFile(path, code);
  if (!text) error = path.filename().string() + ": " + code.message();
  return text;
}

}  // namespace

std::string hexStatus(POSNET_STATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", status);
  return text;
}

// A newline shows as \n, a quote or backslash gets a backslash, other bytes below 0x20 show as
// \xNN (a tab as \x09), and bytes from 0x80 pass unchanged.
std::string quoted(const char* text) {
  if (text == nullptr) return "null";
  std::string out = "\"";
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '"' || byte == '\\') {
      out += '\\';
      out += *c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += *c;
    }
  }
  return out + "\"";
}

Session::Session(uint32_t kind, std::filesystem::path folder) : m_kind(kind), m_folder(std::move(folder)) {
  std::error_code error;
  // The journal opens before the first note so the handle's creation is journaled; when it cannot
  // open, note skips it.
  m_journal = dob::os::openUniqueFile(m_folder / kJournalFileName, dob::os::OpenMode::CreateAppend, error);
  note("POS_CreateDeviceHandle(" + std::to_string(kind) + ")");
}

Session::~Session() {
  close();
  note("POS_DestroyDeviceHandle()");
}

void Session::note(const std::string& line) {
  // The diagnostic log gets lines only while the level is not POSNET_DEBUG_NONE, and each line is
  // flushed at once.
  for (std::FILE* file : {m_journal.get(), m_debugLevel != POSNET_DEBUG_NONE ? m_debugLog.get() : nullptr}) {
    if (file == nullptr) continue;
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fflush(file);
  }
}

// Only a null value (parameter 2) or a parameter unfit for the handle's kind (parameter 1) is
// refused here; the text itself is checked when the device opens.
POSNET_STATUS Session::setParameter(uint32_t parameter, const char* value) {
  POSNET_STATUS status = POSNET_STATUS_OK;
  if (value == nullptr) {
    status = POSNET_STATUS_BAD_PARAMETER(2);
  } else if (parameter == POSNET_DEV_PARAM_COMSETTINGS && m_kind == POSNET_INTERFACE_RS232) {
    m_comSettings = value;
  } else if (parameter == POSNET_DEV_PARAM_IP && m_kind == POSNET_INTERFACE_ETHERNET) {
    m_address = value;
  } else {
    status = POSNET_STATUS_BAD_PARAMETER(1);
  }
  note("POS_SetDeviceParam(" + hexStatus(parameter) + ", " + quoted(value) + ") = " + hexStatus(status));
  return status;
}

bool Session::loadFiles() {
  std::string error;
  const std::optional<std::string> state = readSmallFile(m_folder / kStateFileName, error);
  // Each step runs only after the one before succeeded, so `error` names the first failure.
  // Register and script are replaced only when both load.
  std::optional<PosnetRegister> loaded = state ? PosnetRegister::load(*state, error) : std::nullopt;
  const std::optional<std::string> script = loaded ? readSmallFile(m_folder / kScriptFileName, error) : std::nullopt;
  std::optional<StatusScript> statuses = script ? StatusScript::parse(*script, error) : std::nullopt;
  if (!statuses) {
    note("  the register cannot start: " + error);
    return false;
  }
  m_register = std::move(*loaded);
  m_script = std::move(*statuses);
  return true;
}

bool Session::openPort() {
  std::string port;
  dob::serial::LineSettings settings;
  if (!parseComSettings(m_comSettings, port, settings)) {
    note("  no port settings: " + quoted(m_comSettings.c_str()));
    return false;
  }
  std::error_code error;
  m_port = dob::serial::openPort(port, settings, error);
  if (!m_port) note("  the port " + quoted(port.c_str()) + " does not open: " + error.message());
  return m_port != nullptr;
}

posnet_device* Session::open() {
  // An open device is returned again without reloading the files or counting another call.
  if (m_device) return m_device.get();
  note("POS_OpenDevice()");
  if (!loadFiles()) return nullptr;
  // The fault file counts this call; a fault that stops the call or carries a status fails the
  // open.
  if (const CallFaults::Decision fault = CallFaults(m_folder / kFaultFileName).onCall("POS_OpenDevice");
      !fault.carryOut || fault.status) {
    note("  the register does not answer: the line is down");
    return nullptr;
  }
  // A scripted status of 0 lets the open go on; saveScript runs on both paths, so a used-up
  // numbered entry leaves the file either way.
  if (const std::optional<POSNET_STATUS> scripted = m_script.next("POS_OpenDevice"); scripted && *scripted != 0) {
    saveScript();
    note("  the register does not answer: " + hexStatus(*scripted));
    return nullptr;
  }
  saveScript();
  if (m_kind == POSNET_INTERFACE_RS232) {
    if (!openPort()) return nullptr;
  } else {
    // The address must be dotted IPv4 and, when the register's state names one, equal to it.
    in_addr parsed{};
    if (::inet_pton(AF_INET, m_address.c_str(), &parsed) != 1 ||
        (!m_register.address.empty() && m_register.address != m_address)) {
      note("  no register at " + quoted(m_address.c_str()));
      return nullptr;
    }
  }
  m_device = std::make_unique<posnet_device>();
  m_device->session = this;
  return m_device.get();
}

POSNET_STATUS Session::close() {
  if (!m_device) return POSNET_STATUS_NO_DEVICE;
  // Requests are owned here, so every request pointer handed out is destroyed by the close; the
  // register's state stays in memory.
  m_requests.clear();
  m_port.reset();
  m_device.reset();
  m_goodsReading = m_packageReading = Reading::none;
  m_goodsCursor.reset();
  m_packageCursor.reset();
  m_lastProgrammed.reset();
  note("POS_CloseDevice()");
  return POSNET_STATUS_OK;
}

int Session::serialPort() const { return m_port ? m_port->descriptor() : -1; }

POSNET_STATUS Session::setDebugFileName(const char* fileName) {
  // The name is converted from code page 1250 to UTF-8 and each '/' becomes '_', so "../x" turns
  // into ".._x" inside the data folder.
  std::string name = fileName == nullptr ? std::string() : dob::text::cp1250ToUtf8(fileName);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  POSNET_STATUS status = POSNET_STATUS_OK;
  if (name.empty() || name == "." || name == "..") {
    status = POSNET_STATUS_BAD_PARAMETER(2);
  } else {
    std::error_code error;
    m_debugLog = dob::os::openUniqueFile(m_folder / name, dob::os::OpenMode::CreateAppend, error);
    if (!m_debugLog) status = POSNET_STATUS_BAD_PARAMETER(2);
  }
  note("POS_SetDebugFileName(" + quoted(fileName) + ") = " + hexStatus(status));
  return status;
}

POSNET_STATUS Session::setDebugLevel(int32_t level) {
  m_debugLevel = level;
  note("POS_SetDebugLevel(" + std::to_string(level) + ")");
  return POSNET_STATUS_OK;
}

void Session::saveState() {
  std::error_code error;
  // A failed write is only journaled; the command's status stays as it was.
  if (!dob::os::writeWholeFile(m_folder / kStateFileName, m_register.save(), error)) {
    note("  the register's state was not written: " + error.message());
  }
}

void Session::saveScript() {
  if (!m_script.takeUsedUp()) return;
  std::error_code error;
  if (!dob::os::writeWholeFile(m_folder / kScriptFileName, m_script.text(), error)) {
    note("  the script was not written: " + error.message());
  }
}

POSNET_STATUS Session::command(const char* function, const std::string& arguments, posnet_request** request,
                               Effect effect, const Action& action) {
  POSNET_STATUS status = POSNET_STATUS_OK;
  posnet_request* made = nullptr;
  if (!m_device) {
    status = POSNET_STATUS_NO_DEVICE;
  } else if (m_requests.size() >= kMostRequests) {
    status = POSNET_STATUS_TOO_MANY_REQUESTS;
  } else {
    // The request is made before its status is decided, so a faulted or scripted call still yields
    // one.
    auto fresh = std::make_unique<posnet_request>();
    fresh->session = this;
    // The faults of the line come first: a cut line never reaches the register, a lost answer comes after its work.
    // A sale rung up at the till meanwhile is in the register before the call reaches it.
    const CallFaults::Decision fault = CallFaults(m_folder / kFaultFileName).onCall(function);
    // Sales rung up meanwhile are applied and saved even when the line is cut.
    for (const CallFaults::Sale& sale : fault.sales) m_register.sell(sale.plu, sale.quantity, sale.value);
    if (!fault.sales.empty()) saveState();
    if (!fault.carryOut) {
      fresh->status = fault.status.value_or(POSNET_STATUS_NO_DEVICE);
    } else if (const std::optional<POSNET_STATUS> scripted = m_script.next(function)) {
      fresh->status = *scripted;
      saveScript();
    } else {
      fresh->status = action(m_register, fresh->result);
      // State is written after every changing command, whatever status the action returned.
      if (effect == Effect::changes) saveState();
    }
    // A lost answer: the action has run and been saved, yet the caller sees the fault's status.
    if (fault.carryOut && fault.status) fresh->status = *fault.status;
    status = fresh->status;
    made = fresh.get();
    m_requests.push_back(std::move(fresh));
  }
  if (request != nullptr) *request = made;
  note(std::string(function) + "(" + arguments + ") = " + hexStatus(status));
  return status;
}

bool Session::holds(const posnet_request* request) const {
  for (const auto& held : m_requests) {
    if (held.get() == request) return true;
  }
  return false;
}

bool Session::endRequest(posnet_request* request) {
  // Erasing destroys the request; a pointer of another session or one already ended gives false.
  for (auto at = m_requests.begin(); at != m_requests.end(); ++at) {
    if (at->get() == request) {
      m_requests.erase(at);
      return true;
    }
  }
  return false;
}

void Session::startReading(RecordKind kind, Reading reading) {
  if (kind == RecordKind::goods) {
    m_goodsReading = reading;
    m_goodsCursor.reset();
  } else {
    m_packageReading = reading;
    m_packageCursor.reset();
  }
}

POSNET_STATUS Session::nextGoods(Reading reading, RequestResult& result) {
  // A reading not started, or of the other sort, is POSNET_STATUS_NO_CONTEXT.
  if (m_goodsReading != reading) return POSNET_STATUS_NO_CONTEXT;
  const auto& goods = m_register.goods();
  // upper_bound continues after the last PLU handed out even if records changed between calls:
  // with cursor 5 and PLUs 3, 7, 9 the next is 7.
  for (auto at = m_goodsCursor ? goods.upper_bound(*m_goodsCursor) : goods.begin(); at != goods.end(); ++at) {
    if (reading == Reading::statistics && !at->second.hasStatistics()) continue;
    m_goodsCursor = at->first;
    result.goods = at->second;
    return POSNET_STATUS_OK;
  }
  return POSNET_STATUS_NO_MORE_RECORDS;
}

POSNET_STATUS Session::nextPackage(Reading reading, RequestResult& result) {
  if (m_packageReading != reading) return POSNET_STATUS_NO_CONTEXT;
  const auto& packages = m_register.packages();
  for (auto at = m_packageCursor ? packages.upper_bound(*m_packageCursor) : packages.begin(); at != packages.end();
       ++at) {
    if (reading == Reading::statistics && !at->second.hasStatistics()) continue;
    m_packageCursor = at->first;
    result.package = at->second;
    return POSNET_STATUS_OK;
  }
  return POSNET_STATUS_NO_MORE_RECORDS;
}

void Session::noteProgrammed(RecordKind kind, uint32_t plu) { m_lastProgrammed = std::make_pair(kind, plu); }

RecordKind Session::barcodeRecord(uint32_t plu) const {
  // The record programmed last in this session wins for its PLU; otherwise goods, unless only a
  // package has that PLU.
  if (m_lastProgrammed && m_lastProgrammed->second == plu) return m_lastProgrammed->first;
  return m_register.findGoods(plu) != nullptr || m_register.findPackage(plu) == nullptr ? RecordKind::goods
                                                                                          : RecordKind::package;
}

}  // namespace dob::sim::posnet
