// The common skeleton of the device plug-ins: the configuration record's life (read at attach, written
// after "Konfiguracja"), opening the device at attach, and the configuration dialog.
//
// A plug-in derives one PluginSkeleton over its SUConfig, keeps one instance, and exports:
//   DOB_PLUGIN_SKELETON_EXPORTS(instance, plugnovitus)   (after `PluginSkeleton& instance = ...;`)
// which defines pluginAttach, pluginDetach, opKonfiguracja and the configuration exports readConfig,
// saveConfig and setDefaultConfig for that record type. The operation exports stay the plug-in's own.
//
// "Konfiguracja" without a dialog runner (no display): the record read (or the defaults) is kept, saved
// unchanged, and an information message in the report says that no dialog was shown.
#pragma once

#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "plugins/skeleton/configdlg.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/muxtypes.h"
#include "plugins/skeleton/suconfig.h"

namespace dob::plugin {

inline constexpr const char* kOperationKonfiguracja = "Konfiguracja";

// True when the data file's operation is "Konfiguracja".
bool isKonfiguracja();
// True when it reads or clears the sales ("OdbiórSprzedaży", "UsuwanieSprzedaży").
bool isSalesOperation();

// A serial plug-in's port as its configuration record gives it.
struct SerialPortConfig {
  std::string port;  // "COMn" or an absolute terminal path
  uint32_t speed = 9600;
  bool muxEnabled = false;
  int32_t muxType = 0;
  uint32_t muxChannel = 0;
  bool binaryDump = false;  // the transmission dump, named after the data file's operation
};
// Reads the port's part of a record (port text bounded to its field).
SerialPortConfig serialPortConfig(const char* portField, uint32_t speed, int32_t muxEnabled, int32_t muxType,
                                  uint32_t muxChannel, bool binaryDump);

// Sets the port from the configuration, switches the dump on when asked, opens the port and selects the
// multiplexer channel when enabled. Returns 0 or the error number (the port may stay open on a multiplexer
// failure: the caller's detach closes it).
int openConfiguredPort(CRS232& port, const SerialPortConfig& config);
// A new link on a port opened before: closed and opened again with its settings, the multiplexer channel selected
// again when enabled (to ask a register once more after its answer was lost). 0 or the error number.
int reopenConfiguredPort(CRS232& port, const SerialPortConfig& config);

// Text of the information that an operation ran with the default configuration ("%s": describeDefaults()).
extern const char* const kDefaultConfigurationText;
// Text shown in the report when "Konfiguracja" runs without a dialog.
extern const char* const kHeadlessConfigurationText;

class PluginSkeleton {
public:
  PluginSkeleton(std::span<uint8_t> record, std::function<int()> setDefaults);
  virtual ~PluginSkeleton() = default;

  // pluginAttach: zero-fills the record, binds the plug-in's libraries, reads PROG_KOM.CFG (the defaults when it
  // is missing; for an operation other than "Konfiguracja" they are saved and the report says so), and for every
  // other operation opens the device. False refuses the load (the error is set).
  bool attach();
  // pluginDetach: closes the device and releases the libraries.
  void detach();
  // opKonfiguracja: the dialog (or the headless path), then saveConfig after OK. Returns GetErrorNum().
  int konfiguracja();

  int readConfig(bool useDefaults) { return readConfigBytes(m_record, useDefaults, m_setDefaults); }
  int saveConfig() { return saveConfigBytes(m_record); }

protected:
  // What the defaults connect to, for the report (e.g. " (port COM1)"); empty when nothing is worth saying.
  virtual std::string describeDefaults() const { return {}; }
  // Binds what every operation needs, "Konfiguracja" included (a maker's library), before the record is
  // read. False refuses the load (the error is set). releaseLibraries undoes it at detach and when the load
  // is refused after it.
  virtual bool bindLibraries() { return true; }
  virtual void releaseLibraries() {}
  // Opens the device for an operation other than "Konfiguracja" (0: success, else the error number).
  virtual int openDevice() { return 0; }
  virtual void closeDevice() {}
  // The plug-in's configuration dialog on its record.
  virtual std::unique_ptr<CPluginConfigDlg> createDialog() = 0;

private:
  // Reads the record (the defaults when the file is missing); outside "Konfiguracja" a device's first defaults are
  // saved and reported. False: the error is set.
  bool loadConfiguration(bool configuring);

  std::span<uint8_t> m_record;
  std::function<int()> m_setDefaults;
};

}  // namespace dob::plugin

#define DOB_PLUGIN_CXX_EXPORT __attribute__((visibility("default")))

// The skeleton's exports for a plug-in; NS names the namespace of its SUConfig and setDefaultConfig;
// SKELETON is its PluginSkeleton instance.
#define DOB_PLUGIN_SKELETON_EXPORTS(SKELETON, NS)                                              \
  DOB_PLUGIN_EXPORT int pluginAttach() { return (SKELETON).attach() ? 1 : 0; }                           \
  DOB_PLUGIN_EXPORT void pluginDetach() { (SKELETON).detach(); }                                         \
  DOB_PLUGIN_EXPORT int opKonfiguracja() { return (SKELETON).konfiguracja(); }                          \
  DOB_PLUGIN_CXX_EXPORT int readConfig(NS::SUConfig& record, bool useDefaults) {                         \
    return dob::plugin::readConfigBytes(dob::plugin::recordBytes(record), useDefaults,                 \
                                        [&record] { return NS::setDefaultConfig(record); });           \
  }                                                                                                    \
  DOB_PLUGIN_CXX_EXPORT int saveConfig(const NS::SUConfig& record) {                                     \
    return dob::plugin::saveConfigBytes(dob::plugin::recordBytes(record));                              \
  }                                                                                                    \
  DOB_PLUGIN_CXX_EXPORT int setDefaultConfig(NS::SUConfig& record) { return NS::setDefaultConfig(record); }
