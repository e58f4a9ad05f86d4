/*
 * Checks through a prompt recorder that the shown text, caption and style reach the platform, and
 * that empty or missing texts show nothing.
 */
#include "framework/util/msgbox.h"

#include <gtest/gtest.h>

namespace {

TEST(UtilMessageBox, ShowsTextWithTheCommonCaption) {
    dob::os::PromptRecorder recorder;
    recorder.queueAnswer(IDNO);
    EXPECT_EQ(messageBoxText("Pytanie?", MB_YESNO | MB_ICONQUESTION), IDNO);
    auto prompts = recorder.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "Pytanie?");
    EXPECT_EQ(prompts[0].caption, "Urz\xB9" "dzenia zewn\xEAtrzne");
    EXPECT_EQ(prompts[0].style, MB_YESNO | MB_ICONQUESTION);
}

TEST(UtilMessageBox, EmptyTextOrMissingStringShowsNothing) {
    dob::os::PromptRecorder recorder;
    EXPECT_EQ(messageBoxText("", MB_OK), 0);
    // Resource 64999 is absent, so messageBoxRes gets an empty string and returns 0 without a
    // prompt.
    EXPECT_EQ(messageBoxRes(64999, MB_ICONERROR), 0);
    EXPECT_TRUE(recorder.prompts().empty());
}

}  // namespace
