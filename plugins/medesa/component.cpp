/*
 * Turns the component's numeric answers into report messages and manages the component's life on
 * one thread. Creation initialises COM, creates the object, puts it into its running state and
 * takes its interface. Any failure along the way is reported through reportCreationFailure. The
 * interface pointer and the COM flag are the shared state, and release balances a successful
 * CoInitialize whether or not creation went further.
 */
#include "plugins/medesa/component.h"

#include <map>

#include "devbase/errors.h"
#include "platform/com/activation.h"
#include "platform/com/runnable.h"
#include "platform/text/format.h"

namespace plugmedesa {

namespace {

// Built once on first use and shared by componentMessage; an answer code absent from the map falls
// back to kUnknownAnswer.
const std::map<int32_t, const char*>& answerTexts() {
  static const std::map<int32_t, const char*> texts = {
      {1, "Ju\xbf jest skonfigurowane, najpierw trzeba zresetowa\xe6l OCX"},
      {2, "Nieznany tryb przy (Nie TCP/IP, nie RS-232)"},
      {3, "parametry TCP/IP niew\xb3" "a\x9c" "ciwe"},
      {4, "parametry RS-232 niew\xb3" "a\x9c" "ciwe"},
      {6, "typ maszyny nieznany (Nie Euroscale, Nie SC10, Nie C9/C10)"},
      {7, "Port komunikacji otwiera si\xea poprawnie, ale waga nie odpowiada"},
      {8, "C9/C10, Typ protoko\xb3u nieznany"},
      {9, "C9/C10, Typ konfiguracji sprzeda\xbfy nieznany"},
      {10, "SC10, niepoprawna \x9c" "cie\xbfka sieci"},
      {11, "B\xb3\xb9" "d przy pr\xf3" "bie otwarcia portu seryjnego (system operacyjny go odrzuca z jakiego\x9c powodu)"},
      {130, "B\xb3\xb9" "d przy nawi\xb9zywaniu komunikacji z modemem"},
      {1000, "Timeout przy pr\xf3" "bie komunikacji, pr\xf3" "bowano wielokrotnie ustanowi\xe6 komunikacj\xea, ale nie by\xb3o "
             "to mo\xbfliwe"},
      {1001, "B\xb3\xb9" "d sumy kontrolnej, dotar\xb3" "a informacja od wagi, ale z nieprawid\xb3ow\xb9 sum\xb9 kontroln\xb9"},
      {1002, "Usi\xb3owano przes\xb3" "a\xe6 dane poza zakresem"},
      {1003, "OCX jest zaj\xeaty komunikacj\xb9"},
      {1004, "OCX nie jst skonfigurowany"},
      {1010, "Funkcja nie zainstalowana na wadze lub w podanym trybie pracy"},
      {1020, "Odmowa otwarcia portu seryjnego przez s.o."},
      {1101, "B\xb3\xb9" "d dost\xeapu do pliku"},
      {1102, "Zbieranie paragon\xf3w skasowane przez u\xbfytkownika"},
      {6000, "Nieskuteczne po\xb3\xb9" "czenie ze zdalnym serwerem"},
  };
  return texts;
}

constexpr const char* kUnknownAnswer = "Nieznany b\xb3\xb9" "d";
constexpr const char* kAnswerSuffix = " [EpelOCX, b\xb3\xb9" "d nr %d]";
constexpr const char* kComponentName = "EpelDLL";
// Both receive the HRESULT cast to unsigned, so %08X prints its bit pattern: E_FAIL appears as
// 0x80004005.
constexpr const char* kCannotStart = "Nie mo\xbfna uruchomi\xe6 sk\xb3" "adnika wagi EpelDLL (b\xb3\xb9" "d 0x%08X)";
constexpr const char* kCallFailed = "Sk\xb3" "adnik wagi EpelDLL nie wykona\xb3 polecenia (b\xb3\xb9" "d 0x%08X)";

// The component is missing: no class registered, no library where the registration points, or a library that
// is no server of the class.
bool notInstalled(HRESULT hr) {
  return hr == REGDB_E_CLASSNOTREG || hr == CO_E_DLLNOTFOUND || hr == CO_E_ERRORINDLL || hr == CLASS_E_CLASSNOTAVAILABLE;
}

// The component for IUnknown, put into its running state, asked for its interface.
HRESULT createRunning(dob::com::ComPtr<IEpelScale>& scale) {
  dob::com::ComPtr<IUnknown> object;
  // IUnknown is asked for first because OleRun takes the object itself; IEpelScale is queried only
  // once it runs.
  HRESULT hr = CoCreateInstance(CLSID_EpelDLL, nullptr, kComponentContexts, IID_IUnknown, object.putVoid());
  // A success that hands back no object becomes E_UNEXPECTED, so OleRun is never given null.
  if (SUCCEEDED(hr) && !object) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = OleRun(object.get());
  if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_IEpelScale, scale.putVoid());
  if (SUCCEEDED(hr) && !scale) hr = E_NOINTERFACE;
  // On any failure the out-pointer is emptied, so scale() stays null rather than pointing at a
  // half-made component.
  if (FAILED(hr)) scale = nullptr;
  return hr;
}

int reportCreationFailure(HRESULT hr) {
  if (notInstalled(hr)) return SetError(22, kComponentName);
  if (hr == E_OUTOFMEMORY) return SetError(7, "");
  return SetError(dob::text::format(kCannotStart, static_cast<unsigned>(hr)));
}

}  // namespace

std::string componentMessage(int32_t answer) {
  const auto found = answerTexts().find(answer);
  // Example: answer 7 gives its table text followed by the suffix with 7; answer 5, absent from
  // the table, gives the unknown-answer text followed by the suffix with 5.
  return std::string(found == answerTexts().end() ? kUnknownAnswer : found->second) +
         dob::text::format(kAnswerSuffix, answer);
}

int32_t medesaErrorText(int32_t answer) {
  if (answer == 0) return 0;
  return SetError(componentMessage(answer));
}

int32_t reportFailedCall(HRESULT hr) { return SetError(dob::text::format(kCallFailed, static_cast<unsigned>(hr))); }

int EpelComponent::create() {
  // Releasing first lets create run again without leaking a reference or an extra COM
  // initialisation count.
  release();
  const HRESULT initialised = CoInitialize(nullptr);
  // The flag stays false on failure, so release makes no CoUninitialize call for an initialisation
  // that did not succeed; S_FALSE counts as success and is balanced like S_OK.
  if (FAILED(initialised)) return reportCreationFailure(initialised);
  m_comInitialised = true;
  const HRESULT hr = createRunning(m_scale);
  return FAILED(hr) ? reportCreationFailure(hr) : 0;
}

void EpelComponent::close() {
  if (m_scale) {
    int32_t ignored = 0;
    m_scale->Close(&ignored);
  }
  release();
}

void EpelComponent::release() {
  m_scale = nullptr;
  if (m_comInitialised) CoUninitialize();
  m_comInitialised = false;
}

}  // namespace plugmedesa
