// Page base of the configuration sheet (see sheetpage.h).
#include "dialogs/universal/sheetpage.h"

#include "platform/os/prompt.h"
#include "platform/os/resources.h"

namespace dob::dialogs {

// The box always uses the kStrCaption title; the style passed in picks the buttons and the icon.
int sheetMessage(const std::string& text, unsigned style) {
  return dob::os::showPrompt(text, dob::os::resourceString(kStrCaption), style);
}

bool CSheetPage::refuse(const std::string& message, int control, unsigned icon) {
  sheetMessage(message, MB_OK | icon);
  // A control id of 0 shows the message but keeps any focus request already pending.
  if (control != 0) m_focus = control;
  return false;
}

bool CSheetPage::refuseWith(unsigned stringId, int control) {
  return refuse(dob::os::resourceString(stringId), control);
}

}  // namespace dob::dialogs
