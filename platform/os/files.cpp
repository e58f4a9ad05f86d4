#include "platform/os/files.h"

#include "platform/os/cp1250_internal.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "platform/os/faultpoint.h"

namespace dob::os {
namespace {

namespace fs = std::filesystem;

std::error_code lastError() { return {errno, std::generic_category()}; }

int openFlags(OpenMode mode) {
    switch (mode) {
        case OpenMode::Read: return O_RDONLY | O_NONBLOCK;
        case OpenMode::ReadWrite: return O_RDWR | O_NONBLOCK;
        case OpenMode::CreateTruncate: return O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK;
        case OpenMode::CreateAppend: return O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK;
        case OpenMode::CreateNew: return O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK;
    }
    return O_RDONLY;
}

const char* stdioMode(OpenMode mode) {
    switch (mode) {
        case OpenMode::Read: return "rb";
        case OpenMode::ReadWrite: return "r+b";
        case OpenMode::CreateTruncate:
        case OpenMode::CreateNew: return "wb";
        case OpenMode::CreateAppend: return "ab";
    }
    return "rb";
}

// The spellings under which a name compares: the bytes as code page 1250, and the name converted from
// UTF-8 when it is valid UTF-8 with letters outside ASCII.
std::vector<std::string> foldedSpellings(std::string_view name) {
    std::vector<std::string> spellings{detail::foldName1250(name)};
    if (const auto converted = detail::utf8ToCp1250(name); converted && *converted != name) {
        spellings.push_back(detail::foldName1250(*converted));
    }
    return spellings;
}

bool anyEqual(const std::vector<std::string>& left, const std::vector<std::string>& right) {
    for (const auto& a : left) {
        for (const auto& b : right) {
            if (a == b) return true;
        }
    }
    return false;
}

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A real folder (no link) owned by the user.
bool isOwnFolder(const fs::path& folder, struct stat& info) {
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// Our folder under `base`, made mode 0700 (an existing one of ours that others may enter is closed to them).
fs::path privateFolderUnder(const fs::path& base, const std::string& name) {
    const fs::path folder = base / name;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat info {};
    if (!isOwnFolder(folder, info)) return {};
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return {};
    return folder;
}

struct ObjectSearch {
    std::uintptr_t address;
    std::string name;
    bool found = false;
};

int findObjectOfAddress(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<ObjectSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        if (search->address >= start && search->address < start + header.p_memsz) {
            search->name = info->dlpi_name ? info->dlpi_name : "";
            search->found = true;
            return 1;
        }
    }
    return 0;
}

// The folders of the chains made durable by this process that it found already there, each as the folder it was
// (its path, device and inode): such a folder's parent is synced once, not at every operation. Bounded: when full, it
// starts again (a folder then costs one sync more).
class FoundFolders {
public:
    bool synced(const std::string& key) {
        const std::lock_guard<std::mutex> guard(mutex_);
        return keys_.count(key) != 0;
    }
    void remember(const std::string& key) {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (keys_.size() >= kRemembered) keys_.clear();
        keys_.insert(key);
    }

private:
    static constexpr std::size_t kRemembered = 4096;
    std::mutex mutex_;
    std::set<std::string> keys_;
};

FoundFolders& foundFolders() {
    static FoundFolders folders;
    return folders;
}

std::string folderKey(const fs::path& folder, const struct stat& info) {
    return folder.string() + '\0' + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino);
}

// Syncs `parent` so that the entry of `folder` in it reaches the disk; the step log names it.
bool syncFolderEntry(const fs::path& parent) {
    if (!syncFolder(parent)) return false;
    if (stepLogged()) logStep("os:folder-synced", parent.string());
    return true;
}

// A folder of a durable chain that was there already: its entry is synced into its parent unless this process did
// so before. Another program (or a step of this one that makes folders plainly) may have made it without a sync.
// A parent this process cannot open is left as it is: a folder it may not read is none it made.
void syncFoundFolder(const fs::path& parent, const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    const std::string key = folderKey(folder, info);
    if (foundFolders().synced(key)) return;
    if (syncFolderEntry(parent)) foundFolders().remember(key);
}

// A folder of a durable chain just made: its entry is synced into its parent, and it counts as found and synced.
bool syncMadeFolder(const fs::path& parent, const fs::path& folder) {
    if (!syncFolderEntry(parent)) return false;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) foundFolders().remember(folderKey(folder, info));
    return true;
}

// Makes a folder and its missing parents; `durable`: each folder made is synced into its parent, and so, once per
// process, is each folder of the chain found already there (the chain taken from the root).
bool makeFolderChain(const fs::path& given, std::error_code& error, unsigned mode, bool durable) {
    error.clear();
    if (given.empty()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    const fs::path folder = durable ? fs::absolute(given, error) : given;
    if (error) return false;
    fs::path partial;
    for (const auto& element : folder) {
        const fs::path parent = partial.empty() ? fs::path(".") : partial;
        partial /= element;
        if (element == partial.root_path() || element.empty()) continue;
        if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) == 0) {
            if (durable && !syncMadeFolder(parent, partial)) {
                error = lastError();
                return false;
            }
            continue;
        }
        if (errno != EEXIST) {
            error = lastError();
            return false;
        }
        if (durable && element != "." && element != "..") syncFoundFolder(parent, partial);
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    return true;
}

}  // namespace

bool createFolderChain(const fs::path& folder, std::error_code& error, unsigned mode) {
    return makeFolderChain(folder, error, mode, false);
}

bool createFolderChainDurably(const fs::path& folder, std::error_code& error, unsigned mode) {
    return makeFolderChain(folder, error, mode, true);
}

bool createFolderChain(const fs::path& folder) {
    std::error_code ignored;
    return createFolderChain(folder, ignored);
}

std::optional<fs::path> findFileNoCase(const fs::path& folder, std::string_view name) {
    if (!isPlainName(name)) return std::nullopt;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::nullopt;
    const auto wanted = foldedSpellings(name);
    std::optional<fs::path> found;
    for (const auto& entry : entries) {
        if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
        const std::string onDisk = entry.path().filename().string();
        if (onDisk == name) return entry.path();
        if (!found && anyEqual(wanted, foldedSpellings(onDisk))) found = entry.path();
    }
    return found;
}

int openFileDescriptor(const fs::path& path, OpenMode mode, std::error_code& error) {
    error.clear();
    const int fd = ::open(path.c_str(), openFlags(mode) | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = lastError();
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::FILE* openFile(const fs::path& path, OpenMode mode, std::error_code& error) {
    const int fd = openFileDescriptor(path, mode, error);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, stdioMode(mode));
    if (!file) {
        error = lastError();
        ::close(fd);
    }
    return file;
}

UniqueFile openUniqueFile(const fs::path& path, OpenMode mode, std::error_code& error) {
    return UniqueFile(openFile(path, mode, error));
}

std::optional<std::string> readWholeFile(const fs::path& path, std::error_code& error) {
    UniqueFile file = openUniqueFile(path, OpenMode::Read, error);
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[8192];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
    if (std::ferror(file.get())) {
        error = std::make_error_code(std::errc::io_error);
        return std::nullopt;
    }
    return bytes;
}

bool writeWholeFile(const fs::path& path, std::string_view bytes, std::error_code& error) {
    return replaceFile(path, [bytes](int fd, std::error_code& written) { return writeAllTo(fd, bytes, written); },
                       error);
}

bool writeAllTo(int fd, std::string_view bytes, std::error_code& error) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            error = count < 0 ? lastError() : std::make_error_code(std::errc::no_space_on_device);
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

bool replaceFile(const fs::path& path, const std::function<bool(int fd, std::error_code& error)>& write,
                 std::error_code& error) {
    error.clear();
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return false;
    }
    if (!write(fd, error)) {
        if (!error) error = std::make_error_code(std::errc::io_error);
    } else if (::fsync(fd) != 0) {
        error = lastError();
    }
    ::close(fd);
    if (!error && ::rename(pattern.c_str(), path.c_str()) != 0) error = lastError();
    if (error) {
        ::unlink(pattern.c_str());
        return false;
    }
    // The new name itself must survive a power cut as the bytes do.
    syncFolder(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    return true;
}

bool syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool removeFileDurably(const fs::path& file, std::error_code& error) {
    error.clear();
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        error = lastError();
        return false;
    }
    if (!syncFolder(file.parent_path().empty() ? fs::path(".") : file.parent_path())) {
        error = lastError();
        return false;
    }
    return true;
}

fs::path privateTempFolder() {
    const std::string userFolder = "dobmar-" + std::to_string(::geteuid());
    struct stat runtimeInfo {};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime == '/' && isOwnFolder(runtime, runtimeInfo) && (runtimeInfo.st_mode & 077) == 0) {
        if (auto folder = privateFolderUnder(runtime, "dobmar"); !folder.empty()) return folder;
    }
    std::error_code error;
    const fs::path systemTemp = fs::temp_directory_path(error);
    if (!error) {
        if (auto folder = privateFolderUnder(systemTemp, userFolder); !folder.empty()) return folder;
    }
    throw std::system_error(std::make_error_code(std::errc::permission_denied),
                            "no private temporary folder for this user");
}

fs::path userStateHome() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home) / ".local" / "state";
    return {};
}

fs::path privateStateFolder() {
    const fs::path home = userStateHome();
    std::error_code error;
    // The drivers keep journals there: the folder is on the disk with its parents before they go into it.
    if (!home.empty() && createFolderChainDurably(home / "dobmar", error)) {
        if (auto folder = privateFolderUnder(home, "dobmar"); !folder.empty()) return folder;
    }
    return privateTempFolder();
}

bool movePath(const fs::path& from, const fs::path& to, std::error_code& error) {
    error.clear();
    if (::rename(from.c_str(), to.c_str()) == 0) {
        syncFolder(to.parent_path());
        return true;
    }
    if (errno != EXDEV) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    fs::path copy = to;
    copy += ".przenoszenie";
    fs::remove_all(copy, error);  // what an earlier move left half made
    if (!error) fs::copy(from, copy, fs::copy_options::recursive, error);
    if (error) return false;
    if (const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::syncfs(fd);  // the copied files reach the disk before the folder takes its name
        ::close(fd);
    }
    if (::rename(copy.c_str(), to.c_str()) != 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    syncFolder(to.parent_path());
    std::error_code ignored;
    fs::remove_all(from, ignored);
    return true;
}

fs::path modulePathOf(const void* address) {
    ObjectSearch search{reinterpret_cast<std::uintptr_t>(address), {}};
    ::dl_iterate_phdr(findObjectOfAddress, &search);
    if (!search.found) return {};
    if (search.name.empty()) return programPath();
    std::error_code error;
    fs::path absolute = fs::absolute(search.name, error);
    return error ? fs::path(search.name) : absolute.lexically_normal();
}

fs::path programPath() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : path;
}

}  // namespace dob::os
