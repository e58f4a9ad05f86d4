/*
 * Serves one COM object class, FakeDriver, from an in-process library under two CLSIDs, the ZovED
 * driver's and kNotADriver, and registers both as free-threaded classes of this module. Each
 * object takes the next number from a process-wide counter, which get_Id reports; get_Imie reports
 * the process id as text, so a test can tell which process made the object.
 */
#include "factory/tests/fakedriver.h"

#include <atomic>
#include <string>

#include <unistd.h>

#include "interfaces/idobuf.h"
#include "platform/com/bstr.h"
#include "platform/com/server.h"

namespace {

std::atomic<std::int32_t> instances{0};

class FakeDriver final : public dob::com::ComObject<FakeDriver, DobPersonel> {
 public:
  HRESULT get_Id(std::int32_t* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = number_;
    return S_OK;
  }
  HRESULT get_Imie(BSTR* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = dob::com::Bstr::fromCp1250(std::to_string(::getpid())).detach();
    return S_OK;
  }
  HRESULT get_Nazwisko(BSTR* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = dob::com::Bstr::fromCp1250("sterownik").detach();
    return S_OK;
  }

 private:
  // The first object in a process gets 1; the atomic keeps numbers distinct under concurrent
  // creation.
  std::int32_t number_ = ++instances;
};

dob::com::InprocServer& server() {
  static dob::com::InprocServer instance(
      dob::com::thisModule(),
      {dob::com::classEntry<FakeDriver>(CLSID_ZovED), dob::com::classEntry<FakeDriver>(kuznia::testing::kNotADriver)});
  return instance;
}

constexpr const char* kScript = R"(HKCR
{
  NoRemove CLSID
  {
    ForceRemove {FFB4E473-388C-11D9-AAE0-000C2963BED9} = s 'Test driver'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Free'
      }
    }
    ForceRemove {5F3E0B7A-1C2D-4E5F-8A9B-0C1D2E3F4A5B} = s 'Test class that is no driver'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Free'
      }
    }
  }
}
)";

}  // namespace

DOB_INPROC_SERVER_EXPORTS(server, kScript)
