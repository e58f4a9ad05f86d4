/*
 * Shows prompts through the platform with a caption read from string resource 7000, falling back
 * to the built-in text.
 */
#include "framework/util/msgbox.h"

#include "platform/os/resources.h"

namespace {
constexpr unsigned kCaptionId = 7000;
// "Urządzenia zewnętrzne" in code page 1250.
constexpr const char* kCaptionText = "Urz\xB9" "dzenia zewn\xEAtrzne";
}  // namespace

std::string messageBoxCaption() {
    std::string caption = dob::os::resourceString(kCaptionId);
    // An empty resource string counts as missing, so the built-in caption is used.
    return caption.empty() ? std::string(kCaptionText) : caption;
}

int messageBoxText(const std::string& text, UINT type) {
    if (text.empty()) return 0;
    return dob::os::showPrompt(text, messageBoxCaption(), type);
}

int messageBoxRes(unsigned id, UINT type) { return messageBoxText(dob::os::resourceString(id), type); }
