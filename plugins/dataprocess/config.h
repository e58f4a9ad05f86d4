// The configuration records of the Dataprocess plug-ins (stored byte for byte in PROG_KOM.CFG after the check
// value), the opening of their serial port, and the device parts of their "Konfiguracja" dialogs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/skeleton/configdlg.h"

class CRS232;

namespace plugdataprocess {

// The serial line as both records begin with it.
struct LineRecord {
  char port[250];
  uint8_t padding0[2];
  uint32_t speed;
  int32_t dataBits;  // 7 or 8
  char parity;       // 'N', 'O', 'E'
  uint8_t padding1[3];
  int32_t stopBits;  // 1 or 2
  int32_t muxEnabled;
  int32_t muxType;
  uint32_t muxChannel;
};
static_assert(sizeof(LineRecord) == 280);
static_assert(offsetof(LineRecord, speed) == 252 && offsetof(LineRecord, dataBits) == 256);
static_assert(offsetof(LineRecord, parity) == 260 && offsetof(LineRecord, stopBits) == 264);
static_assert(offsetof(LineRecord, muxEnabled) == 268 && offsetof(LineRecord, muxChannel) == 276);

// Opens the port: the record's port, speed and framing (7 data bits only when it says 7, parity none for 'N',
// even for 'E', odd otherwise; two stop bits only when it says 2), the time-outs, the dump when asked, then the
// multiplexer channel. Returns 0 or the error number.
int openLinePort(CRS232& port, const LineRecord& line, bool binaryDump, uint32_t readTimeoutMs,
                 uint32_t writeTimeoutMs);

inline constexpr const char* kModelDsp585 = "devbase_DSP585";
inline constexpr const char* kModelAlexia = "devbase_ALEXIA";

// The port of each plug-in: the scales' time-outs are 8000 ms both ways; the register's 5000 ms for reading and
// 2000 ms for writing, and once the port is open (and the multiplexer channel selected) DTR and RTS are raised.
namespace dsp585 {
struct SUConfig;
}
namespace dsa100 {
struct SUConfig;
}
int openScalePort(CRS232& port, const dsp585::SUConfig& config);
int openRegisterPort(CRS232& port, const dsa100::SUConfig& config);

// The data file's model is the Alexia (any other model counts as the DSP-585).
bool isAlexia();

// The part both dialogs share: the framing combos and the dump box, on the record's line and dump flag.
class CLineConfigDlg : public dob::plugin::CPluginConfigDlg {
public:
  dob::plugin::ComboBox dataBits;    // 1002 "7", "8"
  dob::plugin::ComboBox parity;      // 1003 "N", "O", "E"
  dob::plugin::ComboBox stopBits;    // 1004 "1", "2"
  dob::plugin::CheckBox binaryDump;  // 1010 "B&inarny zapis transmisji"

protected:
  CLineConfigDlg(LineRecord& line, int32_t& binaryDump, std::vector<uint32_t> speeds, const char* title);
  void loadLine();
  void exchangeLine(dob::plugin::DataExchange& dx);
  void storeLine();
  // The framing combos and the dump box on the form.
  void addLineControls(dob::plugin::ControlTable& table);

private:
  LineRecord& m_line;
  int32_t& m_recordDump;
  int32_t m_binaryDump = 0;
};

namespace dsp585 {

struct SUConfig {
  LineRecord line;
  uint32_t scaleNumber;  // 1 to 99
  int32_t keepPlu1And2;  // goods with PLU 1 and 2 are left alone
  int32_t binaryDump;
};
static_assert(sizeof(SUConfig) == 292);
static_assert(offsetof(SUConfig, scaleNumber) == 280 && offsetof(SUConfig, keepPlu1And2) == 284);
static_assert(offsetof(SUConfig, binaryDump) == 288);

// The defaults: "COM1", 9600 bit/s, 8N1, no multiplexer (type 1, channel 1), scale 1, PLU 1 and 2 kept for the
// DSP-585 and not for the Alexia (the data file's model), no dump; padding keeps what it holds. Returns 0.
int setDefaultConfig(SUConfig& config);
int setDefaultConfig(SUConfig& config, bool alexia);

// The device part: framing, the scale number, the PLU 1 and 2 box (for the DSP-585 only; the Alexia's stored value
// is kept), the dump. The speeds offered depend on the model.
class CDspConfigDlg : public CLineConfigDlg {
public:
  CDspConfigDlg(SUConfig& config, bool alexia);

  static constexpr const char* kTitle = "Konfiguracja wagi";

  dob::plugin::EditBox scaleNumber;    // 1011 "&Numer wagi:", 1 to 99
  dob::plugin::CheckBox keepPlu1And2;  // 1006 "Nie &zmieniaj towarów o PLU 1 i 2"

protected:
  void ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(dob::plugin::ControlTable& table) override;

private:
  SUConfig& m_record;
  bool m_alexia;
  uint32_t m_scaleNumber = 1;
  int32_t m_keepPlu1And2 = 0;
};

}  // namespace dsp585

namespace dsa100 {

struct SUConfig {
  LineRecord line;
  uint32_t maxPlu;             // 1 to 9999
  int32_t returnablePackages;  // returnable packages handled
  int32_t binaryDump;
};
static_assert(sizeof(SUConfig) == 292);
static_assert(offsetof(SUConfig, maxPlu) == 280 && offsetof(SUConfig, returnablePackages) == 284);
static_assert(offsetof(SUConfig, binaryDump) == 288);

// The defaults: "COM1", 9600 bit/s, 8 data bits, odd parity, one stop bit, no multiplexer (type 1, channel 1),
// highest PLU 9999, no returnable packages, no dump. Eight data bits, because the register's character codes
// reach 0x90. Padding keeps what it holds. Returns 0.
int setDefaultConfig(SUConfig& config);

// The device part: framing, the highest PLU, the returnable packages box (checking it shows the register's
// limits), the dump.
class CDsaConfigDlg : public CLineConfigDlg {
public:
  explicit CDsaConfigDlg(SUConfig& config);

  dob::plugin::EditBox maxPlu;               // 1011 "&Maksymalny kod PLU:", 1 to 9999
  dob::plugin::CheckBox returnablePackages;  // 1006 "Obsługa opakowań &zwrotnych"

  // The returnable packages box clicked: the information about the register's limits when it becomes checked
  // (the box stays checked).
  void OnReturnablePackagesClicked(bool checked);

protected:
  void ExchangeDevice(dob::plugin::DataExchange& dx, bool bind) override;
  void StoreDevice() override;
  void LoadDevice() override;
  void AddDeviceControls(dob::plugin::ControlTable& table) override;

private:
  SUConfig& m_record;
  uint32_t m_maxPlu = 9999;
  int32_t m_returnablePackages = 0;
};

// The text of the information box shown when returnable packages are switched on.
extern const char* const kReturnablePackagesNotice;

}  // namespace dsa100

}  // namespace plugdataprocess
