// The serial port of the device program (CRS232): opened from a plug-in's configuration, byte transfer
// with per-byte time-outs, modem lines, break, port multiplexers and the transmission dump.
//
// Every method reports through the error state (errors.h) and returns the resulting error number, 0 for
// success:
//   1000 open failed, 1001 port in use or access refused, 1002 no such port,
//   1003 read failed, 1004 read timed out, 1005 write failed, 1006 write timed out,
//   1011 unknown multiplexer type (detail " (MX=%d)"), 1012 channel out of range (" (CH=%d)"),
//   1013 the multiplexer did not reach the channel; -1 "Brak obsługi multipleksera Elzab 8x".
// The port name is a "COMn" name (mapped through the registry, platform/serial/portname.h) or an absolute
// terminal path (a pseudo-terminal's slave path in tests). Every wait goes through the line's clock
// (the process clock for real ports), so tests can run them scaled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "devbase/bufor.h"
#include "devbase/dump.h"
#include "platform/serial/line.h"

// How long the port settles before it is closed (every run of the device program that opened it waits so long
// once, whatever its work was).
inline constexpr uint32_t kCloseSettleMs = 1000;

// Multiplexer type codes (one bit each).
inline constexpr int kMuxElzab4x = 1;
inline constexpr int kMuxFalwi = 2;
inline constexpr int kMuxMpx4s = 4;
inline constexpr int kMuxElzab8x = 8;
inline constexpr int kMuxElzab2mx = 16;

class CRS232 {
public:
  // Opens the line for a port name with the given settings; null with `error` set on failure.
  using LineOpener = std::function<std::unique_ptr<dob::serial::ISerialLine>(
      const std::string& portName, const dob::serial::LineSettings& settings, std::error_code& error)>;

  // Closed, defaults: "COM1", 9600 bit/s, 8 data bits, one stop bit, no parity, time-outs 60000 ms.
  CRS232();
  // A port someone else opened and keeps (a maker's library): used for the modem lines and multiplexers;
  // Close neither restores nor closes it. The descriptor form adopts a terminal descriptor.
  explicit CRS232(int foreignDescriptor);
  explicit CRS232(dob::serial::ISerialLine& foreignLine);
  // A copy takes the settings only: it is closed and has no dump.
  CRS232(const CRS232& other);
  CRS232& operator=(const CRS232&) = delete;
  virtual ~CRS232();

  // Settings, applied at the next Open.
  void SetPort(const std::string& name) { m_portName = name; }
  void SetSpeed(uint32_t speed) { m_speed = speed; }
  void SetNrDataBits(uint8_t bits) { m_dataBits = bits; }
  void SetNrStopBits(uint8_t code) { m_stopBits = code; }
  void SetParity(uint8_t code) { m_parity = code; }
  void SetFlowCTS(bool on) { m_flowCts = on; }
  void SetFlowDSR(bool on) { m_flowDsr = on; }
  void SetControlRTS(uint8_t code) { m_controlRts = code; }
  void SetControlDTR(uint8_t code) { m_controlDtr = code; }
  // Milliseconds per byte, cut to 60000; take effect at once on an open port.
  int SetTimeoutRead(uint32_t milliseconds);
  int SetTimeoutWrite(uint32_t milliseconds);
  // Switches the transmission dump on: a file GetDumpFileName(name) in the data folder, opened now.
  void SetBinDump(const std::string& name);

  const std::string& GetPort() const { return m_portName; }
  uint32_t GetSpeed() const { return m_speed; }
  uint32_t GetTimeoutRead() const { return m_timeoutRead; }
  uint32_t GetTimeoutWrite() const { return m_timeoutWrite; }
  dob::serial::LineSettings LineSettings() const;

  // Opens the port (with the dump: shows the warning prompt first). Returns GetErrorNum().
  int Open();
  // Waits 1000 ms for the last bytes to leave, restores the saved settings, closes; closes the dump file.
  int Close();
  bool IsOpen() const { return m_open; }

  int Read(char& byte);
  int Write(char byte);
  int Write(const char* text);
  int Write(const char* bytes, uint32_t count);
  int Write(const CBufor& buffer);  // its unread bytes; the read position stays
  // Writes the buffer's unread bytes as Write does; the dump records the `count` bytes that begin `offset`
  // bytes after the read position as '*', so a secret sent (a password) never reaches the dump file.
  int WriteConcealed(const CBufor& buffer, uint32_t offset, uint32_t count);
  void Purge();
  void CommBreak(uint32_t breakMs, uint32_t pauseMs);

  void SetDTR();
  void ClrDTR();
  void SetRTS();
  void ClrRTS();
  bool GetCTS();
  bool GetDSR();
  bool GetDCD();
  uint8_t GetMSR();  // CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80; 0 when unknown

  // Selects a multiplexer channel (types kMux*). Returns 0 or the error number.
  int SetMux(int type, uint32_t channel);

  // How lines are opened; the default resolves the name and opens the terminal (dob::serial::openPort).
  void SetLineOpener(LineOpener opener) { m_opener = std::move(opener); }
  // The open line (null when closed).
  dob::serial::ISerialLine* Line() const { return m_line; }

protected:
  void _setDefaults();
  int HandleErrorOpen(std::error_code error);
  int HandleErrorReadFile(const dob::serial::IoResult& result, uint32_t lineErrors);
  int HandleErrorWriteFile(const dob::serial::IoResult& result);
  int mxElzab_set_channel(uint32_t channel);
  int mxFalwi_set_channel(uint8_t channel);
  int mxMpx4s_set_channel(uint32_t channel);
  void InitDumpSComm();
  void DoneDumpSComm();
  bool IsDumpSComm() const { return m_dump != nullptr; }
  CDumpSComm& DumpSComm() { return *m_dump; }
  void TraceBuffor(const CBufor&) {}

private:
  int WriteBytes(const uint8_t* bytes, uint32_t count);
  void Wait(uint32_t milliseconds);

  bool m_open = false;
  bool m_foreign = false;
  std::string m_portName;
  uint32_t m_speed = 9600;
  uint8_t m_dataBits = 8;
  uint8_t m_stopBits = 0;
  uint8_t m_parity = 0;
  uint32_t m_timeoutRead = 60000;
  uint32_t m_timeoutWrite = 60000;
  bool m_flowCts = false;
  bool m_flowDsr = false;
  uint8_t m_controlRts = 0;
  uint8_t m_controlDtr = 0;
  std::unique_ptr<dob::serial::ISerialLine> m_ownedLine;
  dob::serial::ISerialLine* m_line = nullptr;
  std::unique_ptr<CDumpSComm> m_dump;
  LineOpener m_opener;
};
