// The modal run of the dialogs from their template: the answer of the run, and -1 where a caller that takes no
// exception must learn of a failure.
#include "dialogs/common/modaldlg.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/os/prompt.h"

namespace {

using dob::dialogs::CModalDlg;

// A dialog with a name edit in its template, or with no template at all.
class NameDialog : public CModalDlg {
public:
  explicit NameDialog(bool withTemplate, bool failingInit = false) : m_failingInit(failingInit) {
    if (withTemplate) m_controls.edit(1001, "&Nazwa:", name);
  }
  std::string title() const override { return "Nazwa"; }
  dob::ui::ControlTable& controls() override { return m_controls; }

  dob::ui::EditBox name;
  int initialised = 0;

protected:
  void onInitDialog() override {
    ++initialised;
    if (m_failingInit) throw std::runtime_error("no initial state");
  }

private:
  dob::ui::ControlTable m_controls;
  bool m_failingInit;
};

class ModalFromTemplate : public ::testing::Test {
protected:
  void TearDown() override { dob::ui::setDialogRunner(std::move(previous_)); }
  void script(dob::ui::DialogRunner runner) { previous_ = dob::ui::setDialogRunner(std::move(runner)); }

  int runs_ = 0;
  dob::ui::DialogRunner previous_;
};

TEST_F(ModalFromTemplate, RunsLikeDoModalAndAnswersMinusOneForWhatFails) {
  script([this](dob::ui::DialogModel& model) {
    ++runs_;
    dob::ui::DialogSession session(model);
    EXPECT_TRUE(session.type(1001, "Kasa 1"));
    session.confirm();
    return session.result();
  });
  NameDialog shown(true);
  EXPECT_EQ(shown.doModalFromTemplate(), IDOK);
  EXPECT_EQ(shown.initialised, 1);
  EXPECT_EQ(shown.name.text, "Kasa 1");

  NameDialog withoutTemplate(false);
  EXPECT_EQ(withoutTemplate.doModalFromTemplate(), -1);
  EXPECT_EQ(withoutTemplate.initialised, 0) << "nothing to initialise";

  NameDialog failing(true, true);
  EXPECT_EQ(failing.doModalFromTemplate(), -1);
  EXPECT_EQ(runs_, 1) << "only the dialog with a template that initialised ran";

  script([](dob::ui::DialogModel&) -> int { throw std::runtime_error("the run failed"); });
  NameDialog interrupted(true);
  EXPECT_EQ(interrupted.doModalFromTemplate(), -1);
}

}  // namespace
