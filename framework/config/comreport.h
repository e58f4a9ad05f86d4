// Showing a COM error to the user: a message box with the error icon and the drivers' caption, holding
// "Błąd %08lX.\n", the text of the HRESULT and, when given, a further text. Nothing for an HRESULT of 0.
#pragma once

#include <string>

#include "platform/com/comerror.h"

// The text of an HRESULT: its known name and meaning, "IDispatch error #n" for codes of the dispatch range,
// "Unknown error 0x%0lX" for the rest.
std::string comErrorSystemText(HRESULT hr);
// The whole text ReportComError shows.
std::string comErrorReportText(const _com_error& error, const std::string& context = {});
void ReportComError(const _com_error& error, const std::string& context = {});
