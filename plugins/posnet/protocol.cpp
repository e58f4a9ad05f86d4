#include "plugins/posnet/protocol.h"

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "platform/os/prompt.h"
#include "platform/serial/portname.h"
#include "platform/text/format.h"
#include "plugins/posnet/errortexts.h"
#include "plugins/skeleton/recordtext.h"

namespace plugposnet {

const char* const kWrongConnectionType = "Nieprawid\xb3owy rodzaj komunikacji";
const char* const kNoSerialConnection = "Brak po\xb3\xb9" "czenia z portem szeregowym %s";
const char* const kNoEthernetConnection = "Brak po\xb3\xb9" "czenia przez ethernet - adres IP %s nie istnieje";
const char* const kDiagnosticLogWarning = "UWAGA! To jest transmisja z zapisem diagnostycznym.";

namespace {

constexpr const char* kDiagnosticLogCaption = "devbase";
// Time-outs of the port while it selects the MPX4s channel.
constexpr uint32_t kMuxReadTimeoutMs = 5000;
constexpr uint32_t kMuxWriteTimeoutMs = 2000;
// CRS232's codes for the parity and the stop bits.
constexpr uint8_t kParityNone = 0;
constexpr uint8_t kParityOdd = 1;
constexpr uint8_t kParityEven = 2;
constexpr uint8_t kOneStopBit = 0;
constexpr uint8_t kTwoStopBits = 2;
constexpr int kErrPortOpen = 1000;

// The library opens the port itself and tells only that the device did not open: why the port could not be had is
// added where it can be seen ("(port zajmuje picocom, proces 4321)", "(ENOENT)"), as the other families say it.
std::string noSerialConnectionText(const std::string& port) {
  std::string text = dob::text::format(kNoSerialConnection, port.c_str());
  if (const std::string reason = dob::serial::portUnavailableReason(port); !reason.empty()) text += " (" + reason + ")";
  return text;
}

}  // namespace

std::string comSettings(const SUConfig& config) {
  return dob::text::format("%s,%d,%d,%c,%d,H", dob::plugin::fieldText(config.port).c_str(),
                           static_cast<int>(config.speed), config.dataBits, config.parity, config.stopBits);
}

int PosnetLink::open() {
  close();
  const bool serial = m_config.connectionType == kConnectionRs232;
  const bool multiplexer = serial && m_config.muxEnabled != 0;
  if (serial) {
    // The MPX4s takes its channel from the line itself, so it is selected before the library holds the port.
    if (multiplexer && m_config.muxType == kMuxMpx4s && selectMpx4sChannel() != 0) return -1;
    m_handle = m_api.POS_CreateDeviceHandle(POSNET_INTERFACE_RS232);
    if (m_handle != nullptr) {
      m_api.POS_SetDeviceParam(m_handle, POSNET_DEV_PARAM_COMSETTINGS, comSettings(m_config).c_str());
    }
  } else if (m_config.connectionType == kConnectionEthernet) {
    m_handle = m_api.POS_CreateDeviceHandle(POSNET_INTERFACE_ETHERNET);
    if (m_handle != nullptr) {
      m_api.POS_SetDeviceParam(m_handle, POSNET_DEV_PARAM_IP, dob::plugin::fieldText(m_config.ipAddress).c_str());
    }
  } else {
    // Neither RS-232 nor Ethernet: nothing is opened.
    return SetError(kWrongConnectionType);
  }
  if (m_handle != nullptr) m_device = m_api.POS_OpenDevice(m_handle);
  if (m_device == nullptr) {
    close();
    return serial ? SetError(noSerialConnectionText(dob::plugin::fieldText(m_config.port)))
                  : SetError(dob::text::format(kNoEthernetConnection,
                                               dob::plugin::fieldText(m_config.ipAddress).c_str()));
  }
  // The other multiplexers are driven by the modem lines of the port the library holds open.
  if (multiplexer && m_config.muxType != kMuxMpx4s && selectChannelOnDevicePort() != 0) {
    close();
    return -1;
  }
  if (m_config.transmissionLog != 0) startDiagnosticLog();
  return 0;
}

int PosnetLink::selectMpx4sChannel() {
  CRS232 port;
  port.SetPort(dob::plugin::fieldText(m_config.port));
  port.SetSpeed(m_config.speed);
  port.SetNrDataBits(m_config.dataBits == 7 ? 7 : 8);
  port.SetParity(m_config.parity == 'N' ? kParityNone : m_config.parity == 'E' ? kParityEven : kParityOdd);
  port.SetNrStopBits(m_config.stopBits == 2 ? kTwoStopBits : kOneStopBit);
  port.SetTimeoutRead(kMuxReadTimeoutMs);
  port.SetTimeoutWrite(kMuxWriteTimeoutMs);
  int error = port.Open();
  if (error == 0) error = port.SetMux(m_config.muxType, m_config.muxChannel);
  port.Close();
  return error;
}

int PosnetLink::selectChannelOnDevicePort() {
  const int descriptor = m_api.POS_GetDeviceSerialPort(m_handle);
  if (descriptor < 0) return SetError(kErrPortOpen, dob::plugin::fieldText(m_config.port));
  CRS232 port(descriptor);  // the library's port: left open
  return port.SetMux(m_config.muxType, m_config.muxChannel);
}

void PosnetLink::startDiagnosticLog() {
  m_api.POS_SetDebugFileName(m_handle, GetDumpFileName(sterUni != nullptr ? sterUni->GetOperacja() : "").c_str());
  m_api.POS_SetDebugLevel(m_handle, POSNET_DEBUG_ALL);
  dob::os::showPrompt(kDiagnosticLogWarning, kDiagnosticLogCaption, MB_OK | MB_ICONWARNING);
}

void PosnetLink::close() {
  if (m_device != nullptr) m_api.POS_CloseDevice(m_device);
  if (m_handle != nullptr) m_api.POS_DestroyDeviceHandle(m_handle);
  m_device = nullptr;
  m_handle = nullptr;
}

uint32_t PosnetLink::wait(POSNET_REQUEST request, bool end, bool report) {
  m_api.POS_WaitForRequestCompleted(request, kRequestWaitMs);
  const uint32_t status = m_api.POS_GetRequestStatus(request);
  if (end) m_api.POSG_Default(request);
  if (status != 0 && report) reportError(status);
  return status;
}

void PosnetLink::reportError(uint32_t status, std::optional<uint32_t> goodsId) {
  if (status == 0) return;
  m_lastStatus = status;
  m_lastErrorText = posnetErrorText(status);
  CKomunikat message("E", m_lastErrorText.c_str(), 0, true);
  if (goodsId) message.DodajTowar(*goodsId);
  if (raport != nullptr) raport->DodajKomunikat(message);
  SetErrorNum(static_cast<int>(status));
}

}  // namespace plugposnet
