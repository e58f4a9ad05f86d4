// The exchange files in a device configuration's data folder. The drivers spell them in lower case, the
// device program side in upper case: every lookup ignores letter case.
#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "framework/schemas/readwords.h"
#include "framework/schemas/salesjournal.h"

namespace dob::unicore {

inline constexpr const char* kSterUniXml = "ster_uni.xml";
inline constexpr const char* kRaportXml = "raport.xml";
inline constexpr const char* kProgKomXml = "prog_kom.xml";
inline constexpr const char* kObrotyXml = "obroty.xml";
// The sales clearing journal the device program keeps.
inline constexpr const char* kDziennikZerowania = dob::schemas::sales::kJournalFile;
// What the device program says of its clearing's moment should it end before its report.
inline constexpr const char* kChwilaZerowania = dob::schemas::readwords::kMomentFile;
// Words of earlier reads that the host has not heard yet.
inline constexpr const char* kSlowaOdczytu = dob::schemas::readwords::kWaitingFile;

// `folder` is a code page 1250 path ending with '/'. The file as it is spelled in the folder, or nothing.
std::optional<std::string> findExchangeFile(const std::string& folder, const std::string& name);
// The path to write the file to: the existing spelling, else the name as given.
std::string exchangeFilePath(const std::string& folder, const std::string& name);
// Deletes the file in every spelling; a missing file is no error.
void deleteExchangeFile(const std::string& folder, const std::string& name);
// The same, telling why a spelling could not be deleted: false with `error`.
bool deleteExchangeFile(const std::string& folder, const std::string& name, std::error_code& error);

}  // namespace dob::unicore
