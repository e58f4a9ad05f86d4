// The serial port of the direct printer, in three layers:
//  - CSerialPort: the settings with their defaults, the transmission dump, the multiplexer channel selections;
//  - CWin32SerialPort: the port on an open serial line of the platform layer (a terminal device, or whatever
//    line the line opener gives: a pseudo-terminal or a scripted fake line in tests): open and close with the
//    device's previous settings put back, one-byte reads and writes with a time-out per byte and their
//    failures as result codes, modem lines, purges;
//  - CBufferedSerialPort: recording of received bytes and the re-read buffer, so that a part of a transaction
//    that meets a byte it does not accept can put back every byte it took (mark, rollback, commit).
// Every operation leaves its outcome in the port's result (prtclresult.h). One thread (the printer thread) uses
// a port; nothing is locked. Every wait (the pause before close, the multiplexers' waits) goes through the
// line's clock, or the port's clock while no line is open.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "directprinter/prtclresult.h"
#include "directprinter/ringbuffer.h"
#include "directprinter/transmissiondump.h"
#include "platform/os/clock.h"
#include "platform/serial/line.h"

class CSerialPort : public CPrtclResult {
 public:
  // Answers whether the operation in progress is being cancelled (asked by the FALWI selection).
  using CancelCheck = std::function<bool()>;

  CSerialPort() = default;
  ~CSerialPort() override;
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Base part of the open: marks the port open, purges both directions and opens the dump (its outcome aside).
  virtual int32_t openSerialPort();
  // The FALWI multiplexer's four waits from the settings file; nothing in the base.
  virtual void readSettings() {}
  // FALWI: channel 0 to 15 as the switch shows it in the high bits of the modem status. True when reached.
  virtual bool selectFalwiChannel(uint8_t channel);
  // ELZAB: channel 1 to 4 by DTR and RTS, then 50 ms. False, lines untouched, for another channel.
  virtual bool selectElzabChannel(unsigned channel);
  // MPX by a command text: groups of three prefix characters and a digit "1" to "8"; each group is written
  // as the prefix and one byte of the digit's value, then 50 ms. False for a length that is not a multiple of
  // 4 (nothing written) or at the first group whose digit is not "1" to "8" (earlier groups are sent).
  virtual bool selectMpxChannels(const std::string& command);
  // MPX by number 1 to 8: "$$$" and one byte of the number, then 50 ms. False, nothing written, otherwise.
  virtual bool selectMpxChannel(unsigned channel);
  // Base part of the close: closes the dump and clears the open flag, when the port was open.
  virtual int32_t closeSerialPort();
  virtual void sleep(uint32_t milliseconds);
  virtual void purgeAll() {}
  virtual void purgeTx() {}
  virtual void purgeRx() {}
  virtual bool waitTxEmpty() { return false; }
  virtual int32_t readByte(uint8_t& byte) = 0;
  virtual int32_t writeByte(uint8_t byte) = 0;
  // Writes the bytes in order; the result is that of the first write that failed, or 0. This base writes them one
  // by one with `writeByte` and stops at the first failure.
  virtual int32_t writeBytes(std::span<const uint8_t> bytes);
  virtual void clrDTR() {}
  virtual void setDTR() {}
  virtual void clrRTS() {}
  virtual void setRTS() {}
  virtual bool getCTS() { return false; }
  virtual bool getDSR() { return false; }
  virtual bool getDCD() { return false; }
  // The modem-status byte (CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80); 0 when it cannot be read.
  virtual uint8_t getModemStatus() { return 0; }
  virtual void setTimeouts() {}

  // Writes the rest of a sent part's text (white space included) with `writeBytes`: a frame goes to the line in
  // one piece, not a system call and a wake-up of the other end per byte. The result is `writeBytes`'s.
  int32_t writeStream(std::istream& text);
  // Names the dump file (created on first use); the next open starts it.
  void setDumpFile(const std::string& name);
  CTransmissionDump* dump() const { return m_dump.get(); }

  bool isOpen() const { return m_open; }

  // The settings, applied by the next open (the time-outs by every read and write).
  struct Settings {
    std::string portName = "COM1";
    uint32_t speed = 9600;
    uint8_t dataBits = 8;
    uint8_t stopBits = 0;  // 0 one, 1 one and a half, 2 two
    uint8_t parity = 2;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint32_t readTimeout = 600000;   // ms per byte
    uint32_t writeTimeout = 600000;  // ms per byte
    uint8_t ctsOutputFlow = 0;
    uint8_t dsrOutputFlow = 0;
    uint8_t rtsControl = 0;  // 0 disable, 1 enable, 2 handshake, 3 toggle
    uint8_t dtrControl = 0;  // 0 disable, 1 enable, 2 handshake
    uint32_t falwiWaits[4] = {3, 3, 3, 20};  // ms: before the selection, before a look, a pulse, after
    uint8_t txContinueOnXoff = 0;
    uint8_t xonXoffOutput = 0;
    uint8_t xonXoffInput = 0;
    uint16_t xonLimit = 0;
    uint16_t xoffLimit = 0;
    uint8_t xonChar = 17;
    uint8_t xoffChar = 19;
  };
  Settings settings;
  // Nothing sets it in this driver.
  CancelCheck cancelCheck;

 protected:
  // The open line, for the operations that drive it directly; null in the base and while closed.
  virtual dob::serial::ISerialLine* line() const { return nullptr; }
  void releaseDump() { m_dump.reset(); }
  // A dump of its own for an open that failed (when a dump is named): the note alone, so that the file of that
  // open says why.
  void noteInDump(const std::string& text);

 private:
  bool m_open = false;
  std::unique_ptr<CTransmissionDumpFile> m_dump;
};

class CWin32SerialPort : public CSerialPort {
 public:
  // Opens the line for a port name with the given settings; null with `error` set on failure.
  using LineOpener = std::function<std::unique_ptr<dob::serial::ISerialLine>(
      const std::string& portName, const dob::serial::LineSettings& settings, std::error_code& error)>;

  CWin32SerialPort();
  ~CWin32SerialPort() override;

  // How lines are opened; by default the port name is resolved ("COMn" or an absolute terminal path) and the
  // terminal opened for this process alone, its settings saved for the close (platform/serial/portname.h).
  void setLineOpener(LineOpener opener) { m_opener = std::move(opener); }
  // The clock of the terminal lines this port opens and of its waits while closed (the process clock when null).
  void setClock(dob::os::Clock* clock) { m_clock = clock; }

  // Opens the line with the settings: 0, or 0x80000001 when it cannot be opened (nothing stays open). Settings
  // the line cannot take do not fail the open: the line then keeps those it accepted.
  int32_t openSerialPort() override;
  // Reads FALWIT1 to FALWIT4 from section FALWI of the settings file "DobDrv.ini" (defaults 3, 3, 3, 20 ms).
  void readSettings() override;
  // Waits 1000 ms, puts back the settings and modem lines the device had before the open, closes the line.
  // Nothing when no line is open.
  int32_t closeSerialPort() override;
  void sleep(uint32_t milliseconds) override;
  void purgeAll() override;
  void purgeTx() override;
  void purgeRx() override;
  bool waitTxEmpty() override;
  // One byte with the read time-out: 0, 0x80000004 on a time-out with no line errors, else 0x80000002. A byte
  // read is recorded in the dump.
  int32_t readByte(uint8_t& byte) override;
  // One byte with the write time-out: 0, 0x80000005 on a time-out with no line errors, else 0x80000003. A byte
  // written is recorded in the dump.
  int32_t writeByte(uint8_t byte) override;
  // The bytes in one write to the line, with the write time-out for each byte: 0, or the failure as `writeByte`
  // gives it. The bytes the line took are recorded in the dump, also when it took only some of them.
  int32_t writeBytes(std::span<const uint8_t> bytes) override;
  void clrDTR() override;
  void setDTR() override;
  void clrRTS() override;
  void setRTS() override;
  bool getCTS() override;
  bool getDSR() override;
  bool getDCD() override;
  uint8_t getModemStatus() override;
  // The time-outs apply per byte at every read and write; nothing to hand to the line.
  void setTimeouts() override {}

  // The line settings the open applies.
  dob::serial::LineSettings lineSettings() const;

  // Why the last open failed (platform/serial/portname.h, openFailureReason: the error's name and, for a port
  // another program holds, that program); empty after an open that succeeded.
  const std::string& openFailure() const { return m_openFailure; }

 protected:
  dob::serial::ISerialLine* line() const override { return m_line.get(); }

 private:
  int32_t lineFailure(const dob::serial::IoResult& result, int32_t timeoutCode, int32_t ioCode);
  void keepOpenFailure(std::error_code error);
  void setModemLine(bool dtr, bool on);
  dob::os::Clock& clock() const;

  std::unique_ptr<dob::serial::ISerialLine> m_line;
  LineOpener m_opener;
  dob::os::Clock* m_clock = nullptr;
  std::string m_openFailure;
};

class CBufferedSerialPort final : public CWin32SerialPort {
 public:
  CBufferedSerialPort() = default;
  // Frees the ring buffers, closes the port if it is open (as closeSerialPort), then closes the dump.
  ~CBufferedSerialPort() override;

  // Opens as CWin32SerialPort; a new connection starts with empty recording and re-read buffers.
  int32_t openSerialPort() override;
  // The next byte of the re-read buffer (no device read, no dump record), else a device read. A byte read
  // while recording is also recorded.
  int32_t readByte(uint8_t& byte) override;
  // (Re)makes both ring buffers empty, results 0; true.
  bool resetBuffers();
  // Closes the port, then frees both ring buffers.
  void freeBuffers();

  // Recording on, recording emptied.
  void mark();
  // Recording off; the recorded bytes go to the end of the re-read buffer, after those still waiting there.
  void rollback();
  // Recording off, recording emptied.
  void commit();

  // Every byte waiting to be read is dropped: the line's input queue and the re-read buffer (recording off); bytes
  // written and not gone out yet still go.
  void forgetWaitingBytes();

  bool recording() const { return m_recording; }
  std::size_t pendingRereadBytes() const { return m_reread ? m_reread->size() : 0; }

 private:
  bool m_recording = false;
  std::unique_ptr<CRingBuffer> m_recorded;
  std::unique_ptr<CRingBuffer> m_reread;
};
