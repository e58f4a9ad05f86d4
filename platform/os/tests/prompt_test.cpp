/*
 * Tests how showPrompt gets its answers. defaultPromptAnswer picks the answer of a style's default
 * button. A PromptRecorder installed for a scope answers from its queue and records every prompt
 * with the answer it got, and each recorder restores the backend it replaced when it ends. A
 * default backend set by setDefaultPromptBackend answers while no recorder is installed. With
 * neither, the headless prompt writes "caption: text" to standard error and returns the default
 * answer.
 */
#include "platform/os/prompt.h"

#include <gtest/gtest.h>

#include <thread>

namespace dob::os {
namespace {

TEST(Prompt, DefaultAnswerFollowsButtonsAndDefaultButton) {
    struct Case {
        UINT style;
        int answer;
    };
    // Each style is a button set with an optional default-button flag. A flag naming a button the
    // set lacks, such as MB_DEFBUTTON3 with two buttons, falls back to the first button.
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},  // no third button: the first
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
    };
    for (const auto& c : cases) EXPECT_EQ(defaultPromptAnswer(c.style), c.answer) << std::hex << c.style;
}

TEST(Prompt, RecorderKeepsPromptsAndAnswersFromItsQueue) {
    PromptRecorder recorder;
    recorder.queueAnswer(IDNO);
    // The queue holds one answer. The second prompt finds it empty and gets its style's default,
    // IDOK, yet both prompts are recorded.
    EXPECT_EQ(showPrompt("Usun\xB9\xE6?", "Urz\xB9" "dzenia zewn\xEAtrzne", MB_YESNO), IDNO);
    EXPECT_EQ(showPrompt("B\xB3\xB9" "d", "c", MB_OK | MB_ICONERROR), IDOK);
    const auto prompts = recorder.prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, "Usun\xB9\xE6?");
    EXPECT_EQ(prompts[0].style, MB_YESNO);
    EXPECT_EQ(prompts[0].answer, IDNO);
    EXPECT_EQ(prompts[1].answer, IDOK);
}

TEST(Prompt, RecorderRestoresTheBackendBefore) {
    {
        PromptRecorder outer;
        {
            PromptRecorder inner;
            showPrompt("inner", "c", MB_OK);
            EXPECT_EQ(inner.prompts().size(), 1u);
        }
        showPrompt("outer", "c", MB_OK);
        ASSERT_EQ(outer.prompts().size(), 1u);
        EXPECT_EQ(outer.prompts()[0].text, "outer");
    }
    ::testing::internal::CaptureStderr();
    // With both recorders gone, the headless prompt answers with the default button: the second
    // button of MB_YESNO, IDNO.
    EXPECT_EQ(showPrompt("headless", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "c: headless\n");
}

TEST(Prompt, DefaultBackendAnswersWhileNoneIsInstalled) {
    const PromptBackend before = setDefaultPromptBackend(
        [](const std::string& text, const std::string&, UINT) { return text == "yes" ? IDYES : IDNO; });
    EXPECT_EQ(showPrompt("yes", "c", MB_YESNO), IDYES);
    {
        PromptRecorder recorder;  // an installed backend comes first
        // The recorder's queue is empty, so it gives the default IDNO of MB_DEFBUTTON2 where the
        // default backend would have said IDYES.
        EXPECT_EQ(showPrompt("yes", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
        EXPECT_EQ(recorder.prompts().size(), 1u);
    }
    EXPECT_EQ(showPrompt("no", "c", MB_YESNO), IDNO);
    // Setting back the backend returned by the first call brings back the headless answers.
    setDefaultPromptBackend(before);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(showPrompt("headless", "c", MB_OK), IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "c: headless\n");
}

TEST(Prompt, HeadlessWritesUtf8ToStandardError) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(headlessPrompt("B\xB3\xB9" "d zapisu", "Urz\xB9" "dzenia zewn\xEAtrzne", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Urządzenia zewnętrzne: Błąd zapisu\n");
}

// Prompts from two threads at once must all be recorded: 50 from each make 100.
TEST(Prompt, RecorderTakesPromptsFromSeveralThreads) {
    PromptRecorder recorder;
    std::thread a([] { for (int i = 0; i < 50; ++i) showPrompt("a", "c", MB_OK); });
    std::thread b([] { for (int i = 0; i < 50; ++i) showPrompt("b", "c", MB_OK); });
    a.join();
    b.join();
    EXPECT_EQ(recorder.prompts().size(), 100u);
}

}  // namespace
}  // namespace dob::os
