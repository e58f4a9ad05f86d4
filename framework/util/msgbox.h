// Message boxes with the drivers' common caption (string 7000 "Urządzenia zewnętrzne"), shown through the
// platform's prompt service. Texts are code page 1250; `type` is a combination of MB_* values.
#pragma once

#include "platform/os/prompt.h"

#include <string>

// Shows the text; shows nothing and returns 0 when the text is empty.
int messageBoxText(const std::string& text, UINT type);
// Shows the string resource `id`; shows nothing and returns 0 when it is empty or missing.
int messageBoxRes(unsigned id, UINT type);
// The common caption: string 7000 of the resource chain (its usual text when the chain lacks it).
std::string messageBoxCaption();
