/*
 * Gives every server test one private temporary folder for the whole test program, made on first
 * use and removed at exit. It holds the registry store named by DOBMAR_REGISTRY and an owner-only
 * run folder named by XDG_RUNTIME_DIR. Both variables are set before any child starts, so every
 * program run through runProgram inherits them. exportLowerCase runs dobreg to export a key into
 * that folder and returns the text lower-cased, without carriage returns.
 */
#include "registerserver/server/tests/processfixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "platform/os/process.h"

namespace regservertest {

const std::filesystem::path& privateFolder() {
  // The lambda runs once; mkdtemp fills in the XXXXXX in place, and its failure aborts, since no
  // test can run without the folder.
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "dob-regserver-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::filesystem::path made = pattern;
    std::filesystem::create_directory(made / "run");
    std::filesystem::permissions(made / "run", std::filesystem::perms::owner_all);
    ::setenv("DOBMAR_REGISTRY", (made / "registry.db").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (made / "run").c_str(), 1);
    return made;
  }();
  // Removed when the test program ends.
  static const struct Remover {
    ~Remover() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } remover;
  return folder;
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments) {
  // Called first so the environment variables are set before the child inherits them.
  privateFolder();
  dob::os::ProcessOptions options;
  options.program = program;
  options.arguments = arguments;
  std::error_code error;
  const auto code = dob::os::runProcess(options, error);
  return code ? *code : -1;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string exportLowerCase(const std::string& key) {
  const auto file = privateFolder() / "export.reg";
  std::filesystem::remove(file);
  if (runProgram(DOB_DOBREG, {"export", key, "-o", file.string()}) != 0) return {};
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = lowerCase(text.str());
  std::erase(all, '\r');
  return all;
}

}  // namespace regservertest
