#pragma once
// The host's COM sinks seen as the proxies' sinks (hostsinks.h): texts go to the host as BSTR (code page 1250
// turned into UTF-16), a failed HRESULT raises _com_error carrying the interface's IID (except put Koniec,
// whose answer is not examined), a text that cannot become a BSTR raises E_OUTOFMEMORY.

#include <memory>

#include "framework/engine/hostsinks.h"
#include "interfaces/idobuf.h"

namespace dob::engine {

// Holds one reference on the sink and asks it for DobUFStatus2: E_NOINTERFACE leaves the host on the first
// version, any other failure raises _com_error. Null for a null sink.
std::shared_ptr<StatusSink> makeStatusSink(DobUFStatus* sink);
// Hold one reference on the sink; null for a null sink.
std::shared_ptr<ProgressSink> makeProgressSink(DobUFPasekPostepu* sink);
std::shared_ptr<DialogSink> makeDialogSink(DobUFDialog* sink);

}  // namespace dob::engine
