// The COM error exception (`_com_error`): an HRESULT with the IID of the interface that failed and a text.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

class _com_error : public std::exception {
 public:
  explicit _com_error(HRESULT hr, const IID& iid = GUID_NULL, std::string description = {});

  HRESULT Error() const noexcept { return hr_; }
  const IID& Iid() const noexcept { return iid_; }
  // The text the failing object gave (code page 1250), empty when none.
  const std::string& Description() const noexcept { return description_; }
  // "0x80004005 (E_FAIL)" style text of the HRESULT, followed by the description when there is one.
  const std::string& ErrorMessage() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  HRESULT hr_;
  IID iid_;
  std::string description_;
  std::string message_;
};

// Throws _com_error for hr.
[[noreturn]] void _com_issue_error(HRESULT hr);
[[noreturn]] void _com_issue_errorex(HRESULT hr, const IID& iid, std::string description = {});

namespace dob::com {

// The symbolic name of a known HRESULT ("E_NOINTERFACE"), empty for others.
std::string_view hresultName(HRESULT hr);

// Returns hr when it is a success code (S_FALSE included); throws _com_error carrying hr and iid otherwise.
inline HRESULT raiseOnFailure(HRESULT hr, const IID& iid = GUID_NULL, std::string_view description = {}) {
  if (FAILED(hr)) _com_issue_errorex(hr, iid, std::string(description));
  return hr;
}

}  // namespace dob::com
