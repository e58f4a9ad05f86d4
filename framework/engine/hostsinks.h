#pragma once
// The host's status, progress and dialog objects as the proxies call them, in the system's own types:
// texts are code page 1250 byte strings, numbers are IDL longs (int32_t). An implementation stands for one
// host object (see comsinks.h for the COM one): it turns texts into BSTR and raises a COM error when the
// host's call fails. Only the thread that owns the proxy calls these.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dob::engine {

// A goods or document the host is told went through (UstawPowodzenie).
struct SuccessReport {
  int32_t objectId = 0;
  std::string hostObjectId;
};

class StatusSink {
 public:
  virtual ~StatusSink() = default;

  // The host object behind this sink, so that binding the same object again changes nothing.
  virtual const void* identity() const = 0;
  // Whether the host offers the second version of the status interface.
  virtual bool hasVersion2() const = 0;

  virtual void Wiatraczek() = 0;
  virtual void Powodzenie(int32_t step) = 0;
  virtual void Niepowodzenie(int32_t step) = 0;
  virtual int32_t IlePowodzen() = 0;
  virtual int32_t IleNiepowodzen() = 0;
  virtual void Opis(const std::string& text, int32_t error) = 0;
  virtual void KodOpis(int32_t code) = 0;
  virtual void StatusOpis(const std::string& text, int32_t error) = 0;
  virtual void KodStatusOpis(int32_t code) = 0;
  virtual void Szum(int32_t step) = 0;
  virtual void WyzerujSzum() = 0;
  virtual void putOperacja(const std::string& text) = 0;
  virtual void KodOperacja(int32_t code) = 0;
  virtual void putStatus(const std::string& text) = 0;
  virtual void KodStatus(int32_t code) = 0;
  virtual void putTyp(unsigned char type) = 0;
  virtual unsigned char getTyp() = 0;
  virtual unsigned char OpuscTyp(unsigned char type) = 0;
  virtual bool getPrzerwij() = 0;
  // The 16-bit boolean as given (1 for true, not -1).
  virtual void putZablokujPrzerwanie(int16_t value) = 0;
  // The host's answer to put Koniec is not examined: an implementation does not raise for it.
  virtual void putKoniec(unsigned char type, const std::string& text) = 0;
  virtual void KodKoniec(unsigned char type, int32_t code) = 0;

  // Second version; called only when hasVersion2().
  virtual void Opis2(const std::string& text, int32_t error, int32_t contextType, int32_t param, int32_t param2) = 0;
  virtual void KodOpis2(int32_t code, int32_t contextType, int32_t param, int32_t param2) = 0;
  virtual void putOpisOperacji(const std::string& text) = 0;
  virtual void UstawPowodzenie(int32_t objectId, const std::string& hostObjectId) = 0;
  // The reports in their order, as UstawPowodzenie one by one (what this does; a sink whose host can take them
  // together hands them over in one go). `handedOn` counts the reports the host has or had offered to it: when a
  // report fails this raises, and the reports from `handedOn` on were not given to the host.
  virtual void UstawPowodzenia(std::span<const SuccessReport> reports, std::size_t& handedOn) {
    for (std::size_t i = 0; i < reports.size(); ++i) {
      if (handedOn < i + 1) handedOn = i + 1;  // a sink that handed them over already said so
      UstawPowodzenie(reports[i].objectId, reports[i].hostObjectId);
    }
  }
};

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual const void* identity() const = 0;
  virtual void Inicjuj() = 0;
  virtual void Dopelnij() = 0;
  virtual void UstawNa(int32_t value) = 0;
  virtual void Rosnij(int32_t step) = 0;
  virtual void putOstatni(int32_t value) = 0;
  virtual void putKrok(int32_t value) = 0;
};

class DialogSink {
 public:
  virtual ~DialogSink() = default;
  virtual const void* identity() const = 0;
  // Shows a message box with the Win32 style flags and returns the button chosen.
  virtual int32_t MessageBox(const std::string& text, const std::string& caption, int32_t type) = 0;
};

}  // namespace dob::engine
