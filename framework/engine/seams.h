#pragma once
// What the engine needs of the objects other parts of the system give it: the exchange object of one
// operation and the configuration object. Both are small interfaces so that the engine can be driven and
// tested without them.

#include <cstdint>
#include <memory>
#include <string>

class CConfigUF;

namespace dob::engine {

// The exchange object of one operation: created by the operation thread when it starts, deleted when it
// ends (never shared with another thread).
class OperationExchange {
 public:
  virtual ~OperationExchange() = default;
  // Prepares the operation; false keeps the work from running.
  virtual bool Rozpocznij() = 0;
  // The operation's end hook.
  virtual void Zakoncz() {}
  // Where the exchange object records the operation's outcome while it reads the device program's report.
  virtual void UstawWyniki(unsigned char* result, int32_t* finalCode, std::string* finalText) = 0;
};

// The configuration object as the engine drives it.
class EngineConfiguration {
 public:
  virtual ~EngineConfiguration() = default;
  // The configuration interface handed to the operation context (getCurrentConfig).
  virtual CConfigUF* ConfigUF() = 0;
  // The framework's last error, reported when loading the configuration failed.
  virtual std::string OstatniBlad() = 0;
  virtual int32_t KodOstatniegoBledu() = 0;
  // True when the model changes prices by sending the goods again (its descriptor lacks ZmianaCenTowarów).
  virtual bool CzyBrakZmianyCen() = 0;
  // Writes the configuration back to the host (when it holds a writer).
  virtual void ZapiszDoHosta() = 0;
  // Releases the host's configuration, maps, descriptor and prog_kom.cfg.
  virtual void Zwolnij() = 0;
};

}  // namespace dob::engine
