/*
 * Converts paths between code page 1250 text and the UTF-8 names the file system uses, splits '/'
 * paths, reads the user's private folders, tests and creates paths on disk, and tidies error
 * texts. Every function that touches the disk first passes its path through toFileSystemPath. The
 * folder getters go the other way, turning what the OS reports back into code page 1250 text that
 * ends with '/'. The remaining helpers are pure text work and share no state.
 */
#include "framework/util/textpath.h"

#include "platform/os/files.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <system_error>

namespace dob::util {

std::string toFileSystemPath(std::string_view cp1250Path) { return dob::text::cp1250ToUtf8(cp1250Path); }
std::string fromFileSystemPath(std::string_view fileSystemPath) { return dob::text::utf8ToCp1250(fileSystemPath); }

}  // namespace dob::util

std::string& addBackslash(std::string& text) {
    // An empty text stays empty, so an empty folder never turns into the root "/"; "a" becomes
    // "a/", and "a/" is left as it is.
    if (!text.empty() && text.back() != '/') text += '/';
    return text;
}

std::string completedHelpFileName(const std::string& given, std::string driverFolder, const std::string& baseName) {
    addBackslash(driverFolder);
    // Only a bare extension is completed, and it keeps its given spelling: ".CHM" with folder
    // "drv" and base "x" gives "drv/x.CHM". An empty folder stays empty, giving "x.CHM".
    if (dob::text::equalsNoCase1250(given, ".hlp") || dob::text::equalsNoCase1250(given, ".chm")) {
        return driverFolder + baseName + given;
    }
    // An empty name gives "drv/x.chm"; any other name is returned untouched, even one without a
    // folder.
    return given.empty() ? driverFolder + baseName + ".chm" : given;
}

std::string getFolderPart(std::string_view path) {
    std::size_t last = path.rfind('/');
    if (last == std::string_view::npos) return {};
    // "a/b/c.txt" has its last '/' at 3 and gives "a/b/"; "/x" gives "/".
    return std::string(path.substr(0, last + 1));
}

std::string getFileNamePart(std::string_view path) {
    std::size_t last = path.rfind('/');
    if (last == std::string_view::npos) return std::string(path);
    // "a/b/c.txt" gives "c.txt"; "a/" gives an empty name.
    return std::string(path.substr(last + 1));
}

namespace {

// A folder of the user's (platform/os) as a code page 1250 text ending with '/'; empty when it cannot be had.
std::string userFolderText(std::filesystem::path (*folder)()) {
    try {
        // Any std::exception from the OS call or the conversion becomes an empty result, so
        // callers test for empty instead of catching.
        std::string text = dob::util::fromFileSystemPath(folder().string());
        return addBackslash(text);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::string getTempFolder() { return userFolderText(dob::os::privateTempFolder); }

std::string getStateFolder() { return userFolderText(dob::os::privateStateFolder); }

bool isResUrl(std::string_view text) {
    static constexpr std::string_view kPrefix = "res://";
    if (text.size() < kPrefix.size()) return false;
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kPrefix[i]) return false;
    }
    return true;
}

// Without '|', find gives npos and substr takes the whole text. "a|b|c" gives "a" here and "b|c"
// from rightOfBar.
std::string leftOfBar(std::string_view text) { return std::string(text.substr(0, text.find('|'))); }

std::string rightOfBar(std::string_view text) {
    std::size_t bar = text.find('|');
    return bar == std::string_view::npos ? std::string() : std::string(text.substr(bar + 1));
}

bool fileExists(std::string_view path) {
    if (path.empty()) return false;
    struct stat status {};
    // stat also succeeds for folders; any failure, such as a missing path or a refused permission,
    // reads as false.
    return ::stat(dob::util::toFileSystemPath(path).c_str(), &status) == 0;
}

bool createFolderPath(std::string_view path) {
    if (path.empty()) return false;
    // Any existing path returns true at once, even when it is a file rather than a folder.
    if (fileExists(path)) return true;
    std::error_code error;
    std::filesystem::path folder(dob::util::toFileSystemPath(path));
    return dob::os::createFolderChain(folder, error) && !error;
}

std::string cleanErrorText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // compare clamps its count at the end, so a trailing "\r" or "\r\r" does not match and is
        // copied, then trimmed below. "a\r\r\nb\r\n" becomes "a b".
        if (text.compare(i, 3, "\r\r\n") == 0) {
            out += ' ';
            i += 2;
        } else {
            out += text[i];
        }
    }
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    return out;
}
