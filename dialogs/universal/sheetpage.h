// What the configuration sheet needs of a page: its controls, its data exchange, its initialisation and its
// modified flag. A page keeps its own fields (filled by the page set from the configuration) apart from its
// controls; the exchange moves them one way or the other, and a save exchange validates.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/os/prompt.h"
#include "platform/ui/controltable.h"

namespace dob::dialogs {

// A page button's command goes to the sheet.
using CommandSink = std::function<void(int command)>;

// String ids every page uses.
inline constexpr unsigned kStrCaption = 617;  // "Konfiguracja"

class CSheetPage {
public:
  virtual ~CSheetPage() = default;

  virtual dob::ui::ControlTable& controls() = 0;
  // The title of its tab when the sheet gives none.
  virtual std::string caption() const = 0;
  // Once, when the page is added to the sheet: controls from the fields, then the modified flag cleared.
  virtual void onInit() { exchange(false); modified = false; }
  // Fields to controls (load) or controls to fields (save). A failed save exchange told the user why and
  // names the control the focus goes to.
  virtual bool exchange(bool save) = 0;
  // Leaving the page: its save exchange.
  virtual bool onKillActive() { return exchange(true); }
  // Entering it again: the controls from the fields.
  virtual bool onSetActive() { return exchange(false); }

  // The control a failed exchange named, once.
  std::optional<int> takeFocusRequest() { auto focus = m_focus; m_focus.reset(); return focus; }

  bool modified = true;

protected:
  // Shows a message (caption 617, the information icon unless told), asks the focus for a control, and
  // answers false: the form of every refused save exchange.
  bool refuse(const std::string& message, int control, unsigned icon = MB_ICONINFORMATION);
  bool refuseWith(unsigned stringId, int control);
  void focusOn(int control) { m_focus = control; }

private:
  std::optional<int> m_focus;
};

// A resource string with a caption-617 box (OK only, the icon given); answers what the user chose.
int sheetMessage(const std::string& text, unsigned style);

}  // namespace dob::dialogs
