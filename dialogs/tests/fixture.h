// What the dialog tests share: a private registry with the cash-register driver's installed models,
// descriptor files in a private folder, and the registerdialogs module object of the test program.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "dialogs/universal/library.h"
#include "framework/models/tests/fixture.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/os/prompt.h"

namespace dialogs_test {

using models_test::cp;
using models_test::descriptorBytes;
using models_test::driverXml;

// The test program as a build of registerdialogs.
dob::dialogs::DialogLibrary& testLibrary();

inline const std::string kModeleUni = models_test::kCashRegisterPath + "\\ModeleUni";

// A model element (UTF-8) with its operations and goods elements.
inline std::string model(const std::string& name, const std::string& producer, const std::string& operations = {},
                         const std::string& goods = {}) {
  return "<Model id=\"id_" + name + "\"><Nazwa>" + name + "</Nazwa><Producent>" + producer + "</Producent>" +
         (operations.empty() ? std::string() : "<Operacje>" + operations + "</Operacje>") +
         (goods.empty() ? std::string() : "<Towary>" + goods + "</Towary>") + "</Model>";
}
inline std::string cashRegisters(const std::string& producer, const std::string& models) {
  return descriptorBytes(driverXml("Kasa fiskalna", producer, models));
}

// A string as the tests compare it.
inline std::string text(BSTR value) {
  std::string cp1250 = dob::com::cp1250FromBstr(value);
  SysFreeString(value);
  return cp1250;
}

class DialogTest : public models_test::RegistryTest {
protected:
  void SetUp() override {
    RegistryTest::SetUp();
    testLibrary();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override {
    CoUninitialize();
    RegistryTest::TearDown();
  }

  // A descriptor file only its owner may change.
  std::string descriptor(const std::string& name, const std::string& bytes) const {
    const std::string path = write(name, bytes);
    ::chmod(path.c_str(), 0644);
    return path;
  }
  // Enters a model in ModeleUni ("name|producer" = source; an empty source is the built-in descriptor).
  void install(const std::string& valueName, const std::string& source) { setString(kModeleUni, valueName, source); }
  std::string installed(const std::string& valueName) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kModeleUni.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    char data[1024];
    DWORD size = sizeof data;
    const LONG result = RegQueryValueExA(key, valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return "<missing>";
    return std::string(data, size > 0 ? size - 1 : 0);
  }
  // A REG_SZ value under HKEY_LOCAL_MACHINE (an empty name: the key's default value), or "<missing>".
  static std::string readString(const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    char data[1024];
    DWORD size = sizeof data;
    const LONG result = RegQueryValueExA(key, name.empty() ? nullptr : name.c_str(), nullptr, nullptr,
                                         reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return "<missing>";
    return std::string(data, size > 0 ? size - 1 : 0);
  }
  std::string version() const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, models_test::kCashRegisterPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return "<no key>";
    char data[64];
    DWORD size = sizeof data;
    const LONG result = RegQueryValueExA(key, "Wersja", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(data, size > 0 ? size - 1 : 0) : "<missing>";
  }

  dob::os::PromptRecorder prompts;
};

}  // namespace dialogs_test
