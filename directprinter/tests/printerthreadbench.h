// The printer thread on its own, on the scripted fake line with the simulated printer behind it and the process
// clock a manual one: jobs built as the dispatch thread builds them, run in order, each ended with its final
// status. The pump is not started: each job's proxies hand their calls to the host when the job withdraws them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "directprinter/jobconfig.h"
#include "directprinter/printerthread.h"
#include "directprinter/tests/driverhost.h"
#include "directprinter/tests/thermalbench.h"
#include "framework/engine/comsinks.h"
#include "interfaces/mocks/DobUFLink.h"
#include "interfaces/mocks/DobUFPasekPostepu.h"

namespace directprintertest {

using directprinter::CKonfiguracjaThermal;
using directprinter::CWatekThermal;
using directprinter::CZadanieDokumentu;
using Lines = std::vector<std::string>;
using ::testing::_;

class PrinterThreadBench : public ::testing::Test {
 protected:
  PrinterThreadBench() {
    wireLink(link, status, &progress, &configuration.host);
    ON_CALL(document.document, ZarejestrowanoFiskalnie(_)).WillByDefault([this](VARIANT_BOOL value) {
      registered.push_back(value);
      return S_OK;
    });
    shopDocument(document);
  }
  ~PrinterThreadBench() override { thread.ZatrzymajIZaczekaj(); }

  // The proxies over the host's sinks and the configuration read from the host, as a task's preparation has them.
  struct Parts {
    std::unique_ptr<CUfStatusProxy> status = std::make_unique<CUfStatusProxy>();
    std::unique_ptr<CUfPasekPostepuProxy> progress = std::make_unique<CUfPasekPostepuProxy>();
    std::unique_ptr<CKonfiguracjaThermal> config = std::make_unique<CKonfiguracjaThermal>();
  };
  Parts parts() {
    Parts p;
    p.status->Bind(dob::engine::makeStatusSink(&status.sink));
    p.progress->SetSink(dob::engine::makeProgressSink(&progress));
    EXPECT_TRUE(p.config->CzytajZHosta(&configuration.host));
    return p;
  }
  void queueTest() {
    Parts p = parts();
    auto job = std::make_unique<CZadanieLinkDF>(directprinter::kTestPolaczenia, std::move(p.status),
                                                std::move(p.progress), std::move(p.config), &link);
    job->Kompletne().set();
    thread.Zadania().Dodaj(std::move(job));
  }
  void queueDocument() { queueDocument(document); }
  void queueDocument(HostDocument& host) {
    Parts p = parts();
    auto read = std::make_unique<CDokumentThermal>(p.config->Config()->MapaVAT());
    CCzytnikDokumentuThermal reader(&host.document, *read, *p.status, *p.progress);
    reader.CzytajNaglowek();
    reader.CzytajKasjera();
    reader.CzytajStawkiVAT();
    EXPECT_TRUE(reader.WczytajPozycje());
    auto job = std::make_unique<CZadanieDokumentu>(directprinter::kDokumentFiskalny, std::move(p.status),
                                                   std::move(p.progress), std::move(p.config), &host.document,
                                                   std::move(read), nullptr);
    job->Kompletne().set();
    thread.Zadania().Dodaj(std::move(job));
  }
  // Runs every queued job and ends the thread.
  void run() {
    ASSERT_TRUE(thread.CreateThread());
    thread.ZatrzymajIZaczekaj();
  }

  dob::os::ManualClock clock;
  dob::os::ScopedClock processClock{clock};
  dob::os::PromptRecorder prompts;
  ThermalTestConfig configuration{kThermal, shopSettings()};
  StatusHost status;
  ::testing::NiceMock<dob::mocks::MockDobUFPasekPostepu> progress;
  ::testing::NiceMock<dob::mocks::MockDobUFLink> link;
  HostDocument document;
  std::vector<VARIANT_BOOL> registered;
  dob::sim::thermal::ThermalPrinter simulated;
  // What the driver's line reaches: the simulated printer unless a test puts something in front of it.
  dob::sim::DeviceModel* model = &simulated;
  // Thrown by the line's next write, once.
  bool throwAtNextWrite = false;
  // The port does not open the time with this number (1 for the first), for this reason; the opens so far.
  int portMissingAt = 0;
  std::error_code portRefusal = std::make_error_code(std::errc::no_such_device);
  int opens = 0;
  std::vector<std::unique_ptr<dob::sim::FakeLineDevice>> devices;
  CWatekStatusuDF pump;
  CWatekThermal thread{pump, [this](CThermalPrinter& printer) {
                         printer.protocol()->port()->setLineOpener(
                             [this](const std::string&, const dob::serial::LineSettings& settings,
                                    std::error_code& error) -> std::unique_ptr<dob::serial::ISerialLine> {
                               if (++opens == portMissingAt) {
                                 error = portRefusal;
                                 return nullptr;
                               }
                               auto line = std::make_unique<dob::serial::FakeLine>(&clock);
                               line->configure(settings);
                               devices.push_back(std::make_unique<dob::sim::FakeLineDevice>(*model, *line));
                               if (throwAtNextWrite) {
                                 line->setWriteHook([this](std::span<const std::uint8_t>) {
                                   if (std::exchange(throwAtNextWrite, false)) throw 42;
                                 });
                               }
                               return std::unique_ptr<dob::serial::ISerialLine>(std::move(line));
                             });
                         printer.protocol()->port()->setClock(&clock);
                       }};
};

}  // namespace directprintertest
