/*
 * Carries one operation on its worker thread. ThreadStart enters a COM apartment and builds the
 * exchange, DoWork dispatches the operation code to its step, and ThreadEnd ends the exchange and
 * leaves the apartment. The steps and the exchange write result, finalCode and finalText.
 * Exceptions from the exchange and the steps are caught and become the error result.
 */
#include "framework/engine/operationsteps.h"

#include "framework/engine/opcontext.h"
#include "framework/engine/statuscodes.h"
#include "framework/engine/ufstatus.h"
#include "platform/com/activation.h"
#include "platform/os/clock.h"
#include "platform/os/thread.h"

using dob::status::rtcdAborted;
using dob::status::rtcdError;

COperationSteps::~COperationSteps() = default;

// Restores the values of a fresh operation, so nothing from the previous run reaches the final
// status.
void COperationSteps::ResetForOperation() {
  operationCode = 0;
  result = 0;
  finalCode = 0;
  finalText.clear();
  specialFunction = -1;
}

bool COperationSteps::unsupported() {
  result = rtcdError;
  return false;
}

// Without an override there is no exchange, and ThreadStart fails with the error result.
std::unique_ptr<dob::engine::OperationExchange> COperationSteps::CreateExchange(int32_t, int32_t) { return nullptr; }

bool COperationSteps::ThreadStart() {
  // Remembered so that ThreadEnd leaves the apartment only when this thread entered it.
  apartmentEntered_ = SUCCEEDED(CoInitialize(nullptr));
  dob::os::setCurrentThreadPriority(dob::os::ThreadPriority::Highest);
  try {
    exchange_ = CreateExchange(operationCode, specialFunction);
    if (!exchange_) {
      result = rtcdError;
      return false;
    }
    // A start that fails says why through the operation's own result and final text.
    exchange_->UstawWyniki(&result, &finalCode, &finalText);
    if (exchange_->Rozpocznij()) return true;
    // A failed start that set no result of its own still ends as an error.
    if (result == 0) result = rtcdError;
    return false;
  } catch (...) {
    result = rtcdError;
    return false;
  }
}

bool COperationSteps::ThreadEnd() {
  const bool hadExchange = exchange_ != nullptr;
  if (hadExchange) {
    try {
      exchange_->Zakoncz();
    } catch (...) {
      result = rtcdError;
    }
    // Released even when Zakoncz raised, so no exchange is left behind.
    exchange_.reset();
  }
  if (apartmentEntered_) {
    CoUninitialize();
    apartmentEntered_ = false;
  }
  return hadExchange;
}

bool COperationSteps::Begin() {
  CUfStatusBase* status = getStatusProxy();
  if (status && status->Przerwij()) {
    result = rtcdAborted;
    return false;
  }
  return true;
}

bool COperationSteps::beginWorkEnd(bool (COperationSteps::*work)()) {
  // An abort has already set the result, so the step counts as handled and End is skipped.
  if (!Begin()) return true;
  (this->*work)();
  End();
  return true;
}

bool COperationSteps::DoWork() {
  result = 0;
  try {
    // Points the exchange at these fields again before the step runs.
    if (exchange_) exchange_->UstawWyniki(&result, &finalCode, &finalText);
    return dispatch();
  } catch (...) {
    // A step that fails by an exception fails the operation; the thread itself goes on to its end.
    result = rtcdError;
    return false;
  }
}

bool COperationSteps::dispatch() {
  switch (operationCode) {
    case opPrzeslijTowary: return beginWorkEnd(&COperationSteps::PrzeslijTowary);
    case opUsunTowary: return beginWorkEnd(&COperationSteps::UsunTowary);
    case opZmienTowary: {
      // Without a configuration, or when it reports CzyBrakZmianyCen, the goods are sent again in
      // full instead of changed.
      const bool resend = !config_ || config_->CzyBrakZmianyCen();
      return beginWorkEnd(resend ? &COperationSteps::PrzeslijTowary : &COperationSteps::ZmienTowary);
    }
    // These steps run without Begin and End, so no abort check precedes them.
    case opSprawdzTowary: SprawdzTowary(); return true;
    case opImportujTowary: return beginWorkEnd(&COperationSteps::ImportujTowary);
    case opOdbierzSprzedaz: return beginWorkEnd(&COperationSteps::OdbierzSprzedaz);
    case opUsunSprzedaz: return beginWorkEnd(&COperationSteps::UsunSprzedaz);
    case opAnulujOdbiorSprzedazy: return beginWorkEnd(&COperationSteps::AnulujOdbiorSprzedazy);
    case opTestujPolaczenie: TestujPolaczenie(); return true;
    case opFunkcjaSpecjalna: FunkcjaSpecjalna(); return true;
    case opAutokonfiguracja: Autokonfiguracja(); return true;
    case opOdczytajParam: OdczytajParam(); return true;
    default:
      result = rtcdError;
      return false;
  }
}

void COperationSteps::Czekaj(uint32_t milliseconds) {
  // Only waits longer than a second are reported to the host before sleeping.
  if (milliseconds > 1000) {
    if (CUfStatusBase* status = getStatusProxy()) {
      status->KodOperacja(dob::status::kodOczekiwanieNaGotowosc);
      status->KodStatus(dob::status::kodStatusWykonywanie);
    }
  }
  dob::os::sleepMs(milliseconds);
}
