#include "registerserver/server/operationstepsuni.h"

#include "framework/engine/opcontext.h"
#include "framework/engine/statuscodes.h"
#include "framework/engine/ufstatus.h"

using dob::status::kodStatusWykonywanie;
using dob::status::rtcdAborted;
using dob::status::rtcdError;

namespace {

CUfStatusBase& status() { return *getStatusProxy(); }

}  // namespace

std::unique_ptr<dob::engine::OperationExchange> COperationStepsUni::CreateExchange(int32_t code,
                                                                                   int32_t specialFunctionNr) {
  CConfigUF* config = Configuration() ? Configuration()->ConfigUF() : nullptr;
  if (config == nullptr || getStatusProxy() == nullptr || getProgressProxy() == nullptr) return nullptr;
  m_konfiguracja = std::make_unique<CKonfiguracjaUni>(*config);
  const dob::unicore::OperationContext context{*getStatusProxy(), *getProgressProxy(), getDialogProxy(),
                                               *m_konfiguracja};
  return std::make_unique<CTransmisjaOperacji>(std::make_unique<CTransmisjaXml>(code, specialFunctionNr, context));
}

CTransmisjaXml* COperationStepsUni::Transmisja() const {
  auto* exchange = dynamic_cast<CTransmisjaOperacji*>(Exchange());
  return exchange ? &exchange->Transmisja() : nullptr;
}

bool COperationStepsUni::naglowek(int32_t operationTitle, int32_t statusCode) {
  if (operationTitle != 0) status().KodOperacja(operationTitle);
  status().KodStatus(statusCode);
  return Begin() && Transmisja() != nullptr;
}

bool COperationStepsUni::TestujPolaczenie() {
  if (!naglowek(kodop::kTestowaniePolaczenia, kodStatusWykonywanie)) return false;
  const bool connected = Transmisja()->TestujPolaczenie();
  // A final status that the report reading already set stays.
  if (finalText.empty() && (result == 0 || result == rtcdError))
    finalCode = connected ? kodkoncowy::kPolaczenieOK : kodkoncowy::kBrakPolaczenia;
  return connected;
}

bool COperationStepsUni::OdczytajParam() {
  if (!naglowek(kodop::kDetekcjaPolaczenia, kodStatusWykonywanie)) return false;
  if (Transmisja()->OdczytajParametry()) {
    finalCode = kodkoncowy::kParametryOK;
    return true;
  }
  result = rtcdError;
  finalCode = kodkoncowy::kDetekcjaBlad;
  return false;
}

bool COperationStepsUni::Autokonfiguracja() {
  if (!naglowek(kodop::kAutokonfiguracja, kodStatusWykonywanie)) return false;
  if (AutokonfiguracjaSekwencja()) {
    finalCode = kodkoncowy::kAutokonfiguracjaOK;
    return true;
  }
  result = rtcdError;
  finalCode = kodkoncowy::kAutokonfiguracjaBlad;
  return false;
}

bool COperationStepsUni::FunkcjaSpecjalna() {
  if (!naglowek(0, 0)) return false;
  Transmisja()->FunkcjaSpecjalna();
  return result != rtcdError && result != rtcdAborted;
}

bool COperationStepsUni::konsumujTowary(int32_t operationTitle) {
  if (!naglowek(operationTitle, 0)) return false;
  ConsumerContext context{status(), *getProgressProxy(), *Transmisja(), result};
  m_kolejki.ConsumeQueue(context);
  return result == 0;
}

bool COperationStepsUni::PrzeslijTowary() { return konsumujTowary(kodop::kPrzesylanieTowarow); }
bool COperationStepsUni::ZmienTowary() { return konsumujTowary(kodop::kZmianaCen); }
bool COperationStepsUni::UsunTowary() { return konsumujTowary(kodop::kUsuwanieTowarow); }

bool COperationStepsUni::SprawdzTowary() {
  const int32_t parameter = m_kolejki.checkParameter;
  if (parameter == sprPLUKodPLU) {
    status().KodOperacja(kodop::kSprawdzanieKodow);
  } else {
    if (parameter == sprPLUWszystko) status().KodOperacja(kodop::kSprawdzanieTowarow);
    status().KodStatus(0);
  }
  if (!Begin() || Transmisja() == nullptr) return false;
  ConsumerContext context{status(), *getProgressProxy(), *Transmisja(), result};
  m_kolejki.ConsumeCheck(context);
  return result == 0;
}
