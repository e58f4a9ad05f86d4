// Message prompts with the Win32 message box styles and answers.
//
// Texts are code page 1250 bytes. The service in use is process-wide: an installed backend (a host's, or a
// test's PromptRecorder), else the default backend: the headless one, which answers the default button and
// writes the caption and text (as UTF-8) to standard error, unless the graphical layer (platform/ui) set
// its own, which shows a message box when a display is present.
#pragma once

#include "platform/os/wintypes.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Buttons.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
// Icons.
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
// Default button.
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFBUTTON4 = 0x00000300;
inline constexpr UINT MB_DEFMASK = 0x00000F00;
// Modality and others (kept for the callers; the headless backend ignores them).
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

namespace dob::os {

// The buttons a style shows, in order, as ID* values.
std::vector<int> promptButtons(UINT style);
// The answer of the default button of a style (MB_DEFBUTTONn, falling back to the first button).
int defaultPromptAnswer(UINT style);

// A prompt backend: shows the text and returns an ID* answer.
using PromptBackend = std::function<int(const std::string& text, const std::string& caption, UINT style)>;

// Shows a prompt through the installed backend (cp1250 texts). Thread-safe.
int showPrompt(const std::string& text, const std::string& caption, UINT style);

// Installs a backend and returns the one it replaces. An empty backend restores the default one.
PromptBackend setPromptBackend(PromptBackend backend);
// The backend used while none is installed: the headless one, unless a library that can show prompts (the
// graphical layer) sets its own. Returns the one it replaces; an empty backend restores the headless one.
PromptBackend setDefaultPromptBackend(PromptBackend backend);
// The headless backend: writes "caption: text" (UTF-8) as one line to standard error and answers the default.
int headlessPrompt(const std::string& text, const std::string& caption, UINT style);

// Records every prompt and answers from a queue of scripted answers (the default button when the queue is
// empty). Installs itself on construction and restores the previous backend on destruction.
class PromptRecorder {
public:
    struct Prompt {
        std::string text;
        std::string caption;
        UINT style = 0;
        int answer = 0;
    };

    PromptRecorder();
    ~PromptRecorder();
    PromptRecorder(const PromptRecorder&) = delete;
    PromptRecorder& operator=(const PromptRecorder&) = delete;

    void queueAnswer(int answer);
    std::vector<Prompt> prompts() const;
    void clear();

private:
    int record(const std::string& text, const std::string& caption, UINT style);

    mutable std::mutex mutex_;
    std::vector<Prompt> prompts_;
    std::deque<int> answers_;
    PromptBackend previous_;
};

}  // namespace dob::os
