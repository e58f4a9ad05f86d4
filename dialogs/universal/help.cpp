// Help routing (see help.h).
#include "dialogs/universal/help.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/text/casefold.h"
#include "platform/text/codepage.h"

namespace dob::dialogs {

namespace {

// The tail is compared case-insensitively in code page 1250, so ".HLP" matches. A text shorter
// than the suffix never matches.
bool endsWithNoCase(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         dob::text::equalsNoCase1250(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

void defaultViewer(const HelpRequest& request) {
  const char* viewer = request.viewer == HelpRequest::Viewer::HtmlHelp ? "HTML Help" : "WinHelp";
  // Request paths are in code page 1250, so the path is converted to UTF-8 before it is written to
  // standard error.
  const std::string line = std::string("Pomoc: brak przeglądarki ") + viewer + " dla pliku " +
                           dob::text::cp1250ToUtf8(request.path) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::mutex viewerMutex;
HelpViewer& viewerSlot() {
  // It starts as the default, and setHelpViewer never stores an empty viewer, so show always has
  // something to call.
  static HelpViewer viewer = defaultViewer;
  return viewer;
}

void show(const HelpRequest& request) {
  HelpViewer viewer;
  {
    std::lock_guard lock(viewerMutex);
    viewer = viewerSlot();
  }
  // The viewer is called outside the lock, so it may install another viewer.
  viewer(request);
}

}  // namespace

HelpViewer setHelpViewer(HelpViewer viewer) {
  std::lock_guard lock(viewerMutex);
  return std::exchange(viewerSlot(), viewer ? std::move(viewer) : HelpViewer(defaultViewer));
}

void HelpRouter::setHelpFile(std::string path) {
  m_path = std::move(path);
  // Marks the path as converted, so a later request never rewrites a path taken from a
  // configuration.
  m_converted = true;
}

// Only the final ".hlp" becomes ".chm": a folder whose name holds ".hlp" keeps it.
void HelpRouter::convertHelpFile() {
  if (!endsWithNoCase(m_path, ".hlp")) return;
  // Example: "uni.HLP" becomes "uni.chm". A path not ending in ".hlp" stays unconverted and is
  // checked again on each request.
  setHelpFile(m_path.substr(0, m_path.size() - 4) + ".chm");
}

void HelpRouter::request(DWORD data, UINT command) {
  if (!m_converted) convertHelpFile();
  if (endsWithNoCase(m_path, ".chm")) {
    // Only HELP_CONTEXT keeps its number. HELP_FINDER becomes HH_DISPLAY_TOPIC with data 0.
    const bool context = command == HELP_CONTEXT;
    show({HelpRequest::Viewer::HtmlHelp, m_path, context ? HH_HELP_CONTEXT : HH_DISPLAY_TOPIC, context ? data : 0});
  } else if (endsWithNoCase(m_path, ".hlp")) {
    show({HelpRequest::Viewer::WinHelp, m_path, command, data});
  }
}

void HelpRouter::command(UINT id, DWORD context) {
  if (id == kCommandHelp) {
    request(context, HELP_CONTEXT);
  } else if (id == kCommandHelpIndex) {
    // The index request ignores the context number.
    request(0, HELP_FINDER);
  }
}

}  // namespace dob::dialogs
