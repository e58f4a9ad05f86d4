// The one QApplication of the process and the thread that shows the windows.
//
// The application is made on first need, by the first thread that shows a window, on a platform that can start
// (toolkitPlatforms, with a plug-in for it): a library never aborts its host, as a toolkit that cannot start
// its platform would. The platform goes on the application's command line, so the toolkit never picks one of
// its own. It is never destroyed: the host may still run when static objects are torn down. A host that made
// its own QApplication keeps it. Windows are shown on the thread that made the application, and on a windowless
// platform only for a scripted user (ScriptedUser); a dialog refused is refused with a line on standard error
// (it answers Cancel).
#pragma once

#include <memory>
#include <string>

namespace dob::ui::qt {

// True when the calling thread may show windows now (making the application first when needed); otherwise
// false with the reason (UTF-8, for a line on standard error).
bool ensureApplication(std::string& whyNot);

// True when the calling process has an application for work that shows no window (painting a PDF): the one
// there is, or a new one on the offscreen platform, whatever display there is; it then refuses windows as every
// windowless platform does, so no dialog waits where nobody can see it.
bool ensureWindowlessApplication(std::string& whyNot);

// True when a platform plug-in of the toolkit serves the platform `name` (its metadata is read, the plug-in is
// not loaded): a toolkit asked for a platform it has no plug-in for ends the process.
bool platformPluginFor(const std::string& name);

// While it lives, incoming calls of the calling thread's single-threaded apartment are served from the
// toolkit's event loop (a modal window's), as the thread does not wait on its queue meanwhile.
class ApartmentService {
public:
  ApartmentService();
  ~ApartmentService();
  ApartmentService(const ApartmentService&) = delete;
  ApartmentService& operator=(const ApartmentService&) = delete;

private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace dob::ui::qt
