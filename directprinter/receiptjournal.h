// The receipt journal of a direct-printer device: where it is kept, and the journal its jobs keep.
//
// Each device configuration keeps its journal in a folder of its own, named by the configuration's id (the host's
// IdDobUF, which stays when the device is renamed and differs between devices whatever their names): the file
// paragon.stan in `<data folder>/<id>/`, or in `<the user's own folder>/<id>/` when the configuration names no data
// folder (platform/os privateStateFolder: a folder a restart keeps, as one follows a power cut in the middle of a
// receipt; a journal kept in the private temporary folder before is taken over). Both folders are made (mode 0700)
// when missing. Earlier runs kept the journal in the data folder under
// the device's name ("<name> - paragon.stan", the name kept to the characters a dump name keeps); such a file is
// taken over once, by the first job of the device that finds it, and the per-id file is used from then on.
//
// The journal holds every document whose outcome the host has not confirmed, in the lines of
// framework/schemas/receiptjournal.h, each line on the disk before the step it announces; every read goes to the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "framework/schemas/receiptjournal.h"

namespace directprinter {

// The journal its jobs keep (framework/schemas/receiptjournal.h).
using ReceiptJournal = dob::schemas::receipt::Journal;
using ReceiptDocument = dob::schemas::receipt::Document;
using dob::schemas::receipt::isRegistered;
using dob::schemas::receipt::isUnresolved;

// The journal file of a device: `<folder>/<deviceId>/paragon.stan`, `folder` the data folder (code page 1250) or,
// when it is empty, the user's own folder that a restart keeps.
std::filesystem::path receiptJournalFile(const std::string& dataFolder, int32_t deviceId);
// The journal file earlier runs kept for the device, named after it; none for a name holding a NUL byte, under which
// no journal could be kept.
std::filesystem::path namedReceiptJournalFile(const std::string& dataFolder, const std::string& deviceName);
// Makes the folders of the device's journal (mode 0700) and takes over a journal named after the device when the
// device has none of its own yet. The journal's file; `error` says why when its folder cannot be made (the file is
// then no journal: nothing can be kept in it).
std::filesystem::path prepareReceiptJournal(const std::string& dataFolder, int32_t deviceId,
                                            const std::string& deviceName, std::error_code& error);

}  // namespace directprinter
