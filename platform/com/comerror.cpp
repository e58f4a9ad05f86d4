/*
 * Builds the text of _com_error and throws it for failed HRESULTs. hresultName supplies the
 * symbolic part of that text from a fixed table; a code missing from the table is printed as hex
 * alone.
 */
#include "platform/com/comerror.h"

#include <cstdio>

namespace {

std::string messageFor(HRESULT hr, const std::string& description) {
  char code[16];
  // Ten characters plus the terminator fit the 16-byte buffer; the cast makes a negative HRESULT
  // print as eight hex digits.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  std::string message = code;
  const std::string_view name = dob::com::hresultName(hr);
  if (!name.empty()) message.append(" (").append(name).append(")");
  // For a code not in the table with description "bad name", the result is the hex code followed
  // by ": bad name", with no parentheses.
  if (!description.empty()) message.append(": ").append(description);
  return message;
}

}  // namespace

_com_error::_com_error(HRESULT hr, const IID& iid, std::string description)
    : hr_(hr), iid_(iid), description_(std::move(description)), message_(messageFor(hr, description_)) {}

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

void _com_issue_errorex(HRESULT hr, const IID& iid, std::string description) {
  throw _com_error(hr, iid, std::move(description));
}

namespace dob::com {

std::string_view hresultName(HRESULT hr) {
  struct Entry {
    HRESULT hr;
    std::string_view name;
  };
  static constexpr Entry kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_HANDLE, "E_HANDLE"},
      {E_ABORT, "E_ABORT"},
      {E_FAIL, "E_FAIL"},
      {E_ACCESSDENIED, "E_ACCESSDENIED"},
      {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
      {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
      {CONNECT_E_ADVISELIMIT, "CONNECT_E_ADVISELIMIT"},
      {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT"},
      {RPC_E_CHANGED_MODE, "RPC_E_CHANGED_MODE"},
      {RPC_E_DISCONNECTED, "RPC_E_DISCONNECTED"},
      {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
      {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
      {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
      {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
      {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
  };
  // Linear search that returns the first match; the views refer to string literals, so they stay
  // valid after the call.
  for (const Entry& entry : kNames)
    if (entry.hr == hr) return entry.name;
  return {};
}

}  // namespace dob::com
