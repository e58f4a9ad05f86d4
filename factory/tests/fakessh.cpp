// A stand-in for the ssh program in the factory's tests: it appends its arguments, one per line and an empty line
// after them, to $FAKESSH_LOG, checks that they end with "--", a host name and the bridge command, and runs the
// bridge ($FAKESSH_BRIDGE) in its place on the same standard input and output, with the CLSIDs of
// $FAKESSH_BRIDGE_ARGS (separated by blanks) as its arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv) {
  if (const char* log = std::getenv("FAKESSH_LOG")) {
    if (std::FILE* file = std::fopen(log, "a")) {
      for (int i = 1; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
      std::fprintf(file, "\n");
      std::fclose(file);
    }
  }
  if (argc < 4 || std::strcmp(argv[argc - 3], "--") != 0 || std::strcmp(argv[argc - 1], "dobmar-bridge") != 0) {
    std::fprintf(stderr, "fakessh: unexpected arguments\n");
    return 255;
  }
  const char* bridge = std::getenv("FAKESSH_BRIDGE");
  if (bridge == nullptr) return 255;
  std::vector<std::string> arguments{bridge};
  std::istringstream allowed(std::getenv("FAKESSH_BRIDGE_ARGS") != nullptr ? std::getenv("FAKESSH_BRIDGE_ARGS") : "");
  for (std::string clsid; allowed >> clsid;) arguments.push_back(clsid);
  std::vector<char*> pointers;
  for (auto& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  ::execv(bridge, pointers.data());
  std::perror("fakessh: the bridge does not start");
  return 255;
}
