#include "platform/os/devicelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "platform/os/files.h"
#include "platform/os/process.h"

namespace dob::os {
namespace {

namespace fs = std::filesystem;

// The locks this process holds: one descriptor per lock file, shared by the holders of the operation that took it.
struct HeldLock {
    int descriptor = -1;
    int holders = 0;
    const void* operation = nullptr;
};

thread_local const void* threadOperation = nullptr;

std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, HeldLock>& table() {
    static auto* locks = new std::map<std::string, HeldLock>();  // kept to the end: holders may outlive statics
    return *locks;
}

std::string keyOf(const fs::path& lockFile) {
    std::error_code error;
    fs::path key = fs::weakly_canonical(fs::absolute(lockFile, error), error);
    if (error) key = fs::absolute(lockFile).lexically_normal();
    return key.string();
}

std::error_code lastError() { return {errno, std::generic_category()}; }

int openLockFile(const fs::path& path, std::error_code& error) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    error = lastError();
    // A lock file that exists in a folder that can no longer be written still locks; without one the reason
    // stays why it could not be made.
    if (errno == EACCES || errno == EROFS) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) error.clear();
    return fd;
}

// The naming lock: an exclusive lock of the lock file's folder, held by a taker only while it tries the device lock
// and names itself in the lock file, or reads the name when it is refused. So the name a refused taker reads is that
// of the process that took the device lock last, written whole: nobody takes the device lock between a holder's
// taking it and its naming itself. The folder's lock, not one of the lock file, because a network file system may
// keep both kinds of lock of one file as one lock. Best effort: -1 where the folder cannot be locked (the name is
// then read as it stands).
int takeNamingLock(const fs::path& lockFile) {
    const fs::path folder = lockFile.has_parent_path() ? lockFile.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return -1;
    }
    return fd;
}

void releaseNamingLock(int fd) {
    if (fd >= 0) ::close(fd);
}

// Tries the device lock without waiting; false with the reason (busy, or another failure).
bool tryDeviceLock(int fd, std::error_code& error) {
    int rc = 0;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0) {
        error.clear();
        return true;
    }
    error = errno == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy) : lastError();
    return false;
}

// "1234 registerserver": who holds the lock, written into the lock file by its holder.
void writeHolder(int fd) {
    const std::string text = std::to_string(::getpid()) + " " + programPath().filename().string() + "\n";
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
        (void)written;  // only a description for a refused second holder
    }
}

LockHolder describeHolder(int fd) {
    LockHolder holder;
    char buffer[256];
    const ssize_t count = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (count <= 0) return holder;
    std::string text(buffer, static_cast<size_t>(count));
    if (const size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
    const size_t blank = text.find(' ');
    const long pid = std::strtol(text.c_str(), nullptr, 10);
    if (pid <= 0 || blank == std::string::npos) return holder;
    holder.pid = pid;
    holder.program = text.substr(blank + 1);
    holder.running = processRunning(pid);
    return holder;
}

// A port's device path as a file name: every character but letters and digits becomes '_'.
std::string portFileName(const std::string& devicePath) {
    std::string name = "port";
    for (const char c : devicePath) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += plain ? c : '_';
    }
    return name + ".lck";
}

}  // namespace

DeviceLock::~DeviceLock() { release(); }

DeviceLock::DeviceLock(DeviceLock&& other) noexcept : key_(std::exchange(other.key_, std::string())) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        release();
        key_ = std::exchange(other.key_, std::string());
    }
    return *this;
}

DeviceLock DeviceLock::take(const fs::path& lockFile, std::error_code& error, LockHolder* holder) {
    error.clear();
    if (holder != nullptr) *holder = LockHolder{};
    std::string key = keyOf(lockFile);
    const std::lock_guard<std::mutex> guard(tableMutex());
    if (auto found = table().find(key); found != table().end()) {
        if (found->second.operation != threadOperation) {
            error = std::make_error_code(std::errc::device_or_resource_busy);
            if (holder != nullptr) *holder = describeHolder(found->second.descriptor);
            return {};
        }
        ++found->second.holders;
        return DeviceLock(std::move(key));
    }
    const int fd = openLockFile(lockFile, error);
    if (fd < 0) return {};
    const int naming = takeNamingLock(lockFile);
    bool locked = tryDeviceLock(fd, error);
    LockHolder named;
    if (!locked && isDeviceBusy(error)) {
        named = describeHolder(fd);
        // The file names the process that took the lock last. When that process has ended, it let go of the lock
        // since it was tried (the lock is free now), or a child it passed the lock to holds it still.
        if (named.pid > 0 && !named.running) locked = tryDeviceLock(fd, error);
    }
    if (locked) writeHolder(fd);
    releaseNamingLock(naming);
    if (!locked) {
        if (holder != nullptr && isDeviceBusy(error)) *holder = named;
        ::close(fd);
        return {};
    }
    table().emplace(key, HeldLock{fd, 1, threadOperation});
    return DeviceLock(std::move(key));
}

DeviceLock DeviceLock::takePort(const std::string& devicePath, std::error_code& error, LockHolder* holder,
                                const fs::path& folder) {
    fs::path place = folder;
    if (place.empty()) {
        try {
            place = privateTempFolder();
        } catch (const std::system_error& failure) {
            error = failure.code();
            return {};
        }
    }
    return take(place / portFileName(devicePath), error, holder);
}

int DeviceLock::descriptor() const {
    if (key_.empty()) return -1;
    const std::lock_guard<std::mutex> guard(tableMutex());
    const auto found = table().find(key_);
    return found == table().end() ? -1 : found->second.descriptor;
}

void DeviceLock::release() {
    if (key_.empty()) return;
    const std::lock_guard<std::mutex> guard(tableMutex());
    const auto found = table().find(key_);
    key_.clear();
    if (found == table().end() || --found->second.holders > 0) return;
    ::close(found->second.descriptor);  // the kernel lets go of the lock with its last descriptor
    table().erase(found);
}

int DeviceLock::heldDescriptor(const fs::path& lockFile) {
    const std::string key = keyOf(lockFile);
    const std::lock_guard<std::mutex> guard(tableMutex());
    const auto found = table().find(key);
    return found == table().end() ? -1 : found->second.descriptor;
}

DeviceLockOwner::DeviceLockOwner(const void* operation) : previous_(threadOperation) { threadOperation = operation; }

DeviceLockOwner::~DeviceLockOwner() { threadOperation = previous_; }

const void* DeviceLockOwner::current() { return threadOperation; }

void DeviceLockOwner::setForThread(const void* operation) { threadOperation = operation; }

bool isDeviceBusy(const std::error_code& error) { return error == std::errc::device_or_resource_busy; }

}  // namespace dob::os
