// The Medesa scale component EpelDLL as the plug-in holds it: created by its class id on a thread with COM, put
// into its running state, asked for its interface; its answers turned into the report's messages.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/comptr.h"
#include "plugins/medesa/epeldll.h"

namespace plugmedesa {

// The creation contexts: in-process and local server. A component on another computer is never asked for.
inline constexpr DWORD kComponentContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// The component's message for one of its answers (not 0): the text of the answer, then " [EpelOCX, błąd nr N]".
std::string componentMessage(int32_t answer);
// Reports an answer of the component: 0 gives 0 and reports nothing; any other answer is reported as an error
// given by its whole text (componentMessage) and gives -1.
int32_t medesaErrorText(int32_t answer);
// Reports a call the component did not carry out (a failing HRESULT) as an error; gives -1.
int32_t reportFailedCall(HRESULT hr);

class EpelComponent {
public:
  EpelComponent() = default;
  EpelComponent(const EpelComponent&) = delete;
  EpelComponent& operator=(const EpelComponent&) = delete;
  ~EpelComponent() { release(); }

  // Initialises COM on the thread (single-threaded apartment) and creates the component. 0, or the error number
  // with the error reported: "Nie znaleziono biblioteki DLL EpelDLL" (22) when the component is not installed,
  // "Brak pamięci operacyjnej" (7) when memory runs out, otherwise that it cannot be started (-1).
  int create();
  // The component's interface; null until create succeeded and after release.
  IEpelScale* scale() const { return m_scale.get(); }
  // Closes the connection (its answer is not looked at), then releases.
  void close();
  // Drops the reference and uninitialises COM on the thread when create initialised it.
  void release();

private:
  dob::com::ComPtr<IEpelScale> m_scale;
  bool m_comInitialised = false;
};

}  // namespace plugmedesa
