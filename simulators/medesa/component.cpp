// libEpelDLL.so: the stand-in of the Medesa scale component, an in-process server of the class CLSID_EpelDLL with
// the interface IEpelScale (epeldll.h), over the simulated scale of the current folder, which is the device
// program's data folder (scale.h, folder.h). It registers itself under the class id (InprocServer32: its own
// path) and names the interface id.
//
// The component loads the scale when it is put into its running state (or at its first call), takes each call's
// injected answer from the script first, journals every call with its arguments and answer, and writes the scale
// back after each goods record it stored. A state file that cannot be read or written makes the component fail
// to start, or answer 1101 ("file access error") for the record.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/runnable.h"
#include "platform/com/server.h"
#include "platform/serial/portname.h"
#include "plugins/medesa/epeldll.h"
#include "simulators/medesa/folder.h"

namespace {

using namespace dob::sim::medesa;

constexpr int32_t kFileAccessError = 1101;

std::string hexName(const std::optional<std::string>& name) {
  if (!name) return "(none)";
  std::string text = "[";
  char pair[4];
  for (char c : *name) {
    std::snprintf(pair, sizeof pair, text.size() > 1 ? " %02X" : "%02X", static_cast<unsigned char>(c));
    text += pair;
  }
  return text + "]";
}

// The scale lives in the data folder, so no line is ever opened; but a serial connection on a port whose line (one
// the registry gives the port: simulatedPortLine) another process holds, its lock listed by the kernel, is refused as
// the component refuses a port the system will not give it.
bool portHeld(int32_t serial, const std::string& connection) {
  const std::optional<std::string> line =
      dob::sim::medesa::simulatedPortLine(serial, connection, dob::serial::registryPortLookup());
  return line && dob::serial::findLineHolder(*line);
}

class EpelScale final : public dob::com::ComObject<EpelScale, IEpelScale, IRunnableObject> {
public:
  HRESULT FinalConstruct() {
    std::error_code error;
    m_folder = std::filesystem::current_path(error);
    if (error) return E_FAIL;
    journal(m_folder, "create");
    return S_OK;
  }
  void FinalRelease() { journal(m_folder, "release"); }

  // IRunnableObject
  HRESULT GetRunningClass(LPCLSID clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_EpelDLL;
    return S_OK;
  }
  HRESULT Run(IBindCtx*) override {
    if (takeInjected(m_folder, "start")) {
      journal(m_folder, "start -> fail");
      return E_FAIL;
    }
    const HRESULT hr = loaded();
    journal(m_folder, SUCCEEDED(hr) ? "start" : "start -> fail: " + m_loadError);
    return hr;
  }
  BOOL IsRunning() override { return m_scale.has_value(); }
  HRESULT LockRunning(BOOL, BOOL) override { return S_OK; }
  HRESULT SetContainedObject(BOOL) override { return S_OK; }

  // IEpelScale
  HRESULT Prepare() override {
    return call("prepare", "prepare", nullptr, [this] {
      m_scale->prepare();
      return 0;
    });
  }
  HRESULT Setup(int32_t mode, int32_t* result) override {
    return call("setup", "setup " + std::to_string(mode), result, [&] { return m_scale->setup(mode); });
  }
  HRESULT Connect(int32_t machine, int32_t serial, BSTR connection, int32_t* result) override {
    const std::string text = dob::com::cp1250FromBstr(connection);
    return call("connect", "connect " + std::to_string(machine) + " " + std::to_string(serial) + " \"" + text + "\"",
                result, [&] {
                  return portHeld(serial, text) ? answer::kPortRefused : m_scale->connect(machine, serial, text);
                });
  }
  HRESULT SendPlu(EpelPluRecord* record, int32_t* result) override {
    if (record == nullptr) return E_POINTER;
    PluValues values{record->plu, record->pluAgain, record->price, record->weighed, std::nullopt, true};
    if (record->name != nullptr) {
      bool lossy = false;
      values.name = dob::com::cp1250FromBstr(record->name, &lossy);
      values.nameConverts = !lossy;
    }
    const std::string shown = "plu " + std::to_string(values.plu) + " " + std::to_string(values.article) + " " +
                              std::to_string(values.price) + " " + std::to_string(values.weighed) + " " +
                              hexName(values.name);
    return call("plu", shown, result, [&] {
      const int32_t answer = m_scale->sendPlu(values);
      if (answer == 0 && !saveScale(m_folder, *m_scale)) return kFileAccessError;
      return answer;
    });
  }
  HRESULT Close(int32_t* result) override {
    return call("close", "close", result, [this] { return m_scale->close(); });
  }

private:
  HRESULT loaded() {
    if (m_scale) return S_OK;
    m_scale = loadScale(m_folder, &m_loadError);
    return m_scale ? S_OK : E_FAIL;
  }

  // One call: the injected answer when the script has one, else what the scale does; journalled either way.
  template <class Action>
  HRESULT call(const char* name, const std::string& shown, int32_t* result, Action action) {
    const bool wantsResult = std::string_view(name) != "prepare";
    if (wantsResult && result == nullptr) return E_POINTER;
    if (FAILED(loaded())) {
      journal(m_folder, shown + " -> fail: " + m_loadError);
      return E_FAIL;
    }
    const std::optional<Injected> injected = takeInjected(m_folder, name);
    if (injected && (injected->fails || !wantsResult)) {
      journal(m_folder, shown + " -> fail");
      return E_FAIL;
    }
    const int32_t answer = injected ? injected->answer : action();
    if (wantsResult) {
      *result = answer;
      journal(m_folder, shown + " -> " + std::to_string(answer));
    } else {
      journal(m_folder, shown);
    }
    return S_OK;
  }

  std::filesystem::path m_folder;
  std::optional<MedesaScale> m_scale;
  std::string m_loadError;
};

dob::com::InprocServer& server() {
  static dob::com::InprocServer instance(dob::com::thisModule(), {dob::com::classEntry<EpelScale>(CLSID_EpelDLL)});
  return instance;
}

constexpr const char* kScript = R"(
HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Classes
    {
      NoRemove CLSID
      {
        ForceRemove {75DFD97C-51AD-491B-9DFB-DC89C91C0D53} = s 'EpelDLL'
        {
          InprocServer32 = s '%MODULE%'
          {
            val ThreadingModel = s 'Apartment'
          }
        }
      }
      NoRemove Interface
      {
        ForceRemove {5ADFF6FA-8151-4C6A-91F9-089EA2BA9171} = s 'IEpelScale'
      }
    }
  }
}
)";

}  // namespace

DOB_INPROC_SERVER_EXPORTS(server, kScript)
