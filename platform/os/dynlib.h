// Loading shared libraries by explicit path only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dob::os {

// One loaded shared library. Move-only; closes the library on destruction.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the library at an absolute path (a relative path is refused: no search of the current folder or
    // the loader's path). Closes the library held before. False with error() set on failure.
    bool open(const std::filesystem::path& absolutePath);
    // The address of an exported name, or nullptr (error() set).
    void* symbol(const char* name) const;
    template <typename Function>
    Function function(const char* name) const { return reinterpret_cast<Function>(symbol(name)); }
    void close();

    bool isOpen() const { return handle_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }
    // The text of the last failure of open() or symbol().
    const std::string& error() const { return error_; }

private:
    friend bool loadLibraryFromFolder(const std::filesystem::path&, std::string_view, DynamicLibrary&, bool);
    bool refuse(std::string reason);

    void* handle_ = nullptr;
    std::filesystem::path path_;
    mutable std::string error_;
};

// True when a name is one the loader accepts: non-empty, at most 64 characters of [A-Za-z0-9_].
bool isSafeLibraryName(std::string_view name);

// True when a whole file name is one the loader accepts: a safe name followed by at most four extensions of
// [A-Za-z0-9] characters ("libwinip.so", "libfoo.so.1", "registerconfig.cfx"); never a '/' or "..".
bool isSafeLibraryFileName(std::string_view fileName);

// Loads <folder>/lib<name>.so, where name must match isSafeLibraryName. With exactFileName set, the name is
// taken as the whole file name instead and must match isSafeLibraryFileName (for libraries whose file names
// are fixed). The folder must be absolute. False with library.error() set on refusal or failure.
bool loadLibraryFromFolder(const std::filesystem::path& folder, std::string_view name, DynamicLibrary& library,
                           bool exactFileName = false);

// The address of `name` as the loaded module that contains `addressInModule` (or one of the libraries it
// loaded) defines it, whatever another module loaded earlier under the same name would give a plain reference;
// nullptr when the module or the name is not found.
void* moduleOwnSymbol(const void* addressInModule, const char* name);

// Keeps the loaded module that contains `addressInModule` in the process for good: later unloads leave it
// mapped (a library whose code other libraries still call back, such as a graphical toolkit's handlers).
// False when the address lies in no loaded module.
bool keepModuleLoaded(const void* addressInModule);

}  // namespace dob::os
