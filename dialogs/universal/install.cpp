// Installing a descriptor file from the driver card (see install.h).
#include "dialogs/universal/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "framework/descriptor/descriptorxml.h"
#include "framework/models/install.h"
#include "framework/models/registrykey.h"
#include "framework/util/lasterror.h"
#include "framework/util/msgbox.h"
#include "framework/util/textpath.h"
#include "framework/util/xmlload.h"
#include "platform/com/comerror.h"
#include "platform/os/registry.h"
#include "platform/text/format.h"
#include "platform/xml/error.h"

namespace dob::dialogs {

// A format whose only %s is the model name; it is the question asked before replacing a registered
// descriptor.
const char* const kReplaceQuestion =
    "Sterownik do urz\xb9" "dzenia '%s' jest ju\xbf zainstalowany.\nCzy zast\xb9pi\xe6 go instalowan\xb9 wersj\xb9?";

namespace {

// A format taking the canonical path, stored as the last error text when the ownership check
// fails.
constexpr const char* kUnsafeFileText =
    "Plik \"%s\" mo\xbf" "e zmieni\xe6 inny u\xbfytkownik; specyfikacja nie zosta\xb3" "a zainstalowana.";

// Closes the key on every return from installDescriptor once it is open.
class OpenKey {
public:
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // The key is opened with full access because installDescriptor later writes a value through it.
  LONG open(const std::string& path) { return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key_); }
  HKEY get() const { return key_; }

private:
  HKEY key_ = nullptr;
};

// The whole REG_SZ value (up to its first NUL); empty when missing.
std::string readValue(HKEY key, const std::string& name) {
  DWORD size = 0;
  DWORD type = REG_NONE;
  // The first query only sizes the value; a missing value or a zero size gives an empty string.
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) return {};
  std::string data(size, '\0');
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return {};
  // The size includes the terminating NUL. Example: "abc\0" gives size 4 and is cut to 3. If no
  // NUL is found, find returns npos and min keeps the whole size.
  data.resize(std::min<std::size_t>(size, data.find('\0')));
  return data;
}

// Only its owner (or root) and nobody else may change the file or its folder.
bool writableOnlyByOwner(const std::filesystem::path& file) {
  // Both the file and its parent folder must pass. A stat failure on either counts as a failure.
  for (const std::filesystem::path& path : {file, file.parent_path()}) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) return false;
    // Any group or other write bit fails the check, even when the owner is right.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  }
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // The error-code overload makes a missing or unreadable path give false instead of throwing.
  return std::filesystem::equivalent(dob::util::toFileSystemPath(a), dob::util::toFileSystemPath(b), error) && !error;
}

}  // namespace

bool findModelInDescriptorFile(const std::string& path, LONG deviceKind, const std::string& modelName,
                               const std::string& producer, std::string* driverProducer) {
  try {
    dob::xml::Document document;
    if (dob::descriptor::loadDescriptor(document, path) != S_OK) return false;
    dob::xml::Node driver;
    dob::xml::Node model;
    // Zero means no driver and model matching the device kind, model name and producer.
    if (findModelNode(document, driver, model, deviceKind, modelName, producer) == 0) return false;
    // When no producer can be read, the output is cleared so the caller receives an empty
    // producer.
    if (driverProducer != nullptr && !driverProducent(model, *driverProducer)) driverProducer->clear();
    return true;
  } catch (const dob::xml::XmlError& error) {
    // XML and COM failures are handed to XmlLoadFinish and end as false.
    XmlLoadFinish(error);
  } catch (const _com_error& error) {
    XmlLoadFinish(error);
  }
  return false;
}

InstallResult installDescriptor(const std::string& path, LONG deviceKind, const std::string& modelName,
                                const std::string& producer) {
  // Each check before the write returns Failed without touching the registry.
  if (path.empty() || !fileExists(path)) return InstallResult::Failed;
  const std::optional<std::string> canonical = dob::models::canonicalDescriptorPath(path);
  if (!canonical) return InstallResult::Failed;
  // The canonical path is checked because it is the one parsed and stored.
  if (!writableOnlyByOwner(dob::util::toFileSystemPath(*canonical))) {
    setLastErrorText(dob::text::format(kUnsafeFileText, canonical->c_str()));
    return InstallResult::Failed;
  }
  std::string driverKey;
  if (!driverKeyPath(deviceKind, driverKey)) return InstallResult::Failed;
  OpenKey modeleUni;
  if (modeleUni.open(driverKey + "\\" + kModeleUniKey) != ERROR_SUCCESS) return InstallResult::Failed;
  std::string driverProducer;
  if (!findModelInDescriptorFile(*canonical, deviceKind, modelName, producer, &driverProducer)) return InstallResult::Failed;

  // The name the framework looks the model up by.
  const std::string valueName = modelName + "|" + (producer.empty() ? driverProducer : producer);
  const std::string current = readValue(modeleUni.get(), valueName);
  // The user is asked only when a different file that still exists is registered. The same string,
  // the same file through another path, or a missing old file is replaced without asking.
  if (!current.empty() && current != *canonical && !sameFile(current, *canonical) && fileExists(current)) {
    const std::string question = dob::text::format(kReplaceQuestion, modelName.c_str());
    // No is the default button; any answer but Yes returns Refused and leaves the value unchanged.
    if (messageBoxText(question, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) != IDYES) return InstallResult::Refused;
  }
  // size + 1 stores the terminating NUL, which readValue cuts at.
  if (RegSetValueExA(modeleUni.get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(canonical->c_str()),
                     static_cast<DWORD>(canonical->size() + 1)) != ERROR_SUCCESS) {
    return InstallResult::Failed;
  }
  // Runs only after a successful write.
  bumpRegistryVersion(driverKey);
  return InstallResult::Installed;
}

bool installDescriptorFile(const std::string& path, LONG deviceKind, const std::string& modelName,
                           const std::string& producer) {
  // Both Refused and Failed become false.
  return installDescriptor(path, deviceKind, modelName, producer) == InstallResult::Installed;
}

}  // namespace dob::dialogs
