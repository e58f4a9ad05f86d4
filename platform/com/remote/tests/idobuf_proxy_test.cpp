// The generated proxies and stubs of the interface library: calls of a host interface (its GoogleMock double)
// from another apartment over a socket pair.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "interfaces/idobuf_mocks.h"
#include "platform/com/bstr.h"
#include "platform/com/remote/connection.h"

namespace dob::com::remote {
void registerIDobUFMarshallers();
}

namespace {

using namespace dob::com::remote;
using dob::com::Bstr;
using dob::com::ComPtr;
using ::testing::_;
using ::testing::Return;

// The host's objects live in the main thread's apartment; the driver side calls them from a thread of its own.
class IdobufProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerIDobUFMarshallers();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto [host, driver] = Channel::pair();
    Connection::Options options;
    options.home = currentApartmentQueue();
    options.classObjects = [this](REFCLSID, REFIID iid, void** ppv) { return status_.QueryInterface(iid, ppv); };
    host_ = Connection::start(std::move(host), std::move(options));
    driver_ = Connection::start(std::move(driver), {});
  }
  void TearDown() override {
    driver_->close();
    driver_->waitUntilEnded();
    host_->waitUntilEnded();
    CoUninitialize();
    EXPECT_EQ(status_.refCount(), 0u);
  }

  // Runs f on a driver thread (multithreaded apartment) while this thread serves the host's objects.
  void onDriverThread(const std::function<void()>& f) {
    std::atomic<bool> finished{false};
    auto queue = currentThreadQueue();
    std::thread driver([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      f();
      CoUninitialize();
      queue->complete([&] { finished = true; });
    });
    queue->waitUntil([&] { return finished.load(); });
    driver.join();
  }

  dob::mocks::MockDobUFStatus status_;
  std::shared_ptr<Connection> host_;
  std::shared_ptr<Connection> driver_;
};

TEST_F(IdobufProxyTest, StatusCallsReachTheHostsObject) {
  EXPECT_CALL(status_, Opis(_, 17)).WillOnce([](BSTR text, std::int32_t) {
    return Bstr::attach(SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text)))
                       .toCp1250() == "B\xB3\xB9" "d"
               ? S_OK
               : E_INVALIDARG;
  });
  EXPECT_CALL(status_, get_IlePowodzen(_)).WillOnce([](std::int32_t* value) {
    *value = 3;
    return S_FALSE;
  });
  EXPECT_CALL(status_, Powodzenie(5)).WillOnce(Return(E_ABORT));
  onDriverThread([&] {
    ComPtr<DobUFStatus> status;
    ASSERT_EQ(driver_->getClassObject(CLSID_NULL, IID_DobUFStatus, status.putVoid()), S_OK);
    EXPECT_EQ(status->Opis(Bstr::fromCp1250("B\xB3\xB9" "d").get(), 17), S_OK);
    std::int32_t count = 0;
    EXPECT_EQ(status->get_IlePowodzen(&count), S_FALSE);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(status->Powodzenie(5), E_ABORT);
    ComPtr<DobUFStatus2> second;
    EXPECT_EQ(status->QueryInterface(IID_DobUFStatus2, second.putVoid()), E_NOINTERFACE);
  });
}

}  // namespace
