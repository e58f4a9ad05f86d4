// What the widget tests share: the application on the offscreen platform with the test as its scripted user,
// prompts recorded instead of shown, and screenshots written to the build tree.
#pragma once

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/os/prompt.h"
#include "platform/ui/graphical.h"
#include "platform/ui/qt/application.h"

namespace dob::ui::qt::test {

// A widget test program drives its widgets itself: it is the scripted user, present for its whole run, for whom
// windows show on the offscreen platform.
inline const dob::ui::ScriptedUser scriptedUser;

// Saves the widget as <screenshot folder>/<name>.png; the path, or an empty one when it could not be saved.
inline std::filesystem::path saveScreenshot(QWidget& widget, const std::string& name) {
  const std::filesystem::path folder = DOB_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  widget.adjustSize();
  if (!widget.grab().save(QString::fromStdString(file.string()), "PNG")) return {};
  return file;
}

class WidgetTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string whyNot;
    ASSERT_TRUE(ensureApplication(whyNot)) << whyNot << " (the widget tests run with QT_QPA_PLATFORM=offscreen)";
  }

  static std::filesystem::path screenshot(QWidget& widget, const std::string& name) {
    return saveScreenshot(widget, name);
  }

  dob::os::PromptRecorder prompts;
};

}  // namespace dob::ui::qt::test
