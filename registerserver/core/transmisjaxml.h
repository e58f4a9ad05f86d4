// The exchange object of one operation of a universal driver (CTransmisjaXml): it writes ster_uni.xml into
// the device configuration's data folder, runs the device program there and reads what the program left:
// raport.xml (messages and the final status), prog_kom.xml (results per goods record, goods read from the
// device, sales) and obroty.xml (the kept copy of sales). Created by the operation thread when it starts and
// used by that thread alone.
//
// Its faces: CTransmisjaEksport for the goods consumers, CTransmisjaImport for the goods import and
// CTransmisjaSprzedaz for the sales import.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "framework/engine/seams.h"
#include "platform/os/devicelock.h"
#include "platform/xml/document.h"
#include "registerserver/core/streamedfile.h"
#include "registerserver/core/tekstytowarow.h"
#include "registerserver/core/towaruni.h"
#include "registerserver/core/uniconfig.h"
#include "registerserver/core/xmltext.h"

// End code of a reader whose list is exhausted.
inline constexpr int32_t kKoniecListy = static_cast<int32_t>(0x80000002u);

// The goods-writing face used by the goods consumers. Every goods operation of the universal drivers uses
// the same hooks.
class CTransmisjaEksport {
 public:
  virtual ~CTransmisjaEksport() = default;
  // Begins a batch.
  virtual bool Wyzeruj() = 0;
  // After a time-out of the queue: true to go on.
  virtual bool NaPrzekroczenieCzasu() = 0;
  // Ends a batch: saves the data file, runs the device program and reads the results.
  virtual void WyslijIOdbierz() = 0;
  // On an abort request: true to close the current batch.
  virtual bool NaPrzerwanie() = 0;
  virtual bool ZapiszTowar(CTowarUni& towar) = 0;
  virtual void UstawNumerPartii(int32_t number) = 0;
  virtual void WyzerujKodKonca() = 0;
};

// The goods-reading face (goods import).
class CTransmisjaImport {
 public:
  virtual ~CTransmisjaImport() = default;
  virtual bool OtworzTowary() = 0;
  virtual bool CzytajTowary(CTowarUni& towar) = 0;
  virtual int32_t KodKonca() const = 0;
  virtual void WyzerujKodKonca() = 0;
  virtual void UstawWszystkiePLU(unsigned char all) = 0;
  virtual void UstawPLUOd(const std::string& code) = 0;
  virtual void UstawPLUDo(const std::string& code) = 0;
  virtual void UstawRodzaje(unsigned char kinds) = 0;
};

// The sales-reading face (sales import).
class CTransmisjaSprzedaz {
 public:
  virtual ~CTransmisjaSprzedaz() = default;
  virtual bool CzytajSprzedaz() = 0;
  virtual bool CzytajObrot(CObrotTowaru& obrot) = 0;
  virtual void PoOdbiorzeSprzedazy() = 0;
  virtual void PoNieudanymOdbiorze() = 0;
  virtual int32_t KodKonca() const = 0;
  virtual void WyzerujKodKonca() = 0;
};

// The operation name of an operation code and a special function's number; empty when there is none.
std::string NazwaOperacji(int32_t operationCode, int32_t specialFunction);

class CTransmisjaXml : public CTransmisjaEksport, public CTransmisjaImport, public CTransmisjaSprzedaz {
 public:
  // How often a run of the device program looks for an abort request.
  static constexpr uint32_t kOkresSprawdzaniaMs = 100;

  CTransmisjaXml(int32_t operationCode, int32_t specialFunction, dob::unicore::OperationContext context);
  CTransmisjaXml(const CTransmisjaXml&) = delete;
  CTransmisjaXml& operator=(const CTransmisjaXml&) = delete;
  ~CTransmisjaXml() override;

  // The operation's result byte, final code and final text, written by the readers. Until they are bound
  // the object keeps its own.
  void UstawWyniki(unsigned char* result, int32_t* finalCode, std::string* finalText);
  unsigned char& Wynik() { return *m_wynik; }
  int32_t& KodKoncowy() { return *m_kodKoncowy; }
  std::string& TekstKoncowy() { return *m_tekstKoncowy; }

  void UstawKodKonca(int32_t code) { m_kodKonca = code; }
  int32_t KodKonca() const override { return m_kodKonca; }
  void WyzerujKodKonca() override { m_kodKonca = 0; }

  // Takes the device (its data folder) for this operation, deletes the previous run's prog_kom.xml,
  // ster_uni.xml and raport.xml (obroty.xml stays) and opens the root `Dane` with the operation's attributes.
  // Called once, right after construction. False, with the result 128 and the reason reported, when another
  // process holds the device or a file of the previous run cannot be deleted: nothing that run left is then
  // ever read as this run's.
  bool Rozpocznij();
  // Hooks of the operation steps: the connection check goes on, parameters are never read.
  bool CzyPolaczenieMozliwe() { return true; }
  bool OdczytajParametry() { return false; }
  // The connection test: runs the device program and answers its success.
  bool TestujPolaczenie();
  // Writes `Data` for the periodic reports (59, 60), runs the device program and, after a successful
  // "Konfiguracja" (35), marks the configuration configured and changed.
  void FunkcjaSpecjalna();

  // Closes `Dane` and saves ster_uni.xml (declaration, CR LF, the document on one line, no final line
  // break). False when the document was not started or the file cannot be written.
  bool Zakoncz();
  // Saves ster_uni.xml, runs the device program in the data folder and waits for it; with `withReport`
  // reads raport.xml. True when the program ran and (with the report) its result is neither error nor
  // aborted. A host abort while the program runs asks the program to stop, waits for its end and makes the
  // result 4.
  bool UruchomProgram(bool withReport);

  // Goods writing (CTransmisjaEksport).
  bool Wyzeruj() override;
  bool NaPrzekroczenieCzasu() override { return true; }
  void WyslijIOdbierz() override;
  bool NaPrzerwanie() override { return true; }
  bool ZapiszTowar(CTowarUni& towar) override;
  void UstawNumerPartii(int32_t number) override { m_numerPartii = number; }

  // Goods reading (CTransmisjaImport).
  bool OtworzTowary() override;
  bool CzytajTowary(CTowarUni& towar) override;
  void UstawWszystkiePLU(unsigned char all) override { m_wszystkiePLU = all; }
  void UstawPLUOd(const std::string& code) override { m_pluOd = code; }
  void UstawPLUDo(const std::string& code) override { m_pluDo = code; }
  void UstawRodzaje(unsigned char kinds) override { m_rodzaje = kinds; }

  // Sales reading (CTransmisjaSprzedaz).
  bool CzytajSprzedaz() override;
  bool CzytajObrot(CObrotTowaru& obrot) override;
  void PoOdbiorzeSprzedazy() override;
  void PoNieudanymOdbiorze() override;
  // Saves the loaded sales document as obroty.xml (as the device program wrote it, with a comment naming a new
  // hand-over id after its declaration), synced, then deletes prog_kom.xml. False, with the reason reported and
  // the result 128, when either fails: the sales are then not handed over and stay where they are.
  bool ZapiszObroty();
  // The hand-over id of the sales being read: the id of the kept copy (a copy made now, or the one taken from
  // obroty.xml); empty when there is no copy. The host is given it, so that a hand-over repeated after an
  // interruption is not stored twice.
  const std::string& IdOdbioru() const { return m_idOdbioru; }
  // Words of a read that the host may not have heard wait for it: a read of this run that handed nothing over
  // whose register cleared its sales said what it found (the moment its clearing could not see, ...), and its
  // results (prog_kom.xml) stay until the host has heard it, so that a run that dies first leaves those words for
  // the next operation (see zachowajPrzerwanyOdbior); or earlier reads' words that the start of this operation said
  // wait in slowa_odczytu.txt.
  bool SlowaOdczytuCzekaja() const { return m_slowaOdczytuCzekaja; }
  // The host has heard them: the read's results, which hold no sales, and the earlier reads' words go.
  void SlowaOdczytuUslyszane();
  // The result byte of a report type ("OK", "I", "W", "C", "E"; anything else 128).
  static unsigned char wynikTypuRaportu(const std::string& type);

  // Reading the device program's files.
  unsigned char CzytajRaport();
  bool WczytajRaport();
  void ZwolnijRaport();
  bool WczytajDane(int schemaId, const std::string& fileName);
  void BladPliku(const std::string& fileName);
  bool CzyPlikIstnieje(const std::string& name, bool report, bool inDataFolder);
  bool CzytajWyniki();

  // State, for the steps and for tests.
  int32_t LiczbaTowarow() const { return m_liczbaTowarow; }
  int32_t NumerPartii() const { return m_numerPartii; }
  dob::unicore::TekstyTowarow& IdTextMap() { return m_idTextMap; }
  int32_t OperationCode() const { return m_kodOperacji; }

 protected:
  // The data file's writer, for the elements of further operations (the fiscal-printer driver's document);
  // writing needs a started data file.
  dob::unicore::CZapisXml& Zapis() { return m_zapis; }
  bool CzyRozpoczety() const { return m_rozpoczety && m_zapis.CzyOtwarte(); }
  dob::unicore::OperationContext& Kontekst() { return m_ctx; }

 private:
  // A message of a report as the host gets it, and the whole report of a run.
  struct KomunikatOdczytu {
    int32_t kod = 0;
    std::string tekst;
  };
  struct RaportOdczytu {
    unsigned char wynik = 0;
    std::vector<KomunikatOdczytu> komunikaty;
    std::string czas;  // when the read ended, local time ("2026-12-14 12:00:01"); empty when not known
  };
  dob::unicore::UniConfig& config() const { return m_ctx.config; }
  std::string katalogDanych() const;
  std::string sciezkaProgramu() const;
  bool zablokujUrzadzenie();
  bool usunPlikPoprzedniejOperacji(const char* fileName);
  // Reports a data-folder file that could not be written or deleted (`format` takes the file name, the folder
  // and the reason) and fails the operation with that text.
  void bladPlikuWymiany(const char* format, const std::string& fileName, const std::error_code& error);
  std::string plikDanych(const std::string& fileName) const;
  void dodajAtrybutyKorzenia();
  bool czytajPotwierdzoneId(const std::function<void(int32_t)>& onId);
  std::optional<std::vector<int32_t>> potwierdzoneIdZDokumentu();
  // Counts `failed` goods records of the batch as failures; any at all make the run at least a warning.
  void zglosNiepowodzenia(int32_t failed);
  std::string naglowekDanych() const;
  void otworzStrumienDanych();
  void przelejDane();
  void zapiszCeny(CTowarUni& towar);
  void zapiszPolaWlasne(CTowarUni& towar);
  bool uruchomIZaczekaj(const std::string& program);
  void zglosBrakRaportu();
  bool brakMiejsca() const;
  bool czyKopiaSprzedazy(unsigned char result);
  bool zapiszKopieSprzedazy(const std::string& sales, const std::string& id, const RaportOdczytu& odczyt,
                            std::error_code& error);
  bool zachowajPrzerwanyOdbior();
  void powiedzCzekajaceSlowa();
  bool zachowajSlowaOdczytu(const RaportOdczytu& odczyt);
  bool zachowajChwileZerowania();
  // Says the words of an earlier read (a kept copy's, or those of a read whose driver died) as that read's, each
  // after the time of that read.
  void powiedzSlowaOdczytu(const RaportOdczytu& odczyt);
  bool usunDziennikZerowania();
  void zglosSprzedazWKasie(bool przekazana);
  std::optional<RaportOdczytu> raportOdczytu();
  static std::optional<KomunikatOdczytu> komunikatRaportu(const dob::xml::Node& komunikat);
  static int32_t kodKomunikatu(const std::string& type, int32_t number);
  static RaportOdczytu odczytKopii(const std::string& sales);
  static bool czySprzedaz(const dob::xml::Document& sales);
  static std::string nowyIdOdbioru();
  static std::string zIdOdbioru(const std::string& sales, const std::string& id, const RaportOdczytu& odczyt);
  static std::string idOdbioruKopii(const std::string& sales);
  void zglosKomunikat(const dob::xml::Node& komunikat);
  void zglosWynikRaportu(const dob::xml::Node& root, unsigned char& result);
  bool wczytajTowar(const dob::xml::Node& record, CTowarUni& towar);
  bool odrzucWedlugFiltra(const dob::xml::Node& record, CTowarUni& towar);
  bool nastepnyRekord(dob::xml::Node& record);
  std::string tekst(unsigned id, const char* fallback) const;

  dob::unicore::OperationContext m_ctx;
  dob::os::DeviceLock m_blokada;
  // How the last run of the device program ended (its exit code, 128 + n for a signal n); only for telling the
  // user why its report is missing or incomplete.
  std::optional<int> m_kodWyjscia;
  std::string m_idOdbioru;
  bool m_slowaOdczytuCzekaja = false;
  // The outcome of this operation's sales read as its device program reported it; none when no program ran.
  std::optional<unsigned char> m_wynikOdczytu;
  int32_t m_kodKonca = 0;
  dob::unicore::CZapisXml m_zapis;
  // ster_uni.xml as it is written: the text of m_zapis goes into it in pieces, so that the driver never holds
  // the whole data file. Not open (the folder refused the file): the whole text is written at the end.
  dob::unicore::StreamedFile m_strumienDanych;
  bool m_rozpoczety = false;
  dob::xml::Document m_dane;
  dob::xml::Node m_korzen;
  std::vector<dob::xml::Node> m_rekordy;
  dob::xml::Document m_raport;
  size_t m_pozycja = 0;
  int32_t m_liczbaTowarow = 0;
  int32_t m_kodOperacji;
  int32_t m_funkcjaSpecjalna;
  // The identifying text of each record of the batch, for the reports of its results.
  dob::unicore::TekstyTowarow m_idTextMap;
  unsigned char m_wlasnyWynik = 0;
  int32_t m_wlasnyKodKoncowy = 0;
  std::string m_wlasnyTekstKoncowy;
  unsigned char* m_wynik = &m_wlasnyWynik;
  int32_t* m_kodKoncowy = &m_wlasnyKodKoncowy;
  std::string* m_tekstKoncowy = &m_wlasnyTekstKoncowy;
  int32_t m_numerPartii = -1;
  unsigned char m_wszystkiePLU = 1;
  std::string m_pluOd;
  std::string m_pluDo;
  unsigned char m_rodzaje = 255;
};

// The exchange object as the engine's operation thread holds it. The thread's end hook does nothing: the
// data file is saved only when the device program runs.
class CTransmisjaOperacji final : public dob::engine::OperationExchange {
 public:
  explicit CTransmisjaOperacji(std::unique_ptr<CTransmisjaXml> transmisja) : m_transmisja(std::move(transmisja)) {}
  bool Rozpocznij() override { return m_transmisja->Rozpocznij(); }
  void UstawWyniki(unsigned char* result, int32_t* finalCode, std::string* finalText) override {
    m_transmisja->UstawWyniki(result, finalCode, finalText);
  }
  CTransmisjaXml& Transmisja() { return *m_transmisja; }

 private:
  std::unique_ptr<CTransmisjaXml> m_transmisja;
};
