// The goods producer of a goods export (CPipelineProducer), its read-and-check part: on the COM thread it
// reads the host's current goods field by field into a goods record and checks every field the model
// handles against the model's goods rules. A record that fails is reported with messages naming the goods
// and is never pushed into the pipeline.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/descriptor/goodsrules.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "registerserver/core/towaruni.h"
#include "registerserver/core/uniconfig.h"

// What the checks read of the configuration besides UniConfig: the field words and rules of a goods kind and
// the VAT, unit and department/group mappings.
class GoodsRulesConfig {
 public:
  virtual ~GoodsRulesConfig() = default;
  virtual int32_t PolaRodzajuDlaOperacji(int32_t operation, unsigned char kind) = 0;
  virtual CRegulyTowaru RegulyRodzaju(unsigned char kind) = 0;
  virtual const dob::unicore::PositionMap& MapaVAT() = 0;
  virtual const dob::unicore::PositionMap& MapaJM() = 0;
  virtual const dob::unicore::PositionMap& MapaDzialGrupa() = 0;
};

class CPipelineProducer {
 public:
  // `flush` replays the status and progress proxies (the producer runs on the COM thread).
  CPipelineProducer(int32_t operationCode, dob::unicore::OperationContext context, GoodsRulesConfig& rules,
                    std::function<void()> flush = {});
  CPipelineProducer(const CPipelineProducer&) = delete;
  CPipelineProducer& operator=(const CPipelineProducer&) = delete;
  ~CPipelineProducer();

  // Binds the host's goods export, price export and department/group interface; asks the export for its
  // second and third versions (E_NOINTERFACE leaves them null, another failure raises a COM error).
  bool PodlaczEksport(DobUFPLUExport* goods, DobUFCenaExport* prices, DobUFDzialGrupa* groups);
  // The second form of attach: the goods export alone. A record's prices and departments/groups come from the
  // export's own `Ceny` and `Grupy`, asked for when the record's fields are read (the objects a host gives out
  // belong to its current record).
  bool Podlacz(DobUFPLUExport* goods);
  // Releases the record and the interfaces; E_POINTER (raised) when one of them is missing (after the second
  // form of attach, when the goods export is).
  void Release();

  // The walk over all goods, whatever their kind, in the order of the host's list: to the first (next) record
  // that the checks accept, reporting the others; false when the host closed the status or asked to abort. At
  // the end of the list true: the caller sees the end through CzyKoniecWszystkich.
  bool ReadFromFirst();
  bool ReadFromNext();
  // Whether the host's list is past its last record.
  bool CzyKoniecWszystkich();

  // Reads the host's current goods into a new record and checks it; true when it is accepted.
  bool CzytajISprawdz();
  // Makes, without using their answers, the host calls CzytajISprawdz will make for a record of the kind (every
  // kind for the walk over all goods): the walk runs it inside a read-ahead, so that reading a record costs one
  // round trip to a host in another process. Only reads of the current record: never an additional bar code
  // (they are read by moving through them) and, after the second form of attach, no price or group.
  void AskAheadForRecord(unsigned char kind);
  // Reports the current record as rejected.
  void ZglosOdrzucenie();
  // One check message: the goods description of the field set (fields read now when needed), the message
  // text and the bound the device takes when given (after a blank), sent with the status code, context 1, the
  // goods id and the field code.
  void ZglosBlad(uint32_t fieldSet, unsigned messageId, int32_t statusCode, int32_t fieldCode,
                 const std::string& bound = std::string());

  CTowarUni& Towar() { return *m_towar; }
  DobUFPLUExport2* Eksport2() const { return m_eksport2.get(); }

  // The description set of this export.
  uint32_t descriptionSet = 0x213;

 private:
  using Reader = bool (CPipelineProducer::*)();
  bool czytaj(uint32_t flag, Reader reader);
  bool czytajPole(uint32_t flag);
  bool czytajTyp();
  bool czytajSymbol();
  bool czytajKodPLU();
  bool czytajKodOpakowania();
  bool czytajKodKreskowy();
  bool czytajNazwe();
  bool czytajCeneOtwarta();
  bool czytajCeny();
  bool czytajVAT();
  bool czytajGrupe();
  bool czytajJM();
  bool czytajWagowy();
  bool czytajOpis();
  bool czytajUwagi();
  bool czytajSWW();
  bool czytajOkresWaznosci();
  bool czytajDateWaznosci();
  bool czytajPolaWlasne();
  bool czytajDodatkoweKody();
  // The price export and department/group interface of the current record.
  DobUFCenaExport& ceny();
  DobUFDzialGrupa& grupy();

  bool sprawdzKodPLU();
  bool sprawdzKodOpakowania();
  bool sprawdzKodKreskowy();
  bool sprawdzNazwe();
  bool sprawdzCeny();
  bool sprawdzJM();
  bool sprawdzOkresWaznosci();
  bool sprawdzPolaWlasne();
  bool sprawdzZnakiNazwy();
  void zglosZmianeZnaku();
  void zglosZaokraglenieCeny();
  void zglosZaDlugie(uint32_t fieldSet, unsigned messageId, int32_t statusCode, int32_t fieldCode, LONG longest);
  bool sprawdzKodKreskowyWgRegul(const CRegulyTowaru& rules, const std::string& code, uint32_t fieldSet,
                                 const unsigned (&messages)[3], const int32_t (&codes)[3], int32_t fieldCode);

  uint32_t opisanePola(uint32_t fieldSet);
  void zglos(const std::string& text, int32_t statusCode, int32_t fieldCode);
  std::string tekstKomunikatu(unsigned messageId) const;
  std::string tekstGranicy(unsigned messageId, const std::string& first, const std::string& second = {}) const;
  std::string granicaKoduPLU(const CRegulyTowaru& rules) const;
  std::string tekstHosta(HRESULT (DobUFPLUExport::*getter)(BSTR*));

  int32_t m_kodOperacji;
  dob::unicore::OperationContext m_ctx;
  GoodsRulesConfig& m_reguly;
  std::function<void()> m_flush;
  dob::com::ComPtr<DobUFPLUExport> m_eksport;
  dob::com::ComPtr<DobUFPLUExport2> m_eksport2;
  dob::com::ComPtr<DobUFPLUExport3> m_eksport3;
  dob::com::ComPtr<DobUFCenaExport> m_ceny;
  dob::com::ComPtr<DobUFDzialGrupa> m_grupy;
  bool m_zEksportu = false;  // prices and groups from the export, per record
  std::unique_ptr<CTowarUni> m_towar;
  CRegulyTowaru m_regulyRodzaju;
  uint32_t m_przeczytane = 0;
  uint32_t m_opisane = 0;
  std::string m_jednostka;
  // The name as the host gave it, before its conversion to code page 1250.
  std::u16string m_nazwaHosta;
};
