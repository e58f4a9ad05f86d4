// The operation steps of the universal cash-register driver (COperationStepsUni): what the operation thread
// does for each operation code. The file work is the exchange object's (CTransmisjaXml); the goods
// operations consume the pipeline queues that the COM thread fills.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/engine/operationsteps.h"
#include "registerserver/core/lockedqueues.h"
#include "registerserver/core/pipeline.h"
#include "registerserver/core/transmisjaxml.h"
#include "registerserver/core/goods/configadapter.h"

// Operation codes the steps send with KodOperacja.
namespace kodop {
inline constexpr int32_t kTestowaniePolaczenia = 17;
inline constexpr int32_t kPrzesylanieTowarow = 18;
inline constexpr int32_t kOdbieranieSprzedazy = 19;
inline constexpr int32_t kZmianaCen = 34;
inline constexpr int32_t kAutokonfiguracja = 49;
inline constexpr int32_t kUsuwanieTowarow = 50;
inline constexpr int32_t kUsuwanieSprzedazy = 51;
inline constexpr int32_t kDetekcjaPolaczenia = 65;
inline constexpr int32_t kImportTowarow = 66;
inline constexpr int32_t kUsuwaniePodatkowVAT = 67;
inline constexpr int32_t kSprawdzanieKodow = 82;
inline constexpr int32_t kAnulowanieOdbioruSprzedazy = 83;
inline constexpr int32_t kSprawdzanieTowarow = 98;
inline constexpr int32_t kZapisywanieTowarow = 114;
}  // namespace kodop

// Final codes set by the steps.
namespace kodkoncowy {
inline constexpr int32_t kPolaczenieOK = 50;
inline constexpr int32_t kBrakPolaczenia = static_cast<int32_t>(0x80000033u);
inline constexpr int32_t kAutokonfiguracjaOK = 52;
inline constexpr int32_t kAutokonfiguracjaBlad = static_cast<int32_t>(0x80000035u);
inline constexpr int32_t kParametryOK = 54;
inline constexpr int32_t kDetekcjaBlad = static_cast<int32_t>(0x80000037u);
inline constexpr int32_t kBrakTowarow = 0x40000071;
inline constexpr int32_t kBrakSprzedazy = 0x40000138;
inline constexpr int32_t kAnulowanoOdbiorSprzedazy = static_cast<int32_t>(0x80000142u);
}  // namespace kodkoncowy

// What the sales step of the operation thread and the COM thread's hand-over tell each other: the step
// signals that its reading has ended, the COM thread answers once it has closed or cancelled the fiscal
// document (having set whether the document was created first).
struct SalesHandOver {
  dob::os::AutoResetEvent readingEnded;
  dob::os::AutoResetEvent answered;
  std::atomic<bool> documentCreated{false};
  // A read that handed nothing over: the COM thread passed its words on to the host before it answered.
  std::atomic<bool> heard{false};
  // The hand-over id of the sales read (empty without a kept copy): written by the operation thread before it
  // signals readingEnded, read by the COM thread after it.
  std::string handOverId;

  void Reset();
  // The COM thread's answer.
  void Answer(bool created);
};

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
  bool ImportujTowary() override;
  bool OdbierzSprzedaz() override;
  bool UsunSprzedaz() override;
  bool AnulujOdbiorSprzedazy() override;

  // The autoconfiguration sequence: this driver has nothing to configure.
  virtual bool AutokonfiguracjaSekwencja() { return true; }

  CPipelineQueues& Queues() { return m_kolejki; }
  // Goods records of a goods import and sales records of a sales import, from this thread to the COM thread.
  CLockedItemQueue& ImportQueue() { return m_kolejkaImportu; }
  CLockedJobQueueEx& SalesQueue() { return m_kolejkaSprzedazy; }
  SalesHandOver& Sales() { return m_sprzedaz; }
  // Start of a goods or sales import, on the COM thread before the operation thread starts: records and
  // signals left by an earlier (aborted) import are dropped.
  void ResetImports();
  // The exchange object of the running operation (operation thread only; null outside an operation).
  CTransmisjaXml* Transmisja() const;

 protected:
  std::unique_ptr<dob::engine::OperationExchange> CreateExchange(int32_t code, int32_t specialFunctionNr) override;

 private:
  // The title and status of a step, then the abort test; false when the step must not run.
  bool naglowek(int32_t operationTitle, int32_t statusCode);
  bool konsumujTowary(int32_t operationTitle);
  void czytajTowary(CTransmisjaXml& exchange);
  void czytajSprzedaz();
  void przekazObrot(const CObrotTowaru& obrot);
  // After one record of a reader: true to read the next one. The list's end stops; any other end code, or a
  // record that could not be read, stops with the result 128 when no other outcome is set.
  bool dalejPoRekordzie(const CTransmisjaXml& exchange, bool read);

  CPipelineQueues m_kolejki;
  CLockedItemQueue m_kolejkaImportu;
  CLockedJobQueueEx m_kolejkaSprzedazy;
  SalesHandOver m_sprzedaz;
  std::unique_ptr<CKonfiguracjaUni> m_konfiguracja;
};
