// What the dialog objects of both dialog libraries (CUniDlg, the direct printer's CThermalDlg) share: the six
// connection points in their order, the four configuration entry points handing on to the object's
// configure(pVal, mask) and print(pVal, mask), and the guard every entry point runs its work under.
//
// Connection points, in this order, one sink each: DobUFKonfiguracja (the configuration to edit or print),
// DobUFKonfiguracjaUzytkownika (the writer that saves it), DobUFKonfiguracjeInne (the host's other
// configurations), DobKFDrvOperacje, DobDFDrvOperacje, DobWEDrvOperacje (the driver of each device kind).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dialogs/universal/library.h"
#include "interfaces/idobuf.h"
#include "platform/com/connpoints.h"
#include "platform/com/object.h"
#include "platform/os/prompt.h"
#include "platform/os/resources.h"

namespace dob::dialogs {

// Page mask bits of the configuration dialogs.
inline constexpr int32_t kAllPages = 0xFFFF;

// Strings of the dialog libraries for failures inside an entry point.
inline constexpr unsigned kStrConfigurationCaption = 617;  // "Konfiguracja"
inline constexpr unsigned kStrConfigurationFailed = 618;   // "Błąd krytyczny podczas konfiguracji ..."

// Derived gives configure(pVal, mask), print(pVal, mask) and releaseHostConfig().
template <class Derived>
class CDialogObject : public dob::com::ComObject<Derived, DobUFDrvDlg, dob::com::ConnectionPointContainerImpl> {
public:
  // Positions of the connection points.
  enum Point : std::size_t { kConfiguration, kWriter, kOthers, kCashRegister, kFiscalPrinter, kScale };

  CDialogObject() {
    this->addConnectionPoint(IID_DobUFKonfiguracja);
    this->addConnectionPoint(IID_DobUFKonfiguracjaUzytkownika);
    this->addConnectionPoint(IID_DobUFKonfiguracjeInne);
    this->addConnectionPoint(IID_DobKFDrvOperacje);
    this->addConnectionPoint(IID_DobDFDrvOperacje);
    this->addConnectionPoint(IID_DobWEDrvOperacje);
  }

  HRESULT Konfiguruj(VARIANT_BOOL* pVal) override { return self().configure(pVal, kAllPages); }
  HRESULT Konfiguruj2(std::int32_t lPP, VARIANT_BOOL* pVal) override { return self().configure(pVal, lPP); }
  HRESULT DrukujKonfiguracje(VARIANT_BOOL* pVal) override { return self().print(pVal, kAllPages); }
  HRESULT DrukujKonfiguracje2(std::int32_t lPP, VARIANT_BOOL* pVal) override { return self().print(pVal, lPP); }

protected:
  // An entry point's work with this library's texts; a failure that escapes it is reported and answered by
  // fail().
  template <class Work>
  HRESULT guarded(Work&& work) {
    EntryScope scope;
    return guardedEntry(std::forward<Work>(work), [this] { return fail(); });
  }
  // The same for an entry point with an answer: a null one is E_POINTER, otherwise it starts as false.
  template <class Work>
  HRESULT guarded(VARIANT_BOOL* pVal, Work&& work) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = 0;
    return guarded(std::forward<Work>(work));
  }
  // Reports a failure inside an entry point (its own message, then string 618) and releases the configuration.
  HRESULT fail() {
    dob::os::showPrompt(dob::os::resourceString(kStrConfigurationFailed),
                        dob::os::resourceString(kStrConfigurationCaption), MB_OK | MB_ICONERROR);
    self().releaseHostConfig();
    return E_FAIL;
  }

private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace dob::dialogs
