// Installing a driver descriptor file for the model a driver card shows: the file must describe that model
// for the card's device kind; its path is entered in the driver's installed-model list in the registry
// (`ModeleUni`) under the name the framework looks models up by, "<model>|<driver producer>"; another file
// already entered there is replaced only when the user agrees; the driver's version is then raised.
//
// The path entered is the file's canonical absolute path. A file or folder that another user (other than
// root) owns, or that group or others may write, is refused: the descriptor names the program the driver
// runs, so whoever could change the file could choose that program. Every failure leaves the registry as
// it was and its reason in the framework's last error.
#pragma once

#include <string>

#include "platform/os/wintypes.h"

namespace dob::dialogs {

enum class InstallResult {
  Installed,
  Refused,  // the user kept the file already installed
  Failed,   // the framework's last error tells why (when it was set)
};

InstallResult installDescriptor(const std::string& path, LONG deviceKind, const std::string& modelName,
                                const std::string& producer);
// True when installed.
bool installDescriptorFile(const std::string& path, LONG deviceKind, const std::string& modelName,
                           const std::string& producer);

// True when the descriptor file (valid against the descriptor schema) has a driver of the device kind (of
// `producer`, unless empty) with the model; `driverProducer` then receives that driver's `Producent`.
// Otherwise false with the last error set: the file's format, or "Brak sterownika %s do %s \"<model>\"".
bool findModelInDescriptorFile(const std::string& path, LONG deviceKind, const std::string& modelName,
                               const std::string& producer, std::string* driverProducer = nullptr);

// The question before another installed file is replaced (code page 1250, "%s" the model name).
extern const char* const kReplaceQuestion;

}  // namespace dob::dialogs
