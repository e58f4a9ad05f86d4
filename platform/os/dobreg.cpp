// dobreg: the registry as .reg text.
//   dobreg export [KEY] [-o FILE]   write KEY (every root when none) and everything below it
//   dobreg import FILE              apply a .reg file ("-" reads standard input)
//   dobreg delete KEY               delete KEY with all its subkeys
// Texts on the terminal and in files are UTF-8. The store is the file DOBMAR_REGISTRY names.

#include "platform/os/files.h"
#include "platform/os/regfile.h"

#include <sys/stat.h>

#include <cstdio>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kUsageError = 2;

int usage(std::ostream& out = std::cerr, int status = kUsageError) {
    out << "usage: dobreg export [KEY] [-o FILE]\n"
           "       dobreg import FILE\n"
           "       dobreg delete KEY\n"
           "KEY: HKEY_LOCAL_MACHINE\\..., HKEY_CURRENT_USER\\..., HKEY_CLASSES_ROOT\\..., HKEY_USERS\\...\n"
           "     (or HKLM, HKCU, HKCR, HKU)\n";
    return status;
}

int report(bool ok, const std::string& error) {
    if (ok) return 0;
    std::cerr << "dobreg: " << error << "\n";
    return 1;
}

int runExport(const std::vector<std::string>& args) {
    std::string key;
    std::string outputFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (++i >= args.size()) return usage();
            outputFile = args[i];
        } else if (key.empty()) {
            key = args[i];
        } else {
            return usage();
        }
    }
    dob::os::setRegistryReadOnly(true);
    std::string error;
    if (outputFile.empty()) return report(dob::os::exportRegistry(key, std::cout, error), error);
    // The export may hold settings such as the dump key: the file is its owner's alone (mode 0600).
    std::ostringstream text;
    if (!dob::os::exportRegistry(key, text, error)) return report(false, error);
    std::error_code fileError;
    dob::os::UniqueFile out(dob::os::openFile(outputFile, dob::os::OpenMode::CreateTruncate, fileError));
    if (!out) return report(false, "cannot create " + outputFile + ": " + fileError.message());
    ::fchmod(::fileno(out.get()), 0600);  // also when an earlier file was there
    const std::string bytes = text.str();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
    const bool closed = std::fclose(out.release()) == 0;
    return report(written && closed, "cannot write " + outputFile);
}

int runImport(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    std::string error;
    if (args[0] == "-") return report(dob::os::importRegistry(std::cin, error), error);
    std::ifstream in(args[0], std::ios::binary);
    if (!in) return report(false, "cannot open " + args[0]);
    return report(dob::os::importRegistry(in, error), args[0] + ": " + error);
}

int runDelete(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    std::string error;
    return report(dob::os::deleteRegistryKey(args[0], error), error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "export") return runExport(args);
    if (command == "import") return runImport(args);
    if (command == "delete") return runDelete(args);
    if (command == "--help") return usage(std::cout, 0);
    return usage();
}
