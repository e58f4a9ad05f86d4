// Test doubles of the universal driver core: a status and a progress proxy that record every call as a
// line of text, a configuration with public fields, and a private data folder per test.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "registerserver/core/uniconfig.h"

namespace unicoretest {

// Records each call as "Name(arguments)"; texts are code page 1250 as given.
class RecordingStatus final : public CUfStatusBase {
 public:
  std::vector<std::string> calls() const;
  // Only the calls whose line begins with one of the prefixes.
  std::vector<std::string> callsStartingWith(const std::vector<std::string>& prefixes) const;
  void clear();

  std::atomic<bool> abort{false};
  // When not negative: Przerwij answers true from that call on (counting from 0).
  std::atomic<int> abortFromCall{-1};
  std::atomic<int> przerwijCalls{0};
  std::atomic<int32_t> hostSuccesses{0};

  void KodOperacja(int32_t code) override;
  void Operacja(int resourceId) override;
  void Operacja(const std::string& text) override;
  void KodStatus(int32_t code) override;
  void Status(int resourceId) override;
  void Status(const std::string& text) override;
  void KodOpis(int32_t code, int32_t contextType, int32_t param, int32_t param2) override;
  void Opis(int resourceId, int32_t error, int32_t contextType, int32_t param, int32_t param2) override;
  void Opis(const std::string& text, int32_t error, int32_t contextType, int32_t param, int32_t param2) override;
  void KodStatusOpis(int32_t code) override;
  void StatusOpis(int resourceId, int32_t error) override;
  void StatusOpis(const std::string& text, int32_t error) override;
  void KodKoniec(RTCD type, int32_t code) override;
  void Koniec(RTCD type, int resourceId) override;
  void Koniec(RTCD type, const std::string& text) override;
  bool CzyKoniec() override { return false; }
  void Typ(RTCD type) override;
  RTCD Typ() override { return 0; }
  RTCD OpuscTyp(RTCD type) override { return type; }
  void Powodzenie(int32_t step) override;
  void Niepowodzenie(int32_t step) override;
  int32_t IlePowodzen() override { return hostSuccesses; }
  int32_t IleNiepowodzen() override { return 0; }
  void WyzerujSzum() override {}
  void Szum(int32_t) override {}
  bool Przerwij() override {
    const int call = przerwijCalls++;
    return abort || (abortFromCall >= 0 && call >= abortFromCall);
  }
  void ZablokujPrzerwanie(unsigned char) override {}
  void Wiatraczek() override {}
  void OpisOperacji(int) override {}
  void OpisOperacji(const std::string&) override {}
  bool UstawPowodzenie(int32_t objectId, const std::string& hostObjectId) override;

 private:
  void add(std::string line);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class RecordingProgress final : public CUfPasekPostepuBase {
 public:
  std::vector<std::string> calls() const;
  int32_t rosnijTotal() const;
  void Inicjuj() override { add("Inicjuj()"); }
  void Ostatni(int32_t value) override { add("Ostatni(" + std::to_string(value) + ")"); }
  void Krok(int32_t value) override { add("Krok(" + std::to_string(value) + ")"); }
  void Rosnij(int32_t step) override;
  void UstawNa(int32_t value) override { add("UstawNa(" + std::to_string(value) + ")"); }
  void Dopelnij() override { add("Dopelnij()"); }

 private:
  void add(std::string line);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  int32_t rosnij_ = 0;
};

class TestConfig final : public dob::unicore::UniConfig {
 public:
  std::string Nazwa() const override { return nazwa; }
  std::string KatalogDanych() const override { return katalogDanych; }
  std::string KatalogSterownika() const override { return katalogSterownika; }
  std::string PlikExe() const override { return plikExe; }
  std::string IdModelu() const override { return idModelu; }
  std::string ParametrModelu() const override { return parametrModelu; }
  int32_t IdentyfikatorTowaru(unsigned char kind) const override { return kind == 4 ? identOpakowania : identTowaru; }
  const dob::unicore::PositionMap& MapaCena() const override { return mapaCena; }
  const dob::unicore::PositionMap& MapaInne() const override { return mapaInne; }
  DATE NaglowekData1() const override { return data1; }
  DATE NaglowekData2() const override { return data2; }
  bool CzyUsuwanieSprzedazy() const override { return usuwanieSprzedazy; }
  int32_t& Skonfigurowany() override { return skonfigurowany; }
  bool UstawZmiane(bool changed) override { zmiana = changed; return true; }

  std::string nazwa = "Kasa testowa";
  std::string katalogDanych;
  std::string katalogSterownika;
  std::string plikExe = "devbase.exe";
  std::string idModelu = "devbase_TEST";
  std::string parametrModelu;
  int32_t identTowaru = 1;
  int32_t identOpakowania = 1;
  dob::unicore::MapPositions mapaCena{{{0, 1}}};
  dob::unicore::MapPositions mapaInne;
  DATE data1 = 0.0;
  DATE data2 = 0.0;
  bool usuwanieSprzedazy = false;
  int32_t skonfigurowany = 0;
  bool zmiana = false;
};

// A fresh folder under the user's private temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The folder as a code page 1250 path ending with '/'.
  std::string text() const { return path_.string() + "/"; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// The configuration library's resources are found by id (strings, schemas).
void linkConfigurationLibrary();

// "0x%08X" of a code, as the recorder writes codes.
std::string hex(int32_t code);

}  // namespace unicoretest
