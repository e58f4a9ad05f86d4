// The command line of a server program (see serverswitches.h).
#include "platform/com/serverswitches.h"

#include <cstdint>

#include "platform/text/casefold.h"

namespace dob::com {

namespace {

// help is tried before the program's switches at each candidate, so a program switch named "help"
// is never matched.
constexpr ServerSwitch kHelp{kHelpSwitch, "help", nullptr, "prints these lines"};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && dob::text::equalsNoCase1250(text.substr(0, prefix.size()), prefix);
}

std::string trimBlanksAndQuotes(std::string_view text) {
  const auto isTrimmed = [](char c) { return c == ' ' || c == '\t' || c == '"'; };
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool matches(const ServerSwitch& candidate, std::string_view rest, FoundSwitch& found) {
  const std::string_view name = candidate.name;
  const bool takesArgument = candidate.argument != nullptr;
  // A switch with an argument needs only to begin with its name; any other switch must equal the
  // whole rest of the line. For example, with "install", "installx /a" matches with the argument
  // "x /a", while "RegServer x" is no "RegServer".
  if (takesArgument ? !startsWithNoCase(rest, name) : !dob::text::equalsNoCase1250(rest, name)) return false;
  found.id = candidate.id;
  if (takesArgument) found.argument = trimBlanksAndQuotes(rest.substr(name.size()));
  return true;
}

}  // namespace

std::string serverArgumentLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

FoundSwitch scanServerSwitches(std::string_view line, std::span<const ServerSwitch> known) {
  FoundSwitch found;
  // A candidate starts after each '-' or '/', so "--help" is first tried as "-help" and fails,
  // then as "help". A '/' inside a path also starts a candidate when nothing earlier matched.
  for (size_t at = line.find_first_of("-/"); at != std::string_view::npos; at = line.find_first_of("-/", at + 1)) {
    const std::string_view rest = line.substr(at + 1);
    if (matches(kHelp, rest, found)) return found;
    for (const ServerSwitch& candidate : known) {
      if (matches(candidate, rest, found)) return found;
    }
  }
  return {};
}

void printServerUsage(std::FILE* out, std::string_view program, std::string_view summary,
                      std::span<const ServerSwitch> known, std::string_view otherwise) {
  std::fprintf(out, "%.*s: %.*s\n\nSwitches (a '-' or '/' before each; letter case does not matter):\n",
               static_cast<int>(program.size()), program.data(), static_cast<int>(summary.size()), summary.data());
  const auto line = [out](const ServerSwitch& each) {
    const std::string name =
        std::string("-") + each.name + (each.argument != nullptr ? std::string(" [") + each.argument + "]" : "");
    // The name column is padded to 20 characters; a longer name pushes its meaning to the right.
    std::fprintf(out, "  %-20s %s\n", name.c_str(), each.meaning);
  };
  for (const ServerSwitch& each : known) line(each);
  line(kHelp);
  if (otherwise.empty()) otherwise = "Without a switch the program does nothing and ends with 0.";
  std::fprintf(out, "\n%.*s\n", static_cast<int>(otherwise.size()), otherwise.data());
}

int registrationExitStatus(HRESULT result) {
  if (SUCCEEDED(result)) return 0;
  // For example, 0x80070005 exits with 5, while 0x80040100, whose low byte is 0, exits with 1.
  const int lowByte = static_cast<int>(static_cast<std::uint32_t>(result) & 0xFFu);
  return lowByte != 0 ? lowByte : 1;
}

}  // namespace dob::com
