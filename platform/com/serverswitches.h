// The command line of a server program (registerserver, scaleserver, kuznia): the switches it knows, the first
// one found, its --help, and the exit status of its registration. Every server program scans with this one code.
//
// A switch is the rest of the line after a '-' or '/': it is not cut at blanks, so a switch matches only when it
// ends the line ("-RegServer " with a trailing blank is none). Only the program's arguments are scanned, never its
// own path: a program saved as "kuznia-RegServer", or started from "/opt/x-install/", is no switch.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace dob::com {

// One switch a server program knows.
struct ServerSwitch {
  int id;               // what the program does for it: a number of its own, never kNoSwitch or kHelpSwitch
  const char* name;     // "RegServer"; compared with letter case ignored
  const char* argument;  // when the name only begins the switch and the rest is its argument ("install PATH"):
                        // the argument's name for --help ("PATH"); nullptr for a switch without one
  const char* meaning;  // what it does, for --help (UTF-8)
};

inline constexpr int kNoSwitch = 0;
// "help" (-help, --help, /help), known to every server program: it prints the switches and ends with 0.
inline constexpr int kHelpSwitch = -1;

struct FoundSwitch {
  int id = kNoSwitch;
  std::string argument;  // of a switch that takes one: the rest of its text, blanks and double quotes trimmed
};

// The program's arguments (argv[1] on) joined by blanks.
std::string serverArgumentLine(int argc, char** argv);

// The first switch of the line: from its start, each '-' or '/' begins a candidate, and the candidate is tested
// against "help", then `known` in order; a candidate none matches is passed over and the scan goes on after its
// '-' or '/'. kNoSwitch when nothing matches.
FoundSwitch scanServerSwitches(std::string_view line, std::span<const ServerSwitch> known);

// What --help prints: "<program>: <summary>", the switches with their meaning, and that any other command line
// does nothing (or what `otherwise` says).
void printServerUsage(std::FILE* out, std::string_view program, std::string_view summary,
                      std::span<const ServerSwitch> known, std::string_view otherwise = {});

// The exit status of a registration ("RegServer", "UnregServer"): 0 when it succeeded, otherwise the HRESULT's
// low byte, or 1 when that byte is 0, so that every failure exits non-zero.
int registrationExitStatus(HRESULT result);

}  // namespace dob::com
