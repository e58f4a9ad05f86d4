// What the tests that start the server program share: a private registry and rendezvous folder for the whole
// test program, running a program and reading a registry export.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace regservertest {

// The folder of this test program's registry (DOBMAR_REGISTRY) and run files, made once.
const std::filesystem::path& privateFolder();
// Runs a program with the arguments; its exit code (-1 when it could not run).
int runProgram(const std::string& program, const std::vector<std::string>& arguments);
// `dobreg export KEY`, in lower case (the registry keeps names as first written); the test program names dobreg
// with DOB_DOBREG.
std::string exportLowerCase(const std::string& key);
std::string lowerCase(std::string text);

}  // namespace regservertest
