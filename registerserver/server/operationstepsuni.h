// The operation steps of the universal cash-register driver (COperationStepsUni): what the operation thread
// does for each operation code. The file work is the exchange object's (CTransmisjaXml); the goods
// operations consume the pipeline queues that the COM thread fills.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/engine/operationsteps.h"
#include "registerserver/core/pipeline.h"
#include "registerserver/core/transmisjaxml.h"
#include "registerserver/server/configadapter.h"

// Operation codes the steps send with KodOperacja.
namespace kodop {
inline constexpr int32_t kTestowaniePolaczenia = 17;
inline constexpr int32_t kPrzesylanieTowarow = 18;
inline constexpr int32_t kZmianaCen = 34;
inline constexpr int32_t kAutokonfiguracja = 49;
inline constexpr int32_t kUsuwanieTowarow = 50;
inline constexpr int32_t kDetekcjaPolaczenia = 65;
inline constexpr int32_t kSprawdzanieKodow = 82;
inline constexpr int32_t kSprawdzanieTowarow = 98;
}  // namespace kodop

// Final codes set by the steps.
namespace kodkoncowy {
inline constexpr int32_t kPolaczenieOK = 50;
inline constexpr int32_t kBrakPolaczenia = static_cast<int32_t>(0x80000033u);
inline constexpr int32_t kAutokonfiguracjaOK = 52;
inline constexpr int32_t kAutokonfiguracjaBlad = static_cast<int32_t>(0x80000035u);
inline constexpr int32_t kParametryOK = 54;
inline constexpr int32_t kDetekcjaBlad = static_cast<int32_t>(0x80000037u);
}  // namespace kodkoncowy

class COperationStepsUni : public COperationSteps {
 public:
  // Check parameter values of SprawdzTowary.
  static constexpr int32_t sprPLUKodPLU = 1;
  static constexpr int32_t sprPLUWszystko = 255;

  COperationStepsUni() = default;

  bool TestujPolaczenie() override;
  bool OdczytajParam() override;
  bool Autokonfiguracja() override;
  bool FunkcjaSpecjalna() override;
  bool PrzeslijTowary() override;
  bool ZmienTowary() override;
  bool UsunTowary() override;
  bool SprawdzTowary() override;

  // The autoconfiguration sequence: this driver has nothing to configure.
  virtual bool AutokonfiguracjaSekwencja() { return true; }

  CPipelineQueues& Queues() { return m_kolejki; }
  // The exchange object of the running operation (operation thread only; null outside an operation).
  CTransmisjaXml* Transmisja() const;

 protected:
  std::unique_ptr<dob::engine::OperationExchange> CreateExchange(int32_t code, int32_t specialFunctionNr) override;

 private:
  // The title and status of a step, then the abort test; false when the step must not run.
  bool naglowek(int32_t operationTitle, int32_t statusCode);
  bool konsumujTowary(int32_t operationTitle);

  CPipelineQueues m_kolejki;
  std::unique_ptr<CKonfiguracjaUni> m_konfiguracja;
};
