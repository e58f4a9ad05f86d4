// The status a fiscal print's exchange reports through: the job's status as it is, except that the host's abort
// request does not reach a device program that prints a receipt. A receipt is never cut short: an abort asked
// before its device program starts prints nothing (the job looks at the request itself), one asked later lets the
// receipt end whole, and the host hears that it was registered. A receipt cut in the middle would leave the printer
// with an open receipt or a payment whose answer never came, whose outcome nobody could tell.
#pragma once

#include "framework/engine/ufstatus.h"

namespace printerdriver {

class CStatusParagonuDF final : public CUfStatusBase {
 public:
  explicit CStatusParagonuDF(CUfStatusBase& job) : job_(job) {}

  bool Przerwij() override { return false; }

  void KodOperacja(int32_t code) override { job_.KodOperacja(code); }
  void Operacja(int resourceId) override { job_.Operacja(resourceId); }
  void Operacja(const std::string& text) override { job_.Operacja(text); }
  void KodStatus(int32_t code) override { job_.KodStatus(code); }
  void Status(int resourceId) override { job_.Status(resourceId); }
  void Status(const std::string& text) override { job_.Status(text); }
  void KodOpis(int32_t code, int32_t contextType, int32_t param, int32_t param2) override {
    job_.KodOpis(code, contextType, param, param2);
  }
  void Opis(int resourceId, int32_t error, int32_t contextType, int32_t param, int32_t param2) override {
    job_.Opis(resourceId, error, contextType, param, param2);
  }
  void Opis(const std::string& text, int32_t error, int32_t contextType, int32_t param, int32_t param2) override {
    job_.Opis(text, error, contextType, param, param2);
  }
  void KodStatusOpis(int32_t code) override { job_.KodStatusOpis(code); }
  void StatusOpis(int resourceId, int32_t error) override { job_.StatusOpis(resourceId, error); }
  void StatusOpis(const std::string& text, int32_t error) override { job_.StatusOpis(text, error); }
  void KodKoniec(RTCD type, int32_t code) override { job_.KodKoniec(type, code); }
  void Koniec(RTCD type, int resourceId) override { job_.Koniec(type, resourceId); }
  void Koniec(RTCD type, const std::string& text) override { job_.Koniec(type, text); }
  bool CzyKoniec() override { return job_.CzyKoniec(); }
  void Typ(RTCD type) override { job_.Typ(type); }
  RTCD Typ() override { return job_.Typ(); }
  RTCD OpuscTyp(RTCD type) override { return job_.OpuscTyp(type); }
  void Powodzenie(int32_t step) override { job_.Powodzenie(step); }
  void Niepowodzenie(int32_t step) override { job_.Niepowodzenie(step); }
  int32_t IlePowodzen() override { return job_.IlePowodzen(); }
  int32_t IleNiepowodzen() override { return job_.IleNiepowodzen(); }
  void WyzerujSzum() override { job_.WyzerujSzum(); }
  void Szum(int32_t step) override { job_.Szum(step); }
  void ZablokujPrzerwanie(unsigned char block) override { job_.ZablokujPrzerwanie(block); }
  void Wiatraczek() override { job_.Wiatraczek(); }
  void OpisOperacji(int resourceId) override { job_.OpisOperacji(resourceId); }
  void OpisOperacji(const std::string& text) override { job_.OpisOperacji(text); }
  bool UstawPowodzenie(int32_t objectId, const std::string& hostObjectId) override {
    return job_.UstawPowodzenie(objectId, hostObjectId);
  }

 private:
  CUfStatusBase& job_;
};

}  // namespace printerdriver
