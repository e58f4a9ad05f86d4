// One operation per device at a time, between processes: an exclusive lock (flock) on a lock file that stands
// for the device - the file kDeviceLockFile in a universal driver's data folder, or a file named after a serial
// port for a driver that speaks to the port itself.
//
// The lock is taken without waiting: a second process that wants the device while an operation runs is refused
// at once, and can tell the user who holds it. Within one process the lock belongs to the operation that took it:
// the threads of that operation (its configuration and its exchange with the device, on one thread or on two)
// share it, and it is let go when the last of them releases it; a thread of another operation of the same process
// is refused like a second process. A thread names the operation it works for with DeviceLockOwner; threads that
// name none share with each other (a program that runs one operation at a time).
//
// The kernel lets go of the lock when the last descriptor of it is closed, also when its holder is killed. A
// child that must keep the device for the same operation (the device program) inherits the descriptor
// (descriptor()), so the device stays locked until that child has ended too, even when the driver that started
// it died: nobody touches the device or its files while an orphaned device program still works on them.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace dob::os {

// The process that holds a device: the one that took its lock last, as the lock file names it.
struct LockHolder {
    long pid = 0;          // 0 when the lock file names none
    std::string program;   // the file name of its program
    bool running = true;   // false when it has ended (also when its parent has not collected it): a child it
                           // passed the lock to holds it
};

// The lock file of a universal driver's data folder.
inline constexpr const char* kDeviceLockFile = "blokada.lck";

class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock();
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes the lock of `lockFile` (created mode 0600 when missing, never through a symbolic link) without
    // waiting, for the calling thread's operation. Another process, or another operation of this process, holding
    // it: not held, `error` is std::errc::device_or_resource_busy and `holder` (when given) tells the process that
    // took it. A taker names itself in the lock file while it holds the lock folder's naming lock, and a refused one
    // reads the name under it, so the name read is never an earlier holder's nor half written; a named holder that
    // has ended holds the lock through a child (one that let go of it in the meantime leaves it free, and it is
    // taken). Any other failure (a folder that does not exist or cannot be written): not held, with that error.
    static DeviceLock take(const std::filesystem::path& lockFile, std::error_code& error,
                           LockHolder* holder = nullptr);
    // The lock of a serial port's device path, kept as a file named after the port in `folder` (the user's
    // private folder when empty).
    static DeviceLock takePort(const std::string& devicePath, std::error_code& error, LockHolder* holder = nullptr,
                               const std::filesystem::path& folder = {});

    bool held() const { return !key_.empty(); }
    // The descriptor that carries the lock in this process, for a child that must hold it too; -1 when not held.
    int descriptor() const;
    // Lets go of this holder's share; the lock itself goes with the last share of the process.
    void release();

    // The descriptor of a lock this process holds on `lockFile`, or -1.
    static int heldDescriptor(const std::filesystem::path& lockFile);

private:
    explicit DeviceLock(std::string key) : key_(std::move(key)) {}
    std::string key_;
};

// The operation the calling thread works for while it lives (any address that stands for the operation, such as
// the object that runs it); the thread's earlier owner comes back at its end. Locks the thread takes belong to
// that operation.
class DeviceLockOwner {
public:
    explicit DeviceLockOwner(const void* operation);
    ~DeviceLockOwner();
    DeviceLockOwner(const DeviceLockOwner&) = delete;
    DeviceLockOwner& operator=(const DeviceLockOwner&) = delete;

    // The calling thread's operation; null when it names none.
    static const void* current();
    // Names the operation of a thread that works for it as long as it runs (no earlier owner comes back).
    static void setForThread(const void* operation);

private:
    const void* previous_;
};

// Whether the error of DeviceLock::take means that another process, or another operation, holds the device.
bool isDeviceBusy(const std::error_code& error);

}  // namespace dob::os
