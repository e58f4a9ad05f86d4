// Runs a program with a few settings a test cannot give through the process runner:
//   runlimited [--file-size-limit BYTES] [--env NAME=VALUE]... PROGRAM [ARGUMENT]...
// --file-size-limit makes every write beyond BYTES in a file fail (the write error a full disk gives) instead of
// ending the program with a signal; --env sets a variable for the program alone.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--file-size-limit") == 0 && i + 1 < argc) {
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = std::strtoull(argv[i + 1], nullptr, 10);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::perror("setrlimit");
        return 126;
      }
      ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
      ++i;
    } else if (std::strcmp(argv[i], "--env") == 0 && i + 1 < argc) {
      const std::string setting = argv[++i];
      const size_t equals = setting.find('=');
      if (equals == std::string::npos) return 126;
      ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: runlimited [--file-size-limit BYTES] [--env NAME=VALUE]... PROGRAM [ARGUMENT]...\n");
    return 126;
  }
  ::execv(argv[i], argv + i);
  std::perror(argv[i]);
  return 127;
}
