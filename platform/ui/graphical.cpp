// Finding a display and loading the graphical layer (see graphical.h).
#include "platform/ui/graphical.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/os/dynlib.h"
#include "platform/os/files.h"
#include "platform/os/prompt.h"

namespace dob::ui {

namespace {

// An X display numbered n listens on TCP port 6000 + n, so "host:2" is probed on port 6002.
constexpr int kX11TcpPortBase = 6000;
// The wait is per address tried, so a host that resolves to several addresses can take several
// times this long.
constexpr int kTcpProbeMilliseconds = 1000;

// An unset variable and an empty one both give an empty view, and every caller treats them alike.
std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

// Connects a socket and closes it again; true when the peer accepted.
bool probeUnix(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract socket name starts with a zero byte in sun_path. The zeroed address already holds
  // it, so the path is copied one byte further.
  const std::size_t offset = abstract ? 1 : 0;
  // The >= test keeps one byte spare, so a filesystem path always ends with a zero byte inside
  // sun_path.
  if (path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The length counts exactly the bytes used, because an abstract name has no terminating zero and
  // is matched by this length.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  ::close(fd);
  return connected;
}

// A TCP connection within the probe time.
bool probeTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The port is given as a decimal service string. The zeroed hints allow any address family.
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  for (addrinfo* entry = found; entry != nullptr && !connected; entry = entry->ai_next) {
    // Non-blocking, so connect returns EINPROGRESS at once instead of waiting out the kernel's
    // timeout. The poll below then bounds the wait.
    const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, entry->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      pollfd wait{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      // POLLOUT only says the attempt finished. SO_ERROR tells whether it succeeded.
      connected = ::poll(&wait, 1, kTcpProbeMilliseconds) == 1 &&
                  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return connected;
}

// DISPLAY is "[host]:number[.screen]"; a local display listens on /tmp/.X11-unix/X<number>.
bool x11Reachable(std::string_view display) {
  // The last colon separates the number, so a host containing colons stays whole. For example,
  // "localhost:10.0" gives host "localhost" and rest "10", which is probed on port 6010.
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string host(display.substr(0, colon));
  std::string_view rest = display.substr(colon + 1);
  rest = rest.substr(0, rest.find('.'));
  int number = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  // An empty number, such as in "host:" or ":.0", fails here.
  if (error != std::errc() || end != rest.data() + rest.size() || number < 0) return false;
  // No host or "unix" means the local socket, tried first as a file path and then as an abstract
  // name with the same text.
  if (host.empty() || host == "unix") {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    return probeUnix(socket, false) || probeUnix(socket, true);
  }
  return probeTcp(host, kX11TcpPortBase + number);
}

bool waylandReachable(std::string_view name) {
  if (name.empty()) return false;
  // An absolute name is used as it is; otherwise it is taken relative to XDG_RUNTIME_DIR.
  if (name.front() == '/') return probeUnix(std::string(name), false);
  const std::string_view runtime = environment("XDG_RUNTIME_DIR");
  if (runtime.empty()) return false;
  return probeUnix(std::string(runtime) + "/" + std::string(name), false);
}

// The flag is set before printing, so each flag prints at most one line. The callers hold the
// layer mutex.
void sayOnce(bool& said, const std::string& line) {
  if (said) return;
  said = true;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// All fields are guarded by mutex. loadFailed makes a failed load final for the process.
struct LayerState {
  std::mutex mutex;
  GraphicalLayer* layer = nullptr;
  bool loadFailed = false;
  bool saidFailure = false;
  dob::os::DynamicLibrary library;
};

LayerState& layerState() {
  // The state is never freed, so no static destructor touches the layer or its library at exit.
  static LayerState* state = new LayerState;  // the loaded layer stays for the process's life
  return *state;
}

// This falls back to the headless prompt whenever graphicalLayer gives nullptr: no display, or the
// load failed.
int defaultPrompt(const std::string& text, const std::string& caption, UINT style) {
  if (GraphicalLayer* layer = graphicalLayer()) return layer->prompt(text, caption, style);
  return dob::os::headlessPrompt(text, caption, style);
}

// Prompts use the graphical layer while this library is loaded.
struct DefaultPromptRegistration {
  // Installed during static initialisation and cleared by the destructor, so the prompt backend
  // does not call into this library after its statics are destroyed.
  DefaultPromptRegistration() { dob::os::setDefaultPromptBackend(defaultPrompt); }
  ~DefaultPromptRegistration() { dob::os::setDefaultPromptBackend({}); }
};
const DefaultPromptRegistration promptRegistration;

}  // namespace

namespace {

// This is a count, so ScriptedUser objects may nest or overlap; presence lasts until the last one
// is destroyed.
std::atomic<int> scriptedUsers{0};

bool isWindowless(std::string_view name) { return name == "offscreen" || name == "minimal"; }

// Wayland's socket: WAYLAND_DISPLAY, or "wayland-0" as the toolkit takes it when the variable is empty.
bool waylandDisplayReachable() {
  const std::string_view name = environment("WAYLAND_DISPLAY");
  return waylandReachable(name.empty() ? std::string_view("wayland-0") : name);
}

bool xDisplayReachable() {
  const std::string_view display = environment("DISPLAY");
  return !display.empty() && x11Reachable(display);
}

// A platform whose display is probed and accepts a connection.
bool reachable(std::string_view name) {
  if (name == "xcb") return xDisplayReachable();
  // The "wayland" prefix also covers variants such as "wayland-egl".
  if (name.substr(0, 7) == "wayland") return waylandDisplayReachable();
  return false;
}

ToolkitPlatform platformOf(std::string_view entry) {
  ToolkitPlatform platform;
  platform.entry = std::string(entry);
  // Without ':' the whole entry is the name.
  platform.name = std::string(entry.substr(0, entry.find(':')));
  platform.windowless = isWindowless(platform.name);
  return platform;
}

}  // namespace

std::vector<ToolkitPlatform> toolkitPlatforms() {
  std::vector<ToolkitPlatform> platforms;
  const std::string_view named = environment("QT_QPA_PLATFORM");
  if (named.empty()) {
    // Here WAYLAND_DISPLAY must be non-empty. The "wayland-0" default only applies when
    // QT_QPA_PLATFORM names wayland.
    if (!environment("WAYLAND_DISPLAY").empty() && waylandDisplayReachable()) platforms.push_back(platformOf("wayland"));
    if (xDisplayReachable()) platforms.push_back(platformOf("xcb"));
    return platforms;
  }
  // The <= test visits an empty last entry. For example, "xcb;" ends with start 4 and an empty
  // name, which is skipped at the next test. Then start becomes 5 and the loop stops.
  for (std::size_t start = 0; start <= named.size();) {
    // find gives npos after the last ';'; min clamps it to the end.
    const std::size_t end = std::min(named.find(';', start), named.size());
    const ToolkitPlatform platform = platformOf(named.substr(start, end - start));
    if (!platform.name.empty() && (platform.windowless || reachable(platform.name))) platforms.push_back(platform);
    start = end + 1;
  }
  return platforms;
}

bool displayReachable() {
  for (const ToolkitPlatform& platform : toolkitPlatforms()) {
    // A windowless platform counts as a display only while a ScriptedUser exists.
    if (!platform.windowless || scriptedUserPresent()) return true;
  }
  return false;
}

ScriptedUser::ScriptedUser() { ++scriptedUsers; }
ScriptedUser::~ScriptedUser() { --scriptedUsers; }
bool scriptedUserPresent() { return scriptedUsers.load() > 0; }

namespace {

// Once loaded, the layer is returned to both callers whatever the display is now. The display
// check only gates the first load, and a missing display is not recorded, so it is probed again on
// the next call.
GraphicalLayer* loadLayer(bool needDisplay) {
  LayerState& state = layerState();
  std::lock_guard lock(state.mutex);
  if (state.layer != nullptr) return state.layer;
  if (state.loadFailed || (needDisplay && !displayReachable())) return nullptr;
  // The layer's library is looked for in the folder of the module containing graphicalLayer.
  const std::filesystem::path folder = dob::os::modulePathOf(reinterpret_cast<const void*>(&graphicalLayer)).parent_path();
  if (!dob::os::loadLibraryFromFolder(folder, kGraphicalLayerLibrary, state.library)) {
    state.loadFailed = true;
    sayOnce(state.saidFailure, "dob_ui: the graphical layer cannot be loaded: " + state.library.error());
    return nullptr;
  }
  const auto entry = state.library.function<GraphicalLayerEntry>(kGraphicalLayerEntry);
  // A missing entry and an entry returning nullptr both end as a final load failure.
  state.layer = entry != nullptr ? entry() : nullptr;
  if (state.layer == nullptr) {
    state.loadFailed = true;
    sayOnce(state.saidFailure, "dob_ui: the graphical layer has no entry " + std::string(kGraphicalLayerEntry));
    return nullptr;
  }
  dob::os::keepModuleLoaded(reinterpret_cast<const void*>(entry));  // its windows call back into it
  return state.layer;
}

}  // namespace

// Loaded without a display (for a PDF), the layer itself refuses windows (its application has none).
GraphicalLayer* graphicalLayer() { return loadLayer(true); }

// Skips the display check, so a PDF can be written on a host without a display.
GraphicalLayer* windowlessLayer() { return loadLayer(false); }

}  // namespace dob::ui
