#pragma once
// The steps of one operation and the operation thread that runs them. The engine stores the operation code
// (and a special function's number) before the thread starts; the thread creates the exchange object, runs
// the steps the code selects and leaves the outcome in the result, the final code and the final text, which
// the engine reads after the thread has ended.

#include <cstdint>
#include <memory>
#include <string>

#include "framework/engine/dobthread.h"
#include "framework/engine/seams.h"

// Operation codes.
enum OperationCode : int32_t {
  opPrzeslijTowary = 0x101,
  opUsunTowary = 0x102,
  opZmienTowary = 0x104,
  opSprawdzTowary = 0x108,
  opImportujTowary = 0x110,
  opOdbierzSprzedaz = 0x201,
  opUsunSprzedaz = 0x202,
  opAnulujOdbiorSprzedazy = 0x204,
  opTestujPolaczenie = 0x401,
  opFunkcjaSpecjalna = 0x402,
  opAutokonfiguracja = 0x404,
  opOdczytajParam = 0x408,
};

class COperationSteps {
 public:
  COperationSteps() = default;
  COperationSteps(const COperationSteps&) = delete;
  COperationSteps& operator=(const COperationSteps&) = delete;
  virtual ~COperationSteps();

  // Set by the engine.
  void SetConfiguration(dob::engine::EngineConfiguration* config) { config_ = config; }
  // Start of an operation (COM thread, no thread running): the outcome of the previous one is forgotten.
  void ResetForOperation();

  // Operation thread, start: apartment, priority, the exchange object and its start. An exception here makes
  // the result 128 and the start fails.
  virtual bool ThreadStart();
  // Operation thread, end: the exchange object's end hook; the object is deleted.
  virtual bool ThreadEnd();
  // The dispatch by operation code.
  virtual bool DoWork();

  // False, with result 4, when the host asks to abort.
  virtual bool Begin();
  virtual bool End() { return true; }

  // The work of each operation, done by the driver. Without an override a step fails with result 128.
  virtual bool SprawdzPolaczenie() { return unsupported(); }
  virtual bool PrzeslijTowary() { return unsupported(); }
  virtual bool ZmienTowary() { return unsupported(); }
  virtual bool UsunTowary() { return unsupported(); }
  virtual bool SprawdzTowary() { return unsupported(); }
  virtual bool ImportujTowary() { return unsupported(); }
  virtual bool OdbierzSprzedaz() { return unsupported(); }
  virtual bool UsunSprzedaz() { return unsupported(); }
  virtual bool AnulujOdbiorSprzedazy() { return unsupported(); }
  virtual bool TestujPolaczenie() { return unsupported(); }
  virtual bool FunkcjaSpecjalna() { return unsupported(); }
  virtual bool Autokonfiguracja() { return unsupported(); }
  virtual bool OdczytajParam() { return unsupported(); }

  // Pause with a notice: above 1000 ms the host is told "waiting for readiness" first.
  virtual void Czekaj(uint32_t milliseconds);

  // Outcome and parameters of the operation.
  dob::engine::OperationExchange* Exchange() const { return exchange_.get(); }
  int32_t operationCode = 0;
  unsigned char result = 0;      // 0 done, 4 aborted by the host, 128 failed
  int32_t finalCode = 0;         // a status code; 0 when the final status is a text
  std::string finalText;
  int32_t specialFunction = -1;
  unsigned char flag = 0;

 protected:
  // Creates the exchange object of the operation (nothing when the driver has none: the start fails).
  virtual std::unique_ptr<dob::engine::OperationExchange> CreateExchange(int32_t code, int32_t specialFunctionNr);
  dob::engine::EngineConfiguration* Configuration() const { return config_; }

 private:
  bool unsupported();
  bool dispatch();
  bool beginWorkEnd(bool (COperationSteps::*work)());

  dob::engine::EngineConfiguration* config_ = nullptr;
  std::unique_ptr<dob::engine::OperationExchange> exchange_;
  bool apartmentEntered_ = false;
};

// The operation thread: a worker whose start, end and work are the steps'.
class COperationThread final : public CDobWorkerThread {
 public:
  explicit COperationThread(COperationSteps& steps) : steps_(steps) {}
  ~COperationThread() override { WaitForExit(); }

  bool OnStart() override { return steps_.ThreadStart(); }
  bool OnEnd() override { return steps_.ThreadEnd(); }
  bool DoWork() override { return steps_.DoWork(); }

 private:
  COperationSteps& steps_;
};
