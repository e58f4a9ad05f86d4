/*
 * Builds the text of a COM error from its HRESULT's name or number, its description and a caller's
 * context, and shows it in an error message box; an HRESULT of 0 shows nothing.
 */
#include "framework/config/comreport.h"

#include "framework/util/msgbox.h"
#include "platform/text/format.h"

std::string comErrorSystemText(HRESULT hr) {
  const std::string_view name = dob::com::hresultName(hr);
  if (!name.empty()) return std::string(name);
  const auto code = static_cast<uint32_t>(hr);
  // The dispatch range is numbered from its start, so 0x80040205 gives "IDispatch error #5".
  if (code >= 0x80040200u && code <= 0x8004FFFFu) {
    return dob::text::format("IDispatch error #%d", static_cast<int>(code - 0x80040200u));
  }
  return dob::text::format("Unknown error 0x%0lX", code);
}

std::string comErrorReportText(const _com_error& error, const std::string& context) {
  std::string text = dob::text::format("B\xB3\xB9" "d %08lX.\n", static_cast<uint32_t>(error.Error()));
  text += comErrorSystemText(error.Error());
  // The description and the context each get their own line, and either is left out when empty.
  if (!error.Description().empty()) text += "\n" + error.Description();
  if (!context.empty()) text += "\n" + context;
  return text;
}

void ReportComError(const _com_error& error, const std::string& context) {
  if (error.Error() == 0) return;
  messageBoxText(comErrorReportText(error, context), MB_ICONERROR);
}
