// The application and the window thread (see application.h).
#include "platform/ui/qt/application.h"

#include <QApplication>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>

#include "platform/com/remote/threadqueue.h"
#include "platform/ui/graphical.h"

namespace dob::ui::qt {

namespace {

std::mutex applicationMutex;
bool madeWithoutDisplay = false;  // under applicationMutex

// The application (never destroyed: see application.h); `offscreen` puts it on the offscreen platform.
QCoreApplication* makeApplication(bool offscreen) {
  static char name[] = "dobmar";
  static char option[] = "-platform";
  static char platform[] = "offscreen";
  static char* argv[] = {name, option, platform, nullptr};
  static int argc = 1;
  if (offscreen) {
    argc = 3;
    madeWithoutDisplay = true;
  }
  return new QApplication(argc, argv);
}

}  // namespace

bool ensureWindowlessApplication(std::string& whyNot) {
  std::lock_guard lock(applicationMutex);
  if (QCoreApplication::instance() != nullptr) return true;
  makeApplication(!displayReachable());
  if (QCoreApplication::instance() == nullptr) {
    whyNot = "the toolkit did not start";
    return false;
  }
  return true;
}

bool ensureApplication(std::string& whyNot) {
  std::lock_guard lock(applicationMutex);
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) {
    if (!displayReachable()) {
      whyNot = "brak ekranu";
      return false;
    }
    application = makeApplication(false);
  } else if (madeWithoutDisplay) {
    whyNot = "brak ekranu";
    return false;
  } else if (qobject_cast<QApplication*>(application) == nullptr) {
    whyNot = "program ma aplikację Qt bez okien";
    return false;
  }
  if (QThread::currentThread() != application->thread()) {
    whyNot = "okna pokazuje tylko wątek, który uruchomił warstwę graficzną";
    return false;
  }
  return true;
}

struct ApartmentService::State {
  std::shared_ptr<dob::com::remote::ThreadQueue> queue;
  std::function<void()> previous;
  bool installed = false;
};

ApartmentService::ApartmentService() : m_state(std::make_unique<State>()) {
  m_state->queue = dob::com::remote::currentThreadQueue();
  if (!m_state->queue->servesCalls()) return;
  m_state->installed = true;
  std::weak_ptr<dob::com::remote::ThreadQueue> weak = m_state->queue;
  QPointer<QCoreApplication> application = QCoreApplication::instance();
  m_state->previous = m_state->queue->setPostListener([weak, application] {
    if (application.isNull()) return;
    QMetaObject::invokeMethod(
        application.data(),
        [weak] {
          if (auto queue = weak.lock()) queue->runReady();
        },
        Qt::QueuedConnection);
  });
  m_state->queue->runReady();  // what came before the window
}

ApartmentService::~ApartmentService() {
  if (m_state->installed) m_state->queue->setPostListener(std::move(m_state->previous));
}

}  // namespace dob::ui::qt
