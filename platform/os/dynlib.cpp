/*
 * Wraps a dlopen handle together with the path it came from and the text of the last loader
 * failure; open() and close() pair each load with exactly one dlclose. Name checks gate
 * loadLibraryFromFolder, which builds the file name and loads it by absolute path, and refuse()
 * clears any earlier library on a rejected request. The module helpers look up the module that
 * contains an address through dladdr, then reopen it without loading anything new.
 */
#include "platform/os/dynlib.h"

#include <dlfcn.h>

#include <utility>

namespace dob::os {
namespace {

constexpr std::size_t kMaxNameLength = 64;
constexpr int kMaxExtensions = 4;

bool isNameCharacter(char c) {
    // Underscore is allowed in the base name; isAlphanumeric drops it for extensions.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isAlphanumeric(char c) { return isNameCharacter(c) && c != '_'; }

std::string lastLoaderError() {
    // dlerror returns the pending message and clears it, so a second call returns null.
    const char* text = dlerror();
    return text ? text : "unknown loader error";
}

}  // namespace

DynamicLibrary::~DynamicLibrary() { close(); }

// The source is left with a null handle, so its destructor does not dlclose the library that now
// belongs to this object.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool DynamicLibrary::open(const std::filesystem::path& absolutePath) {
    close();
    if (!absolutePath.is_absolute()) {
        error_ = "refused to load a library by a relative path: " + absolutePath.string();
        return false;
    }
    // RTLD_NOW makes unresolved symbols fail here rather than at first call; RTLD_LOCAL keeps this
    // library's symbols from resolving those of later loads.
    handle_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error_ = lastLoaderError();
        return false;
    }
    path_ = absolutePath;
    error_.clear();
    return true;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (!handle_) {
        error_ = "no library loaded";
        return nullptr;
    }
    // Clears any stale message so a failing dlsym reports its own error.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) error_ = lastLoaderError();
    return address;
}

void DynamicLibrary::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    // error_ is kept, so a failure's text survives the close that follows it.
    path_.clear();
}

bool isSafeLibraryName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    for (char c : name) {
        if (!isNameCharacter(c)) return false;
    }
    return true;
}

bool isSafeLibraryFileName(std::string_view fileName) {
    // Example: "libfoo.so.1" checks "libfoo", then the extensions "so" and "1"; "a..b" fails on
    // the empty extension; a name without a dot is checked whole.
    const auto firstDot = fileName.find('.');
    if (!isSafeLibraryName(fileName.substr(0, firstDot))) return false;
    if (firstDot == std::string_view::npos) return true;
    int extensions = 0;
    std::string_view rest = fileName.substr(firstDot);
    while (!rest.empty()) {
        // rest begins with '.'
        const auto next = rest.find('.', 1);
        const auto extension = rest.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
        if (extension.empty() || extension.size() > 16 || ++extensions > kMaxExtensions) return false;
        for (char c : extension) {
            if (!isAlphanumeric(c)) return false;
        }
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
    }
    return true;
}

// A refused request also closes the library held before, as a failed open() does.
bool DynamicLibrary::refuse(std::string reason) {
    close();
    error_ = std::move(reason);
    return false;
}

bool loadLibraryFromFolder(const std::filesystem::path& folder, std::string_view name, DynamicLibrary& library,
                           bool exactFileName) {
    const bool safe = exactFileName ? isSafeLibraryFileName(name) : isSafeLibraryName(name);
    if (!safe) return library.refuse("refused library name: " + std::string(name));
    if (!folder.is_absolute()) return library.refuse("refused library folder (not absolute): " + folder.string());
    // Example: name "winip" becomes "libwinip.so".
    const std::string fileName = exactFileName ? std::string(name) : "lib" + std::string(name) + ".so";
    return library.open(folder / fileName);
}

namespace {

// A new reference to the loaded module that contains an address (closed by the caller), or nullptr.
void* loadedModuleOf(const void* addressInModule, int extraFlags) {
    Dl_info info{};
    if (dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr) return nullptr;
    // RTLD_NOLOAD returns a handle only to a module already loaded, adding one reference that the
    // caller must drop.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | extraFlags);
}

}  // namespace

void* moduleOwnSymbol(const void* addressInModule, const char* name) {
    void* handle = loadedModuleOf(addressInModule, 0);
    if (handle == nullptr) return nullptr;
    // A handle's lookup starts at its own module, then the libraries it loaded.
    void* address = dlsym(handle, name);
    dlclose(handle);
    return address;
}

bool keepModuleLoaded(const void* addressInModule) {
    // Reopening with RTLD_NODELETE marks the module so it is never unloaded.
    void* handle = loadedModuleOf(addressInModule, RTLD_NODELETE);
    if (handle == nullptr) return false;
    dlclose(handle);  // the mark stays with the module
    return true;
}

}  // namespace dob::os
