// Exchange files of the data folder. The two sides spell the names differently ("ster_uni.xml",
// "STER_UNI.XML"), so an existing file is found without regard to case; new files are created
// in lower case. Files are never opened through a symbolic link.
#pragma once

#include <cstdio>
#include <filesystem>

// The path of an exchange file in a folder (empty = current folder).
std::filesystem::path exchangeFilePath(const std::filesystem::path& folder, const char* name);
// Opens an existing exchange file for reading; nullptr when missing or not openable.
std::FILE* openExchangeFile(const std::filesystem::path& folder, const char* name);
// Creates or replaces an exchange file for writing; nullptr on failure.
std::FILE* createExchangeFile(const std::filesystem::path& folder, const char* name);
