// Help requests of a dialog library: which viewer is asked for which file.
//
// A .chm file goes to the HTML help viewer (a context request with HH_HELP_CONTEXT and its number, anything
// else with HH_DISPLAY_TOPIC), a .hlp file to the WinHelp viewer with the request as given, any other file to
// none. The path starts as the library's own path with the extension ".hlp", which is read as the same path
// ending in ".chm" the first time help is asked for; a path set from a configuration's help file is taken as
// it stands. Neither viewer exists on this system: the default viewer says in one line on standard error what
// it would open; a graphical viewer or a test installs its own.
#pragma once

#include <functional>
#include <string>

#include "platform/os/wintypes.h"

namespace dob::dialogs {

// WinHelp commands and the HTML help commands they become.
inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_FINDER = 0x000B;
inline constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
inline constexpr UINT HH_HELP_CONTEXT = 0x000F;

// The commands of the help buttons: ID_HELP (context help) and ID_HELP_INDEX ("&Pomoc").
inline constexpr UINT kCommandHelp = 57670;
inline constexpr UINT kCommandHelpIndex = 57666;

struct HelpRequest {
  enum class Viewer { HtmlHelp, WinHelp };
  Viewer viewer = Viewer::HtmlHelp;
  std::string path;  // code page 1250
  UINT command = 0;
  DWORD data = 0;
};

using HelpViewer = std::function<void(const HelpRequest&)>;
// Installs the viewer and returns the one it replaces; an empty one restores the default.
HelpViewer setHelpViewer(HelpViewer viewer);

class HelpRouter {
public:
  explicit HelpRouter(std::string startPath) : m_path(std::move(startPath)) {}

  // A configuration's help file: used as it stands from now on.
  void setHelpFile(std::string path);
  const std::string& helpFile() const { return m_path; }
  bool converted() const { return m_converted; }

  // One request (the class library's WinHelp): converts the start path once, then asks the viewer.
  void request(DWORD data, UINT command);
  // The help commands of the dialogs.
  void command(UINT id, DWORD context);

private:
  void convertHelpFile();

  std::string m_path;
  bool m_converted = false;
};

}  // namespace dob::dialogs
