// The generated proxies and stubs of the interface library: calls of a host interface (its GoogleMock double)
// from another apartment over a socket pair.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "interfaces/mocks/DobUFStatus.h"
#include "interfaces/mocks/IOleItemContainer.h"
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
    options.classObjects = [this](REFCLSID clsid, REFIID iid, void** ppv) {
      return IsEqualCLSID(clsid, CLSID_NULL) ? status_.QueryInterface(iid, ppv) : container_.QueryInterface(iid, ppv);
    };
    host_ = Connection::start(std::move(host), std::move(options));
    driver_ = Connection::start(std::move(driver), {});
  }
  void TearDown() override {
    driver_->close();
    driver_->waitUntilEnded();
    host_->waitUntilEnded();
    CoUninitialize();
    EXPECT_EQ(status_.refCount(), 0u);
    EXPECT_EQ(container_.refCount(), 0u);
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
  dob::mocks::MockIOleItemContainer container_;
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

// The item container: texts travel with their length, the bind context stays behind, and the object of
// GetObject comes back as the interface its riid names.
TEST_F(IdobufProxyTest, ItemContainerCallsCarryTheirTextsAndTheAskedInterface) {
  const std::u16string item = u"FED75243-388C-11D9-AAE0-000C2963BED9 \u0141\u00f3d\u017a";
  EXPECT_CALL(container_, GetObject(_, 1, nullptr, _, _))
      .WillOnce([&](LPOLESTR name, std::uint32_t, IBindCtx*, REFIID riid, void** ppv) {
        if (name == nullptr || name != item) return E_INVALIDARG;
        return status_.QueryInterface(riid, ppv);
      });
  EXPECT_CALL(container_, IsRunning(nullptr)).WillOnce(Return(E_INVALIDARG));
  EXPECT_CALL(container_, IsRunning(::testing::NotNull())).WillOnce([](LPOLESTR name) {
    return name[0] == 0 ? S_FALSE : S_OK;
  });
  EXPECT_CALL(container_, ParseDisplayName(nullptr, _, _, _))
      .WillOnce([](IBindCtx*, LPOLESTR text, std::uint32_t* eaten, IMoniker** out) {
        *eaten = static_cast<std::uint32_t>(std::u16string_view(text).size());
        return CreateItemMoniker(u"!", text + 1, out);
      });
  EXPECT_CALL(status_, Powodzenie(9)).WillOnce(Return(S_OK));
  onDriverThread([&] {
    CLSID factory = CLSID_NULL;
    factory.Data1 = 1;
    ComPtr<IOleItemContainer> container;
    ASSERT_EQ(driver_->getClassObject(factory, IID_IOleItemContainer, container.putVoid()), S_OK);
    ComPtr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    std::u16string name = item;
    ComPtr<DobUFStatus> status;
    ASSERT_EQ(container->GetObject(name.data(), BINDSPEED_INDEFINITE, context.get(), IID_DobUFStatus,
                                   status.putVoid()),
              S_OK);
    EXPECT_EQ(status->Powodzenie(9), S_OK);
    EXPECT_EQ(container->IsRunning(nullptr), E_INVALIDARG);
    std::u16string empty;
    EXPECT_EQ(container->IsRunning(empty.data()), S_FALSE);
    // A moniker does not cross processes: the call fails whole and hands out nothing.
    std::u16string display = u"!abc";
    ULONG eaten = 7;
    IMoniker* moniker = nullptr;
    EXPECT_EQ(container->ParseDisplayName(context.get(), display.data(), &eaten, &moniker),
              RPC_E_CLIENT_CANTMARSHAL_DATA);
    EXPECT_EQ(moniker, nullptr);
  });
}

// A text whose announced length runs past the message is refused before anything is allocated for it.
TEST(WireOleText, ALengthBeyondTheMessageIsRefused) {
  WireWriter out;
  out.u8(1);
  out.u32(0x40000000);
  out.u16(u'a');
  WireReader in(out.bytes());
  WireOleText text;
  EXPECT_EQ(WireValue<WireOleText>::get(in, text), RPC_E_INVALID_DATA);
  EXPECT_EQ(text.text, nullptr);
  WireWriter round;
  std::u16string value = u"Łódź";
  ASSERT_EQ(WireValue<WireOleText>::put(round, WireOleText{value.data()}), S_OK);
  WireReader back(round.bytes());
  ASSERT_EQ(WireValue<WireOleText>::get(back, text), S_OK);
  EXPECT_EQ(std::u16string(text.text), value);
  EXPECT_TRUE(back.complete());
  WireValue<WireOleText>::release(text);
}

}  // namespace
