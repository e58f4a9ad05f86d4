// WinIP: the communication library of the Elzab cash registers, as the Elzab plug-in calls it: the contract the
// library meets (its stand-in, over a simulated register, is simulators/elzab). The plug-in loads libWinIP.so by
// explicit path from the device program's folder.
//
// Every register function takes one zero-terminated text, the names of the files it works on separated by
// ';' (the input file EZB_IN.TXT first, the configuration file SKONFIG.TXT last, an output file between
// them for the functions that have one), and returns a status byte: 0 success, 24 the register answered
// NAK, 25 the command is not available in the register's program version, other values below 100
// communication and file errors, values from 100 the register's refusals of the data. Files are read from
// and written to the current folder (the data folder).
//
// Each function is exported as "__" followed by its name ("__ZBPTowar"), with C linkage and the C calling
// convention; the plug-in finds them by name.
#pragma once

namespace winip {

// The library's name: the file lib<name>.so in the device program's folder.
inline constexpr const char* kLibraryName = "WinIP";
// The prefix of every exported register function.
inline constexpr const char* kExportPrefix = "__";

using Function = unsigned char (*)(const char* fileList);

inline constexpr unsigned char kStatusOk = 0;
inline constexpr unsigned char kStatusNak = 24;
inline constexpr unsigned char kStatusNotAvailable = 25;

}  // namespace winip

// The exports, under names C++ may use; the assembler names are the library's.
extern "C" {
unsigned char winipModStart(const char* fileList) __asm__("__ModStart");
unsigned char winipModStop(const char* fileList) __asm__("__ModStop");
unsigned char winipOBajty(const char* fileList) __asm__("__OBajty");
unsigned char winipZBPTowar(const char* fileList) __asm__("__ZBPTowar");
unsigned char winipZCTowar(const char* fileList) __asm__("__ZCTowar");
unsigned char winipKTowar(const char* fileList) __asm__("__KTowar");
unsigned char winipKTBarkod(const char* fileList) __asm__("__KTBarkod");
unsigned char winipZDBarkod(const char* fileList) __asm__("__ZDBarkod");
unsigned char winipKWiaz(const char* fileList) __asm__("__KWiaz");
unsigned char winipZWiaz(const char* fileList) __asm__("__ZWiaz");
unsigned char winipTowarMax(const char* fileList) __asm__("__TowarMax");
unsigned char winipOWiaz(const char* fileList) __asm__("__OWiaz");
unsigned char winipODBarkod(const char* fileList) __asm__("__ODBarkod");
unsigned char winipOSpOpMax(const char* fileList) __asm__("__OSpOpMax");
unsigned char winipZDataAkt(const char* fileList) __asm__("__ZDataAkt");
unsigned char winipKDBarMax(const char* fileList) __asm__("__KDBarMax");
unsigned char winipKTowMax(const char* fileList) __asm__("__KTowMax");
}
