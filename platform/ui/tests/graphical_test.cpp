// Finding a display, and what a process without one gets.
#include "platform/ui/graphical.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/prompt.h"

namespace dob::ui {
namespace {

// Clears the display variables for a test and puts them back afterwards.
class DisplayEnvironment : public ::testing::Test {
protected:
  // Records each variable's value, or that it was unset, before unsetting it. Keeping unset apart
  // from empty lets TearDown restore the exact environment the test found.
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = ::getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  // Variables that were unset before the test are unset again, even if the test set them.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

  // XDG_RUNTIME_DIR is cleared as well, because the Wayland socket named by WAYLAND_DISPLAY is
  // looked for in that folder.
  static constexpr const char* kNames[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A listening Unix socket in a private folder.
class ListeningSocket {
public:
  // Binds a Unix stream socket to path and listens with a backlog of 4. The address is zero-filled
  // and at most sun_path minus one bytes are copied, so the path stays terminated; longer paths
  // are cut short.
  explicit ListeningSocket(const std::filesystem::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  // Closing the descriptor leaves the socket file behind, so it is removed to free the name.
  ~ListeningSocket() {
    ::close(fd_);
    std::filesystem::remove(path_);
  }

private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// A display counts only when something answers. DISPLAY ":32760" has no server, a malformed
// DISPLAY is refused, and a Wayland name counts only while a socket listens under that name.
TEST_F(DisplayEnvironment, ADisplayCountsOnlyWhenItCanBeReached) {
  EXPECT_FALSE(displayReachable());
  ::setenv("DISPLAY", ":32760", 1);  // no server listens there
  EXPECT_FALSE(displayReachable());
  ::setenv("DISPLAY", "not a display", 1);
  EXPECT_FALSE(displayReachable());
  ::unsetenv("DISPLAY");

  // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of a std::string.
  std::string folder = (std::filesystem::temp_directory_path() / "dob-ui-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  ::setenv("WAYLAND_DISPLAY", "wayland-test", 1);
  EXPECT_FALSE(displayReachable());
  {
    // The socket lives at XDG_RUNTIME_DIR/WAYLAND_DISPLAY and only until the end of the block.
    ListeningSocket compositor(std::filesystem::path(folder) / "wayland-test");
    EXPECT_TRUE(displayReachable());
  }
  std::filesystem::remove_all(folder);

  ::unsetenv("WAYLAND_DISPLAY");
  // A windowless platform named by the user starts, but nobody sees its windows unless a scripted user drives them.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_FALSE(displayReachable());
  {
    // While a ScriptedUser exists, offscreen counts as reachable; once it is gone, it does not.
    const ScriptedUser user;
    EXPECT_TRUE(displayReachable());
  }
  EXPECT_FALSE(displayReachable());
}

// QT_QPA_PLATFORM is trusted only for windowless platforms; any other is taken only when the display it implies
// accepts a connection, and one whose display cannot be probed is left out.
TEST_F(DisplayEnvironment, ThePlatformsToTryAreThoseThatCanStart) {
  std::string folder = (std::filesystem::temp_directory_path() / "dob-ui-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  // Each case sets the three variables, optionally starts a compositor socket, and lists the
  // expected entries in order. For example, "xcb;offscreen:size=640x480" with an unreachable
  // DISPLAY keeps only the offscreen entry with its options, and "wayland;xcb;minimal;" drops xcb,
  // which has no DISPLAY, and the empty last item.
  struct Case {
    const char* platform;   // QT_QPA_PLATFORM; nullptr: unset
    const char* display;    // DISPLAY; nullptr: unset
    const char* wayland;    // WAYLAND_DISPLAY; nullptr: unset
    bool compositor;        // a socket listens as "wayland-test" in XDG_RUNTIME_DIR
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false, {}},
      {nullptr, ":32760", nullptr, false, {}},
      {nullptr, nullptr, "wayland-test", true, {"wayland"}},
      {"offscreen", nullptr, nullptr, false, {"offscreen"}},
      {"minimal", ":32760", nullptr, false, {"minimal"}},
      {"xcb", nullptr, nullptr, false, {}},
      {"xcb", ":32760", nullptr, false, {}},
      {"xcb", "not a display", nullptr, false, {}},
      {"wayland", nullptr, nullptr, false, {}},
      {"wayland", nullptr, "wayland-none", false, {}},
      {"wayland-egl", nullptr, "wayland-test", true, {"wayland-egl"}},
      {"wayland", nullptr, "wayland-test", true, {"wayland"}},
      {"eglfs", nullptr, nullptr, false, {}},
      {"vnc:size=800x600", ":32760", nullptr, false, {}},
      {"xcb;offscreen:size=640x480", ":32760", nullptr, false, {"offscreen:size=640x480"}},
      {"wayland;xcb;minimal;", nullptr, "wayland-test", true, {"wayland", "minimal"}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(std::string(each.platform ? each.platform : "(unset)") + " DISPLAY=" +
                 (each.display ? each.display : "(unset)") + " WAYLAND_DISPLAY=" + (each.wayland ? each.wayland : "(unset)"));
    const auto set = [](const char* name, const char* value) {
      if (value != nullptr) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    };
    set("QT_QPA_PLATFORM", each.platform);
    set("DISPLAY", each.display);
    set("WAYLAND_DISPLAY", each.wayland);
    // Kept in an optional so the socket exists only for cases that need it and is removed when
    // each iteration ends.
    std::optional<ListeningSocket> compositor;
    if (each.compositor) compositor.emplace(std::filesystem::path(folder) / "wayland-test");
    std::vector<std::string> entries;
    for (const ToolkitPlatform& platform : toolkitPlatforms()) {
      entries.push_back(platform.entry);
      // windowless holds exactly for offscreen and minimal, and name is the entry up to its first
      // colon, so "offscreen:size=640x480" gives "offscreen".
      EXPECT_EQ(platform.windowless, platform.name == "offscreen" || platform.name == "minimal") << platform.entry;
      EXPECT_EQ(platform.name, platform.entry.substr(0, platform.entry.find(':')));
    }
    EXPECT_EQ(entries, each.entries);
  }
  std::filesystem::remove_all(folder);
}

// Without a display no graphical layer is loaded. showPrompt writes one "caption: text" line to
// standard error and returns the default button; MB_DEFBUTTON2 on a Yes/No prompt makes No the
// default, hence IDNO.
TEST_F(DisplayEnvironment, WithoutADisplayNothingGraphicalIsLoadedAndPromptsStayHeadless) {
  EXPECT_EQ(graphicalLayer(), nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(dob::os::showPrompt("Czy zast\xb9pi\xe6?", "Urz\xb9" "dzenia zewn\xeatrzne", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Urządzenia zewnętrzne: Czy zastąpić?\n");
}

}  // namespace
}  // namespace dob::ui
