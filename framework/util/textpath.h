// Text and path helpers of the framework (code page 1250 texts). '/' is the folder separator; the rules that
// were written for '\' paths map as follows:
//  - addBackslash appends '/'; getFolderPart and getFileNamePart split at the last '/';
//  - createFolderPath walks the '/'-separated prefixes from the left; there are no drive prefixes ("C:") to
//    skip, and a leading '/' is the root, which always exists (where a leading '\' meant a network path);
//    a trailing '/' is harmless;
//  - paths are code page 1250 texts inside the drivers and UTF-8 names on disk (toFileSystemPath).
#pragma once

#include <string>
#include <string_view>

// Appends '/' when the text is not empty and does not end with '/'; returns the same text.
std::string& addBackslash(std::string& text);
// The path up to and including its last '/'; empty for an empty path or a path without '/'.
std::string getFolderPart(std::string_view path);
// The path after its last '/'; the whole path when it has none.
std::string getFileNamePart(std::string_view path);
// The folder for temporary files, ending with '/': the user's private temporary folder (mode 0700), never a
// folder that other users share. Empty when no such folder can be had.
std::string getTempFolder();
// The user's own folder that a restart keeps (platform/os privateStateFolder: mode 0700, never shared), ending with
// '/'. Empty when no such folder can be had.
std::string getStateFolder();
// True when the text begins with "res://", letter case ignored.
bool isResUrl(std::string_view text);
// The part before the first '|' (the whole text without one) and the part after it (empty without one).
std::string leftOfBar(std::string_view text);
std::string rightOfBar(std::string_view text);
// True when the path names an existing file or folder.
bool fileExists(std::string_view path);
// Makes every missing folder of the path; true when all of them exist afterwards.
bool createFolderPath(std::string_view path);
// A configuration's help file: an empty name becomes <driver folder>/<base name>.chm; a bare ".hlp" or ".chm"
// (letter case ignored) becomes <driver folder>/<base name> with that extension; any other name stays.
std::string completedHelpFileName(const std::string& given, std::string driverFolder, const std::string& baseName);
// The text with every CR CR LF replaced by one blank and trailing white space removed.
std::string cleanErrorText(std::string_view text);

namespace dob::util {
// A code page 1250 path as the file system spells it (UTF-8 names).
std::string toFileSystemPath(std::string_view cp1250Path);
// A file system path (UTF-8 names) as code page 1250 text.
std::string fromFileSystemPath(std::string_view fileSystemPath);
}  // namespace dob::util
