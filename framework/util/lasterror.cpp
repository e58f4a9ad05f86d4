/*
 * Keeps one process-wide text and status code behind a single mutex, created on first use as a
 * function-local static.
 */
#include "framework/util/lasterror.h"

#include <mutex>

namespace {

struct LastError {
    std::mutex mutex;
    std::string text;
    std::uint32_t code = 0;
};

LastError& lastError() {
    static LastError instance;
    return instance;
}

}  // namespace

void setLastErrorText(std::string text) {
    LastError& error = lastError();
    std::lock_guard lock(error.mutex);
    error.text = std::move(text);
}

std::string lastErrorText() {
    LastError& error = lastError();
    std::lock_guard lock(error.mutex);
    return error.text;
}

void setLastErrorCode(std::uint32_t code) {
    LastError& error = lastError();
    std::lock_guard lock(error.mutex);
    error.code = code;
}

std::uint32_t lastErrorCode() {
    LastError& error = lastError();
    std::lock_guard lock(error.mutex);
    return error.code;
}

void setLastError(std::string text, std::uint32_t code) {
    LastError& error = lastError();
    std::lock_guard lock(error.mutex);
    error.text = std::move(text);
    error.code = code;
}

// Goes through setLastError, so both fields are emptied under one lock and no reader sees one
// cleared and the other not.
void clearLastError() { setLastError({}, 0); }
