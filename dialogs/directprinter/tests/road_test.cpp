// The periodic report from the dialog to the printer: the dialog object asks a scripted user for the period,
// stores it in the host's configuration and calls the host's driver operations, which run the direct-printer
// driver (registered with dobregsvr) against a simulated THERMAL on a pseudo-terminal. The printer's reports and
// its paper show the report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/common/perioddlg.h"
#include "dialogs/directprinter/periodic.h"
#include "dialogs/directprinter/tests/fixture.h"
#include "dialogs/tests/advise.h"
#include "dialogs/directprinter/thermaldlg.h"
#include "host/comhelpers.h"
#include "host/session.h"
#include "host/tests/runcaptured.h"
#include "platform/text/codepage.h"
#include "simulators/common/simulator.h"
#include "simulators/thermal/printer.h"

namespace thermaldlg_test {
namespace {

namespace sim = dob::sim::thermal;
using namespace dob::dialogs::thermaldlg;
using dob::com::ComPtr;

// Says nothing; the outcome is read from the session.
class QuietView final : public dob::host::OperationView {
public:
  void operation(const std::string&) override {}
  void status(const std::string&) override {}
  void message(const dob::host::StatusLine&) override {}
  void progress(int32_t, int32_t) override {}
  void finished(RTCD, const std::string&) override {}
};

// The host's driver operations of a direct printer: each runs the driver on the device's configuration as the
// store file holds it at that moment.
class HostPrinterOperations final : public dob::com::ComObject<HostPrinterOperations, DobDFDrvOperacje> {
public:
  using InterfaceMap =
      dob::com::InterfaceMap<dob::com::Expose<DobDFDrvOperacje>, dob::com::Expose<DobDrvOperacje, DobDFDrvOperacje>>;
  explicit HostPrinterOperations(std::filesystem::path store) : m_store(std::move(store)) {}

  HRESULT WyczyscListeIdDobUF() override { return S_OK; }
  HRESULT DodajDoListyIdDobUF(std::int32_t) override { return S_OK; }
  HRESULT put_ParentWindow(HWND_LOCAL) override { return S_OK; }
  HRESULT TestujPolaczenie() override { return run(dob::host::Operation::TestConnection, 0); }
  HRESULT OdczytajParam() override { return E_NOTIMPL; }
  HRESULT Autokonfiguracja() override { return E_NOTIMPL; }
  HRESULT FunkcjaSpecjalna(std::int32_t nr) override { return run(dob::host::Operation::SpecialFunction, nr); }
  HRESULT TowarySprawdz() override { return E_NOTIMPL; }
  HRESULT DrukujFiskalnieDokument(std::int32_t) override { return E_NOTIMPL; }
  HRESULT RaportFiskalny() override { return run(dob::host::Operation::FiscalReport, 0); }

  std::vector<int32_t> calls;

private:
  // The call only queues the request; releasing the driver waits until it has been carried out.
  HRESULT run(dob::host::Operation operation, int32_t argument) {
    calls.push_back(argument);
    dob::host::StoreFile store(m_store);
    std::string error;
    if (!store.load(false, error)) return E_FAIL;
    QuietView view;
    dob::host::DriverSession session(store, 1, view);
    ComPtr<IUnknown> driver;
    HRESULT hr = CoCreateInstance(CLSID_Thermal, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, driver.putVoid());
    if (FAILED(hr)) return hr;
    const HRESULT queued = session.request(driver.get(), operation, argument);
    driver = nullptr;
    const dob::host::OperationResult result = session.outcome(queued);
    return result.exitStatus() == 0 ? S_OK : E_FAIL;
  }

  std::filesystem::path m_store;
};

class PeriodicRoadTest : public ThermalDialogTest {
protected:
  // The driver and the simulated printer convert local times on two threads; with TZ set the C library reads
  // the zone once.
  static void SetUpTestSuite() {
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
  }

  void SetUp() override {
    ThermalDialogTest::SetUp();
    simulator_.start();
    ::setenv("DOBMAR_REGISTRY", (m_folder / "registry.db").c_str(), 1);
    ::setenv("DOB_SLEEP_SCALE", "0.01", 0);  // the port's fixed pause before it closes in a hundredth of its time
    const auto registered = dob::host::testing::runCaptured(DOB_DOBREGSVR, {DOB_DIRECTPRINTER_MODULE}, m_folder.path());
    ASSERT_EQ(registered.status, 0) << registered.err;
    thermal::CCzConfigDataThermal record = sampleRecord();
    makeStore("POSNET THERMAL 2001", record);
    dob::host::StoreFile file(storePath());
    std::string error;
    ASSERT_TRUE(file.load(false, error)) << error;
    file.store().findDevice(1)->medium = simulator_.portName();
    ASSERT_TRUE(dob::host::saveStore(file.file(), file.store(), error)) << error;

    ASSERT_EQ(dob::com::createObject<CThermalDlg>(dialog_.put()), S_OK);
    host_ = hostConfiguration();
    ASSERT_EQ(dob::com::createObject<HostPrinterOperations>(operations_.put(), storePath()), S_OK);
    advise(CThermalDlg::kConfiguration, static_cast<DobUFKonfiguracja*>(host_.get()));
    advise(CThermalDlg::kWriter, static_cast<DobUFKonfiguracjaUzytkownika*>(host_.get()));
    advise(CThermalDlg::kFiscalPrinter, operations_.get());
  }
  void TearDown() override {
    dialog_ = nullptr;
    host_ = nullptr;
    operations_ = nullptr;
    simulator_.stop();
    ThermalDialogTest::TearDown();
  }

  void advise(std::size_t point, IUnknown* sink) {
    ASSERT_EQ(dialogs_test::adviseDialog(dialog_.get(), point, sink), S_OK);
  }

  HostPrinterOperations& operations() { return *static_cast<HostPrinterOperations*>(operations_.get()); }

  sim::ThermalPrinter printer_;
  dob::sim::Simulator simulator_{printer_};
  ComPtr<DobUFDrvDlg> dialog_;
  ComPtr<dob::host::HostConfiguration> host_;
  ComPtr<DobDFDrvOperacje> operations_;
};

TEST_F(PeriodicRoadTest, AReportChosenInTheDialogIsPrintedByTheThermal) {
  using namespace std::chrono;
  script([](dob::ui::DialogModel& dialog) {
    dob::ui::DialogSession session(dialog);
    EXPECT_TRUE(session.setDate(dob::dialogs::kIdPeriodFrom, year{2025} / November / 3));
    EXPECT_TRUE(session.setDate(dob::dialogs::kIdPeriodTo, year{2025} / November / 30));
    EXPECT_TRUE(session.press(IDOK));
    return session.result();
  });
  ASSERT_EQ(dialog_->FunkcjaSpecjalna(kFullPeriodicReport), S_OK)
      << (prompts.prompts().empty() ? "" : prompts.prompts()[0].text);
  EXPECT_EQ(operations().calls, std::vector<int32_t>{59});
  const std::vector<sim::Report> reports = printer_.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, sim::Report::Kind::periodicFull);
  EXPECT_EQ(reports[0].from, "25-11-03");
  EXPECT_EQ(reports[0].to, "25-11-30");
  // The printer's paper shows the report.
  const std::vector<std::string> paper = printer_.printout();
  std::string all;
  for (const std::string& line : paper) all += line + "\n";
  EXPECT_NE(all.find("25-11-03"), std::string::npos) << all;

  // A short report of the same period, and a printer that refuses it: the failure reaches the host.
  script([](dob::ui::DialogModel& dialog) {
    dob::ui::DialogSession session(dialog);
    session.press(IDOK);
    return session.result();
  });
  printer_.failNext("#o", 1);  // the printer refuses the report
  EXPECT_EQ(dialog_->FunkcjaSpecjalna(kShortPeriodicReport), E_FAIL);
  EXPECT_EQ(printer_.reports().size(), 1u);
}

}  // namespace
}  // namespace thermaldlg_test
