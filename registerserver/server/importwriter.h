// The host-facing side of a goods import (COM thread): the host's import settings, and one goods record read
// from the device written into the host's goods list through its goods-import and price-import sinks.
#pragma once

#include <cstdint>
#include <string>

#include "framework/engine/ufstatus.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "registerserver/core/goods/goodsproducer.h"
#include "registerserver/core/lockedqueues.h"
#include "registerserver/core/towaruni.h"
#include "registerserver/core/uniconfig.h"

class ImportWriter {
 public:
  // `prices` may be null when the price mapping has no used position. `maps` gives the VAT, unit and
  // department mappings.
  ImportWriter(DobUFPLUImport& goods, DobUFCenaImport* prices, const dob::unicore::UniConfig& config,
               GoodsRulesConfig& maps, CUfStatusBase& status);

  // The host's choice of goods (every code or a PLU range, the kinds) and its import mode.
  ImportFilter Ustawienia();
  int32_t Tryb();

  // The record the next ImportujTowar writes (overwritten for each record).
  CTowarUni& Towar() { return m_towar; }
  // Looks the record up in the host by PLU code and adds or updates it as the mode allows; a record the mode
  // does not allow is reported and counted as a failure.
  void ImportujTowar(int32_t mode);

  // Fills the host's record from the goods record and saves it: true when the host accepted it.
  bool ZapiszImport();
  // The fields only; false when the host refused one of them (reported).
  bool WypelnijTowar();

 private:
  void DodajTowar();
  void UaktualnijTowar();
  void odrzucWedlugTrybu(unsigned textId);
  void zglos(const std::string& text, int32_t code);
  void zglosPozycje(unsigned textId, int32_t code, const std::string& positionName);

  void ustawTekst(HRESULT (DobUFPLUImport::*put)(BSTR), const std::string& value);
  bool wypelnijNazwe();
  bool wypelnijCeny();
  bool wypelnijVAT();
  bool wypelnijGrupe();
  void wypelnijJM();
  void wypelnijPolaWlasne();
  void wypelnijKodyDodatkowe();

  dob::com::ComPtr<DobUFPLUImport> m_goods;
  dob::com::ComPtr<DobUFPLUImport2> m_goods2;
  dob::com::ComPtr<DobUFCenaImport> m_prices;
  const dob::unicore::UniConfig& m_config;
  GoodsRulesConfig& m_maps;
  CUfStatusBase& m_status;
  CTowarUni m_towar;
};

// A position of a mapping is used when the device has it and the host has mapped one of its own to it.
bool CzyPozycjaUzywana(const dob::unicore::PositionMap& map, int32_t index);
// Whether the price mapping has a used position, so that imported goods carry prices into the host.
bool CzyImportCen(const dob::unicore::PositionMap& prices);
