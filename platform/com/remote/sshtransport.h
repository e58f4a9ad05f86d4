// Class objects on a named computer: the call protocol tunnelled through SSH. The client starts the ssh program
// (an argument vector, never a shell) with one end of a socket pair as its standard input and output; on the
// other computer the bridge program (dobmar-bridge, normally the forced command of the client's key) runs as the
// user the key belongs to, finds or starts the class's local server through that user's rendezvous socket and
// relays the frames. The CLSID travels inside the protocol; SSH authenticates both computers (strict host keys,
// no password prompts); there is no other way in.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/computername.h"

namespace dob::com::remote {

// The command the ssh program asks the other computer to run (a forced command of the key replaces it there).
inline constexpr const char* kBridgeCommand = "dobmar-bridge";

// A computer name the transport takes (platform/com/computername.h): never an option of the ssh program.
inline bool isValidComputerName(std::u16string_view name) { return dob::com::isComputerName(name); }

// The ssh program: $DOBMAR_SSH when it holds an absolute path, otherwise /usr/bin/ssh.
std::filesystem::path sshProgram();
// Its arguments: no terminal, no forwarding of any kind, no escape character, no questions (BatchMode), strict
// host keys, then "--", the computer and the bridge command.
std::vector<std::string> sshArguments(const std::string& computer);

// The class object of clsid on the named computer, as riid. E_INVALIDARG for a name that is not a host name;
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) without the ssh program; HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)
// when the computer cannot be reached, refuses the keys, or does not answer within the activation time
// (setActivationTimeout); the other computer's answer otherwise.
HRESULT activateRemoteServer(std::u16string_view computer, REFCLSID clsid, DWORD context, REFIID riid, void** ppv);
// Installs activateRemoteServer as the runtime's remote-server activator (done when this library loads).
void installRemoteServerActivation();

}  // namespace dob::com::remote
