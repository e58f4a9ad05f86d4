/*
 * Routes every prompt to one process-wide backend. showPrompt picks the installed backend, or else
 * the default one, under a single mutex. It then calls that backend after the lock is released,
 * and uses headlessPrompt when both slots are empty. setPromptBackend and setDefaultPromptBackend
 * swap a slot and return the old value. PromptRecorder keeps that old value while it is installed
 * and puts it back when destroyed. The recorder answers from its own queue, under its own mutex,
 * and logs each prompt it receives.
 */
#include "platform/os/prompt.h"

#include "platform/os/cp1250_internal.h"

#include <cstdio>
#include <utility>

namespace dob::os {
namespace {

// Function-local statics, so each slot is built on first use whatever order the translation units
// initialise in.
std::mutex& backendMutex() {
    static std::mutex mutex;
    return mutex;
}

PromptBackend& installedBackend() {
    static PromptBackend backend;
    return backend;
}

PromptBackend& defaultBackend() {
    static PromptBackend backend;
    return backend;
}

}  // namespace

std::vector<int> promptButtons(UINT style) {
    switch (style & MB_TYPEMASK) {
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        default: return {IDOK};
    }
}

int defaultPromptAnswer(UINT style) {
    const auto buttons = promptButtons(style);
    // The MB_DEFMASK bits shifted down give a zero-based index. MB_YESNO | MB_DEFBUTTON2 gives
    // index 1 and so IDNO. MB_DEFBUTTON4 with a two-button style is out of range and falls back to
    // the first button.
    const std::size_t index = (style & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int headlessPrompt(const std::string& text, const std::string& caption, UINT style) {
    const std::string line = detail::cp1250ToUtf8(caption) + ": " + detail::cp1250ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return defaultPromptAnswer(style);
}

int showPrompt(const std::string& text, const std::string& caption, UINT style) {
    PromptBackend backend;
    {
        std::lock_guard lock(backendMutex());
        // The backend is copied so it runs after the lock is released. A backend that shows
        // another prompt or installs a backend therefore does not block on this non-recursive
        // mutex.
        backend = installedBackend() ? installedBackend() : defaultBackend();
    }
    return backend ? backend(text, caption, style) : headlessPrompt(text, caption, style);
}

PromptBackend setPromptBackend(PromptBackend backend) {
    std::lock_guard lock(backendMutex());
    return std::exchange(installedBackend(), std::move(backend));
}

PromptBackend setDefaultPromptBackend(PromptBackend backend) {
    std::lock_guard lock(backendMutex());
    return std::exchange(defaultBackend(), std::move(backend));
}

PromptRecorder::PromptRecorder() {
    // The lambda captures this, so the recorder must stay alive while installed. Nested recorders
    // restore the right backend only when they are destroyed in reverse order of construction.
    previous_ = setPromptBackend(
        [this](const std::string& text, const std::string& caption, UINT style) { return record(text, caption, style); });
}

PromptRecorder::~PromptRecorder() { setPromptBackend(std::move(previous_)); }

void PromptRecorder::queueAnswer(int answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

std::vector<PromptRecorder::Prompt> PromptRecorder::prompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

void PromptRecorder::clear() {
    std::lock_guard lock(mutex_);
    prompts_.clear();
    answers_.clear();
}

int PromptRecorder::record(const std::string& text, const std::string& caption, UINT style) {
    std::lock_guard lock(mutex_);
    // Each queued answer is used once, oldest first. With an empty queue the style's default
    // button answers.
    int answer = defaultPromptAnswer(style);
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    prompts_.push_back(Prompt{text, caption, style, answer});
    return answer;
}

}  // namespace dob::os
