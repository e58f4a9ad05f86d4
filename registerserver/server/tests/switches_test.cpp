// The switch scan of the server's command line.
#include <gtest/gtest.h>

#include "registerserver/server/registration.h"

namespace {

using regserver::ScanSwitches;
using regserver::SwitchKind;

struct Case {
  const char* line;
  SwitchKind kind;
  const char* argument;
};

TEST(SwitchScan, FindsTheFirstRecognisedSwitchAtTheEndOfTheLine) {
  const Case cases[] = {
      {"/opt/dobmar/registerserver", SwitchKind::None, ""},
      {"registerserver -RegServer", SwitchKind::RegServer, ""},
      {"registerserver /regserver", SwitchKind::RegServer, ""},
      {"registerserver -RegServer ", SwitchKind::None, ""},  // the switch runs to the end of the line
      {"registerserver -UNREGSERVER", SwitchKind::UnregServer, ""},
      {"registerserver -Embedding", SwitchKind::Embedding, ""},
      {"registerserver -x -Embedding", SwitchKind::Embedding, ""},
      {"registerserver -install \"/tmp/my spec.xml\" ", SwitchKind::Install, "/tmp/my spec.xml"},
      {"registerserver -INSTALL", SwitchKind::Install, ""},
      {"registerserver /uninstall /tmp/a.xml", SwitchKind::Uninstall, "/tmp/a.xml"},
      // The path's own '/' is scanned only when the switch before it is not recognised.
      {"registerserver -installer", SwitchKind::Install, "er"},
      {"/usr/bin/registerserver", SwitchKind::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto found = ScanSwitches(c.line);
    EXPECT_EQ(found.kind, c.kind);
    EXPECT_EQ(found.argument, c.argument);
  }
}

TEST(SwitchScan, UninstallIsNeverTakenForInstall) {
  EXPECT_EQ(ScanSwitches("p -uninstallX").kind, SwitchKind::Uninstall);
  EXPECT_EQ(ScanSwitches("p -uninstallX").argument, "X");
}

}  // namespace
