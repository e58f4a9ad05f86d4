// The graphical layer: the part of platform/ui that shows windows (Qt 6 Widgets, platform/ui/qt). It lives in
// a library of its own, libdob_ui_qt.so beside libdob_ui.so, loaded on first need and only when a display is
// reachable, so that servers, the device program and tests without a display never load the toolkit, and a
// host without a display is never aborted by it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/wintypes.h"

namespace dob::ui {

class DialogModel;
class PrintSurface;
struct PrintRequest;

// A file-open question.
struct FileRequest {
  std::string title;             // code page 1250
  std::string filter;            // "Name (*.xml)|*.xml||" pairs of a description and patterns
  std::string defaultExtension;  // "xml"
};

class GraphicalLayer {
public:
  // Shows the dialog modally on the calling thread; IDOK or IDCANCEL.
  virtual int runDialog(DialogModel& dialog) = 0;
  // A message box with the MB_* style; the ID* answer.
  virtual int prompt(const std::string& text, const std::string& caption, UINT style) = 0;
  // The chosen existing file (code page 1250), or nothing when cancelled.
  virtual std::optional<std::string> chooseFile(const FileRequest& request) = 0;
  // The print dialog (print.h): the chosen printer's surface, or nullptr when cancelled.
  virtual std::unique_ptr<PrintSurface> choosePrinter(const PrintRequest& request) = 0;
  // A PDF file surface (print.h); nullptr with the reason (UTF-8).
  virtual std::unique_ptr<PrintSurface> pdfSurface(const std::string& path, std::string& error) = 0;

protected:
  ~GraphicalLayer() = default;
};

// A platform the toolkit may start on: an entry of QT_QPA_PLATFORM ("name" or "name:options").
struct ToolkitPlatform {
  std::string entry;        // as handed to the toolkit
  std::string name;         // the entry before ':'
  bool windowless = false;  // nobody sees its windows (offscreen, minimal)
};

// The platforms to try, in order. QT_QPA_PLATFORM's entries (separated by ';'): a windowless one is taken as
// given; xcb only when the X server of DISPLAY accepts a connection, wayland (and its variants) only when the
// socket of WAYLAND_DISPLAY does; any other platform is left out, since its display cannot be probed and a
// toolkit that cannot start its platform ends the process. Without the variable: wayland when its socket
// accepts, then xcb when the X server does.
std::vector<ToolkitPlatform> toolkitPlatforms();

// True when someone can see a window: a platform with windows can be reached, or a windowless one is named
// while a scripted user is present.
bool displayReachable();

// While one lives, a scripted user is present: a test program that drives the widgets itself. Windows are then
// shown also on a windowless platform (offscreen); without one, a dialog nobody can see answers Cancel.
class ScriptedUser {
public:
  ScriptedUser();
  ~ScriptedUser();
  ScriptedUser(const ScriptedUser&) = delete;
  ScriptedUser& operator=(const ScriptedUser&) = delete;
};
bool scriptedUserPresent();

// The graphical layer, loaded on first use; nullptr when no display is reachable or the layer cannot be
// loaded (said once on standard error). Thread-safe.
GraphicalLayer* graphicalLayer();
// The graphical layer for work that shows no window (writing a PDF file), loaded also without a display. A
// toolkit started for such work runs on the offscreen platform, whatever display there is, so it never depends
// on one; dialogs and message boxes then go headless. nullptr when it cannot be loaded.
GraphicalLayer* windowlessLayer();

// The entry the graphical layer's library exports.
inline constexpr const char* kGraphicalLayerLibrary = "dob_ui_qt";
inline constexpr const char* kGraphicalLayerEntry = "dob_ui_graphical_layer";
using GraphicalLayerEntry = GraphicalLayer* (*)();

}  // namespace dob::ui
