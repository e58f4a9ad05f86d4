// Test helpers of the printer layers: a direct-printer configuration read from a host double (model, port,
// settings record, VAT map), installed as the thread's current one with a recording status proxy and the
// Mazovia table; and the printer object on the scripted fake line with the simulated printer behind it, the
// line's waits on a manual clock (a read with nothing to read times out at once).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "configlibs/directprinterconfig/configthermal.h"
#include "directprinter/context.h"
#include "directprinter/document.h"
#include "directprinter/tests/portfixture.h"
#include "directprinter/tests/recordingstatus.h"
#include "directprinter/thermalprinter.h"
#include "framework/config/tests/hosttables.h"
#include "interfaces/mocks/DobUFKonfiguracja.h"
#include "platform/com/oleauto.h"
#include "platform/os/clock.h"
#include "platform/os/prompt.h"
#include "simulators/common/fakelinedevice.h"
#include "simulators/thermal/printer.h"

namespace directprintertest {

inline constexpr const char* kThermal = "POSNET THERMAL 2001";
inline constexpr const char* kProfit = "INNOVA PROFIT";
inline constexpr const char* kMarket = "INNOVA MARKET";
inline constexpr const char* kTemo = "POSNET temo";

// The type text each simulated model answers its identification with.
inline const std::map<std::string, std::string> kTypeTexts = {{kThermal, "POSNET Thermal"},
                                                              {kProfit, "INNOVA PROFIT "},
                                                              {kMarket, "INNOVA MARKET "},
                                                              {kTemo, "POSNET Temo"}};

// The settings most tests print with: terminal K1, two minutes of confirmation, no switches.
inline thermal::CCzConfigDataThermal plainSettings() {
  thermal::CCzConfigDataThermal record;
  record.predkosc = 9600;
  record.oznaczenieTerminala = "K1";
  record.czasPotwierdzenia = 2;
  return record;
}

// The settings of a shop: a footer line, discounts, units, the transaction number and the payment forms printed.
inline thermal::CCzConfigDataThermal shopSettings() {
  thermal::CCzConfigDataThermal settings = plainSettings();
  settings.linie[0] = "Dzi\xEAkujemy za zakupy";
  settings.drukowanieRabatow = true;
  settings.drukowanieJednostekMiar = true;
  settings.drukowanieNumeruTransakcji = true;
  settings.drukowanieFormPlatnosci = true;
  return settings;
}

// A configuration read from a host double. The host's VAT ids 1 to 4 are mapped to the printer's rates A to D; the
// host's rate 5 is not mapped. Its data folder is a folder of its own unless a test names another.
class ThermalTestConfig {
 public:
  explicit ThermalTestConfig(std::string model = kThermal, thermal::CCzConfigDataThermal settings = plainSettings(),
                             std::string medium = "COM1")
      : model_(std::move(model)), medium_(std::move(medium)), settings_(settings) {
    using ::testing::_;
    InitThermalCfg();
    ON_CALL(host, get_IdDobUF(_)).WillByDefault([this](int32_t* out) {
      *out = id;
      return S_OK;
    });
    ON_CALL(host, get_UF(_)).WillByDefault([this](BSTR* out) { return text(model_, out); });
    ON_CALL(host, get_Nazwa(_)).WillByDefault([this](BSTR* out) { return text(name, out); });
    ON_CALL(host, get_Medium(_)).WillByDefault([this](BSTR* out) { return text(medium_, out); });
    ON_CALL(host, get_KatalogDanych(_)).WillByDefault([this](BSTR* out) { return text(folder, out); });
    ON_CALL(host, get_CzyBinarnyZapisTransmisji(_)).WillByDefault([this](VARIANT_BOOL* out) {
      *out = dump ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
    ON_CALL(host, get_Konfiguracja(_)).WillByDefault([this](VARIANT* out) {
      std::vector<uint8_t> bytes(thermal::CCzConfigDataThermal::kSize);
      settings_.toBytes(bytes.data());
      *out = dob::config::testing::makeBytes(bytes);
      return S_OK;
    });
    ON_CALL(host, get_MapaVAT(_)).WillByDefault([](VARIANT* out) {
      *out = dob::config::testing::makeTable(3, {{int32_t{'A'}, 1, std::string("23%")},
                                                 {int32_t{'B'}, 2, std::string("8%")},
                                                 {int32_t{'C'}, 3, std::string("5%")},
                                                 {int32_t{'D'}, 4, std::string("0%")}});
      return S_OK;
    });
    // The host's rates: 1 to 4 as mapped above, 5 exempt and not mapped.
    ON_CALL(host, get_ZbiorVAT(_)).WillByDefault([](VARIANT* out) {
      *out = dob::config::testing::makeTable(2, {{1, std::string("A 23%")},
                                                 {2, std::string("B 8%")},
                                                 {3, std::string("C 5%")},
                                                 {4, std::string("D 0%")},
                                                 {5, std::string("E zw.")}});
      return S_OK;
    });
    read();
  }

  // Reads the host again (after a change of the values above).
  void read() {
    config = std::make_unique<thermal::CCzConfigThermal>();
    EXPECT_TRUE(config->CzytajZHosta(&host));
  }
  thermal::CCzConfigDataThermal& settings() { return settings_; }
  void setMedium(std::string medium) { medium_ = std::move(medium); }

  TestFolder ownFolder;
  int32_t id = 1;
  std::string name = "Drukarka";
  std::string folder = ownFolder.path().string();
  bool dump = false;
  ::testing::NiceMock<dob::mocks::MockDobUFKonfiguracja> host;
  std::unique_ptr<thermal::CCzConfigThermal> config;

 private:
  static HRESULT text(const std::string& value, BSTR* out) {
    *out = dob::com::bstrFromCp1250(value);
    return S_OK;
  }
  std::string model_;
  std::string medium_;
  thermal::CCzConfigDataThermal settings_;
};

// Makes the status, the character table and the configuration the thread's current ones while it lives.
class ThreadContext {
 public:
  ThreadContext(CUfStatusBase& status, thermal::CConfigThermal& config) {
    table_.ustawMazovia();
    setCurrentStatus(&status);
    setCurrentCharTable(&table_);
    thermal::setCurrentConfig(&config);
  }
  ~ThreadContext() {
    setCurrentStatus(nullptr);
    setCurrentCharTable(nullptr);
    thermal::setCurrentConfig(nullptr);
  }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

 private:
  CTablicaZnakow table_;
};

// The printer object connected to the simulated printer on a fake line; the process clock is the line's manual
// clock, so fixed waits and time-outs pass at once and are recorded.
class PrinterBench {
 public:
  explicit PrinterBench(std::string model = kThermal, thermal::CCzConfigDataThermal settings = plainSettings())
      : configuration(std::move(model), settings), context_(status, *configuration.config) {
    EXPECT_TRUE(printer.initPrinter());
    printer.setJobResult(&result);
    printer.protocol()->port()->setLineOpener(
        [this](const std::string&, const dob::serial::LineSettings& lineSettings, std::error_code&) {
          auto opened = std::make_unique<dob::serial::FakeLine>(&clock);
          opened->configure(lineSettings);
          line = opened.get();
          if (simulatedPrinter) device = std::make_unique<dob::sim::FakeLineDevice>(*behindTheLine, *line);
          return std::unique_ptr<dob::serial::ISerialLine>(std::move(opened));
        });
    printer.protocol()->port()->setClock(&clock);
  }
  ~PrinterBench() {
    printer.releasePrinter();
    device.reset();
  }

  // Connects; false (with the failure in the status) when the port does not open.
  bool connect() {
    try {
      return printer.connect();
    } catch (const CPrtclException&) {
      return false;
    }
  }
  std::string written() const { return line == nullptr ? std::string() : std::string(line->written().begin(), line->written().end()); }
  // The frames the simulated printer received since the last call.
  std::vector<std::string> newFrames() {
    std::vector<std::string> all = simulated.frames();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
  }

  dob::os::ManualClock clock;
  dob::os::ScopedClock processClock{clock};
  dob::os::PromptRecorder prompts;
  RecordingStatus status;
  ThermalTestConfig configuration;
  dob::sim::thermal::ThermalPrinter simulated;
  // What the line reaches at the next connect: the simulated printer, or a faulty line in front of it.
  dob::sim::DeviceModel* behindTheLine = &simulated;
  CPrinterJobResult result;
  CThermalPrinter printer;
  dob::serial::FakeLine* line = nullptr;
  // Without the simulated printer the test scripts the line's incoming bytes itself.
  bool simulatedPrinter = true;
  std::unique_ptr<dob::sim::FakeLineDevice> device;

 private:
  ThreadContext context_;
  size_t seen_ = 0;
};

// A document position.
inline CPozycjaDokumentu position(std::string name, int64_t quantityThousandths, int32_t rate, int64_t priceCents,
                                  uint8_t kind = 1) {
  CPozycjaDokumentu p;
  p.nazwa = std::move(name);
  p.typ = kind;
  p.stawkaVAT = rate;
  p.ilosc = CUfCurrency::FromRaw(quantityThousandths * 10);
  p.cenaBruttoPoRabacie = p.cenaBruttoPrzedRabatem = CUfCurrency::FromRaw(priceCents * 100);
  const int64_t value = (quantityThousandths * priceCents + (quantityThousandths * priceCents >= 0 ? 500 : -500)) / 1000;
  p.wartoscBruttoPoRabacie = p.wartoscBruttoPrzedRabatem = CUfCurrency::FromRaw(value * 100);
  return p;
}

inline CUfCurrency cents(int64_t value) { return CUfCurrency::FromRaw(value * 100); }

// The receipt of a document as the printer thread prints it: start, every position, packages, end (the items
// taken from the queues without removing them). False at the first operation that fails.
inline bool printDocument(CThermalPrinter& printer, CDokumentThermal& document) {
  const auto each = [](CKolejkaPozycjiDF<CPozycjaDokumentu>& queue, const std::function<bool(CPozycjaDokumentu&)>& add) {
    queue.Restart();
    while (CPozycjaDokumentu* item = queue.Pobierz()) {
      if (!add(*item)) return false;
      queue.Przesun();
    }
    return true;
  };
  printer.setDocument(&document);
  const bool printed = printer.beginReceipt() &&
                       each(document.pozycje, [&](CPozycjaDokumentu& p) { return printer.addReceiptLine(p); }) &&
                       printer.endPositions() && printer.beginPackages() &&
                       each(document.opakowania, [&](CPozycjaDokumentu& p) { return printer.addPackageLine(p); }) &&
                       printer.endReceipt();
  printer.setDocument(nullptr);
  return printed;
}

}  // namespace directprintertest
