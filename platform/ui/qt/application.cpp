// The application and the window thread (see application.h).
#include "platform/ui/qt/application.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/remote/threadqueue.h"
#include "platform/ui/graphical.h"

namespace dob::ui::qt {

namespace {

// Starts the process's single Qt application on demand and lets a thread's call queue be served
// from its event loop. Both ensure functions take applicationMutex, so only one thread can make
// the application, and an application that already exists is checked rather than replaced.
// startablePlatform picks the first platform whose plug-in metadata can be found, and
// makeApplication puts that platform on a fixed command line. ApartmentService hooks the current
// thread's queue so that each post schedules a drain on the application's thread, and its
// destructor puts back the listener it replaced.
std::mutex applicationMutex;

// A plug-in's IID must start with this interface name to count as a platform integration; plug-ins
// with any other IID are skipped.
constexpr const char* kPlatformInterface = "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface";

// The folders the toolkit looks for platform plug-ins in.
QStringList platformPluginFolders() {
  QStringList folders;
  // The folder named in the environment is listed first, ahead of the platforms subfolder of each
  // library path.
  const QByteArray named = qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
  if (!named.isEmpty()) folders << QString::fromLocal8Bit(named);
  for (const QString& path : QCoreApplication::libraryPaths()) folders << path + "/platforms";
  return folders;
}

}  // namespace

bool platformPluginFor(const std::string& name) {
  const QString wanted = QString::fromStdString(name);
  for (const QString& folder : platformPluginFolders()) {
    // Only files matching *.so are examined; metaData reads the plug-in's embedded JSON without
    // loading the library.
    for (const QFileInfo& file : QDir(folder).entryInfoList({"*.so"}, QDir::Files)) {
      const QJsonObject meta = QPluginLoader(file.absoluteFilePath()).metaData();
      if (!meta.value("IID").toString().startsWith(QLatin1String(kPlatformInterface))) continue;
      // Keys lists the platform names a plug-in serves, and the match ignores case, so asking for
      // "XCB" finds a plug-in keyed "xcb".
      for (const QJsonValue key : meta.value("MetaData").toObject().value("Keys").toArray()) {
        if (key.toString().compare(wanted, Qt::CaseInsensitive) == 0) return true;
      }
    }
  }
  return false;
}

namespace {

// The first platform the toolkit can start on: for windows one that someone sees (a windowless one only for a
// scripted user); for work without windows the offscreen platform (with the options QT_QPA_PLATFORM gives it).
std::optional<ToolkitPlatform> startablePlatform(bool forWindows) {
  std::vector<ToolkitPlatform> platforms = toolkitPlatforms();
  if (!forWindows) {
    // For windowless work every platform except offscreen is dropped, and offscreen is then
    // appended, so it is tried even when toolkitPlatforms does not list it.
    std::erase_if(platforms, [](const ToolkitPlatform& platform) { return platform.name != "offscreen"; });
    platforms.push_back({"offscreen", "offscreen", true});
  }
  for (const ToolkitPlatform& platform : platforms) {
    // When windows are wanted, a windowless platform is skipped unless a scripted user is present.
    if (forWindows && platform.windowless && !scriptedUserPresent()) continue;
    if (platformPluginFor(platform.name)) return platform;
  }
  return std::nullopt;
}

// The application on the platform (never destroyed: see application.h); the platform goes on its command line,
// which comes before QT_QPA_PLATFORM.
QCoreApplication* makeApplication(const ToolkitPlatform& platform) {
  // These are static because QApplication requires argc and argv to stay valid for its whole life;
  // argv points into chosen's buffer.
  static char name[] = "dobmar";
  static char option[] = "-platform";
  static std::string chosen;
  chosen = platform.entry;
  static char* argv[] = {name, option, chosen.data(), nullptr};
  static int argc = 3;
  return new QApplication(argc, argv);
}

bool windowlessPlatform() {
  // This is true only for a GUI application on the offscreen or minimal platform, so a plain
  // QCoreApplication that a host made counts as not windowless.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
         (QGuiApplication::platformName() == "offscreen" || QGuiApplication::platformName() == "minimal");
}

}  // namespace

bool ensureWindowlessApplication(std::string& whyNot) {
  std::lock_guard lock(applicationMutex);
  // An existing application of any kind is accepted here, including one that a host made.
  if (QCoreApplication::instance() != nullptr) return true;
  const std::optional<ToolkitPlatform> platform = startablePlatform(false);
  if (!platform) {
    whyNot = "the toolkit has no offscreen platform";
    return false;
  }
  makeApplication(*platform);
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
    const std::optional<ToolkitPlatform> platform = startablePlatform(true);
    if (!platform) {
      whyNot = "brak ekranu";
      return false;
    }
    application = makeApplication(*platform);
  } else if (qobject_cast<QApplication*>(application) == nullptr) {
    whyNot = "program ma aplikację Qt bez okien";
    return false;
  }
  // Nobody sees the windows of a windowless platform, unless a scripted user drives them.
  if (windowlessPlatform() && !scriptedUserPresent()) {
    whyNot = "brak ekranu";
    return false;
  }
  // Widgets may only be used on the thread that owns the application, so any other thread gets a
  // reason instead.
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
  // A queue that does not serve calls is left alone; installed then stays false, and the
  // destructor restores nothing.
  if (!m_state->queue->servesCalls()) return;
  m_state->installed = true;
  std::weak_ptr<dob::com::remote::ThreadQueue> weak = m_state->queue;
  QPointer<QCoreApplication> application = QCoreApplication::instance();
  // Each post queues a functor onto the application's thread, where runReady drains the queue. The
  // QPointer and the weak pointer make a late post do nothing once the application or the queue is
  // gone.
  m_state->previous = m_state->queue->setPostListener([weak, application] {
    if (application.isNull()) return;
    QMetaObject::invokeMethod(
        application.data(),
        [weak] {
          if (auto queue = weak.lock()) queue->runReady();
        },
        Qt::QueuedConnection);
  });
  // Calls posted before the listener was set would otherwise wait until the next post.
  m_state->queue->runReady();  // what came before the window
}

ApartmentService::~ApartmentService() {
  // Only a listener that the constructor actually replaced is handed back.
  if (m_state->installed) m_state->queue->setPostListener(std::move(m_state->previous));
}

}  // namespace dob::ui::qt
