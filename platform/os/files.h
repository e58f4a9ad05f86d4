// Files and folders: folder chains, case-insensitive lookup, safe open and create, private temporary folder,
// the file of a module.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace dob::os {

// Creates a folder and every missing parent (mode 0700 for folders it creates unless told otherwise).
// True when the folder exists afterwards (also when it existed before).
bool createFolderChain(const std::filesystem::path& folder, std::error_code& error, unsigned mode = 0700);
bool createFolderChain(const std::filesystem::path& folder);
// The same, durably: every folder of the chain (from the root) is on the disk in its parent afterwards, so that a
// folder made for data that must outlive a power cut is still there after one. Each folder it makes is synced into
// its parent at once (a sync that fails fails the call); each folder it finds already there (made by another
// program, or plainly, perhaps a moment ago) is synced into its parent once in the process's life, not at every
// call. A found folder whose parent the process cannot open is left as it is. Every folder that will hold a journal
// or a store is made, or found, through it.
bool createFolderChainDurably(const std::filesystem::path& folder, std::error_code& error, unsigned mode = 0700);

// Finds a regular file in a folder whose name equals `name` without regard to letter case (ASCII and code
// page 1250 letters; names on disk may be UTF-8 or code page 1250). An exact match wins over others.
// Returns the full path of the file as it is spelled on disk, or nothing.
std::optional<std::filesystem::path> findFileNoCase(const std::filesystem::path& folder, std::string_view name);

// How openFile opens a file.
enum class OpenMode {
    Read,            // existing file, read only
    ReadWrite,       // existing file, read and write
    CreateTruncate,  // create (mode 0600) or truncate, write only
    CreateAppend,    // create (mode 0600) or append, write only
    CreateNew,       // create (mode 0600), fail when it exists, write only
};

// Opens a file without following a symbolic link in its last element (O_NOFOLLOW, O_CLOEXEC); refuses
// anything but a regular file. Returns the descriptor or -1 with `error` set.
int openFileDescriptor(const std::filesystem::path& path, OpenMode mode, std::error_code& error);

// The same wrapped in a stdio stream ("rb", "r+b", "wb", "ab" as the mode says). nullptr with `error` set.
std::FILE* openFile(const std::filesystem::path& path, OpenMode mode, std::error_code& error);

// Owning stdio stream that closes itself.
struct FileCloser {
    void operator()(std::FILE* file) const { if (file) std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;
UniqueFile openUniqueFile(const std::filesystem::path& path, OpenMode mode, std::error_code& error);

// Reads a whole file (not following a symbolic link) into a byte string; nothing on failure.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::error_code& error);
// Writes bytes to a file: a new file (mode 0600) beside it, then renamed over it, so readers never see half a
// file. Refuses to write through a symbolic link.
// The bytes and the folder entry reach the disk (fsync) before it returns.
bool writeWholeFile(const std::filesystem::path& path, std::string_view bytes, std::error_code& error);
// The same for a content written a piece at a time: `write` writes it into the new file's descriptor (false with
// `error` set when it cannot; the file then stays as it was), and the new file replaces the old one as above.
bool replaceFile(const std::filesystem::path& path, const std::function<bool(int fd, std::error_code& error)>& write,
                 std::error_code& error);
// Writes all the bytes to a descriptor (retrying short writes); false with `error` set when it cannot.
bool writeAllTo(int fd, std::string_view bytes, std::error_code& error);
// Makes the entries of a folder (new, renamed and deleted names) reach the disk. False when it could not.
bool syncFolder(const std::filesystem::path& folder);
// Removes a file (not following a symbolic link) and makes the removal reach the disk (its folder synced). True
// once the file is gone and its folder synced (also when it did not exist); false with `error` otherwise.
bool removeFileDurably(const std::filesystem::path& file, std::error_code& error);

// A temporary folder of the current user alone: $XDG_RUNTIME_DIR/dobmar, or <system temp>/dobmar-<uid>,
// created mode 0700, checked to be a real folder owned by the user with no access for others. Throws
// std::system_error when no such folder can be had.
std::filesystem::path privateTempFolder();
// Where the user's state that must outlive a restart is kept: $XDG_STATE_HOME, else $HOME/.local/state (only an
// absolute path counts); empty when neither is set.
std::filesystem::path userStateHome();
// A folder of the current user alone that survives a restart (the private temporary folder is emptied by one):
// <userStateHome()>/dobmar, made with its parents, checked as privateTempFolder's is. The private temporary folder
// when the user has no state home or it cannot be made; throws std::system_error when neither can be had.
std::filesystem::path privateStateFolder();

// Moves the file or folder `from` to `to` (which must not exist): one rename, or across file systems a copy under
// a name beside `to`, synced and renamed to `to` once whole, and then `from` removed. True once `to` holds it.
bool movePath(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

// The file of the shared library or program that contains the address (dladdr); empty when unknown.
std::filesystem::path modulePathOf(const void* address);
// The file of the running program (/proc/self/exe).
std::filesystem::path programPath();

}  // namespace dob::os
