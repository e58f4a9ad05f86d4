// A status proxy that records each call as a line of text ("Szum(1)", "KodStatusOpis(8000000C)"), for the
// tests of the printer layers.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "framework/engine/ufstatus.h"

namespace directprintertest {

// Every override either appends a line or returns a fixed answer: CzyKoniec and Przerwij never ask
// to stop, the counters report zero, and OpuscTyp gives back its argument. The code under test
// therefore runs as if the host never interrupts it.
class RecordingStatus final : public CUfStatusBase {
 public:
  // Returns a copy taken under the lock, so the caller may go through it while the printer thread
  // keeps adding lines.
  std::vector<std::string> calls() const;
  void clear();

  void KodOperacja(int32_t code) override { add("KodOperacja", code); }
  void Operacja(int resourceId) override { add("Operacja", resourceId); }
  void Operacja(const std::string& text) override { add("Operacja(" + text + ")"); }
  void KodStatus(int32_t code) override { addHex("KodStatus", code); }
  void Status(int resourceId) override { add("Status", resourceId); }
  void Status(const std::string& text) override { add("Status(" + text + ")"); }
  // Only the code is kept; the other three arguments are dropped, as in the Opis and StatusOpis
  // overloads.
  void KodOpis(int32_t code, int32_t, int32_t, int32_t) override { addHex("KodOpis", code); }
  void Opis(int resourceId, int32_t error, int32_t, int32_t, int32_t) override;
  void Opis(const std::string& text, int32_t error, int32_t, int32_t, int32_t) override;
  void KodStatusOpis(int32_t code) override { addHex("KodStatusOpis", code); }
  void StatusOpis(int resourceId, int32_t) override { add("StatusOpis", resourceId); }
  void StatusOpis(const std::string& text, int32_t) override { add("StatusOpis(" + text + ")"); }
  void KodKoniec(RTCD, int32_t code) override { addHex("KodKoniec", code); }
  void Koniec(RTCD type, int) override { add("Koniec", type); }
  void Koniec(RTCD type, const std::string&) override { add("Koniec", type); }
  bool CzyKoniec() override { return false; }
  void Typ(RTCD type) override { add("Typ", type); }
  RTCD Typ() override { return 0; }
  RTCD OpuscTyp(RTCD type) override { return type; }
  void Powodzenie(int32_t step) override { add("Powodzenie", step); }
  void Niepowodzenie(int32_t step) override { add("Niepowodzenie", step); }
  int32_t IlePowodzen() override { return 0; }
  int32_t IleNiepowodzen() override { return 0; }
  void WyzerujSzum() override { add("WyzerujSzum()"); }
  void Szum(int32_t step) override { add("Szum", step); }
  bool Przerwij() override { return false; }
  void ZablokujPrzerwanie(unsigned char) override {}
  void Wiatraczek() override { add("Wiatraczek()"); }
  void OpisOperacji(int) override {}
  void OpisOperacji(const std::string&) override {}
  bool UstawPowodzenie(int32_t, const std::string&) override { return true; }

 private:
  void add(std::string line);
  // Writes the value in decimal, as "Szum(1)"; codes meant to be read in hex go through addHex
  // instead.
  void add(const char* name, int64_t value) { add(std::string(name) + "(" + std::to_string(value) + ")"); }
  void addHex(const char* name, int32_t code);

  // Mutable so that the const calls() can lock it; it guards calls_, which add and clear change.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace directprintertest
