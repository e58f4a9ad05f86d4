// The configuration object (CConfigUF) as the universal driver core and the goods checks read it: thin
// adapters that forward to the configuration of the running operation.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "framework/config/configuf.h"
#include "framework/config/maps.h"
#include "registerserver/core/goods/goodsproducer.h"
#include "registerserver/core/uniconfig.h"

// One mapping of the configuration seen as the core's position map.
class CMapaPozycji final : public dob::unicore::PositionMap {
 public:
  explicit CMapaPozycji(const CMapPropertyGroupBase& map) : m_mapa(map) {}
  int32_t Count() const override { return m_mapa.Count(); }
  int32_t DeviceId(int32_t index) const override;
  int32_t HostId(int32_t index) const override;
  std::string DeviceName(int32_t index) const override;
  std::string HostName(int32_t index) const override;
  int32_t DefaultPosition() const override { return m_mapa.DeviceList().DefaultPosition(); }

 private:
  bool inside(int32_t index) const { return index >= 0 && index < Count(); }
  const CMapPropertyGroupBase& m_mapa;
};

// The configuration as the core reads it, and the goods rules as the goods checks read it. Given a lock, every
// call holds it: the configuration object caches what it reads of the descriptor as it is asked, so two threads
// that use one configuration (a printer driver's dispatcher reading goods while its job thread writes them) take
// turns. The maps are only read.
class CKonfiguracjaUni final : public dob::unicore::UniConfig, public GoodsRulesConfig {
  // Runs the call holding the lock, when there is one.
  template <class Call>
  decltype(auto) locked(Call call) const {
    std::unique_lock<std::mutex> guard;
    if (m_lock != nullptr) guard = std::unique_lock<std::mutex>(*m_lock);
    return call();
  }

 public:
  explicit CKonfiguracjaUni(CConfigUF& config, std::mutex* lock = nullptr);

  std::string Nazwa() const override { return locked([&] { return m_config.Nazwa(); }); }
  std::string KatalogDanych() const override { return locked([&] { return m_config.KatalogDanych(); }); }
  std::string KatalogSterownika() const override { return locked([&] { return m_config.KatalogSterownika(); }); }
  std::string PlikExe() const override { return locked([&] { return m_config.PlikExe(); }); }
  std::string IdModelu() const override { return locked([&] { return m_config.IdModelu(); }); }
  std::string ParametrModelu() const override { return locked([&] { return m_config.ParametrModelu(); }); }
  int32_t IdentyfikatorTowaru(unsigned char kind) const override {
    return locked([&] { return m_config.IdentyfikatorTowaru(kind); });
  }
  const dob::unicore::PositionMap& MapaCena() const override { return m_cena; }
  const dob::unicore::PositionMap& MapaInne() const override { return m_inne; }
  DATE NaglowekData1() const override { return locked([&] { return m_config.NaglowekData1(); }); }
  DATE NaglowekData2() const override { return locked([&] { return m_config.NaglowekData2(); }); }
  bool CzyUsuwanieSprzedazy() const override { return locked([&] { return m_config.CzyUsuwanieSprzedazy(); }); }
  int32_t& Skonfigurowany() override { return locked([&]() -> int32_t& { return m_config.Skonfigurowany(); }); }
  bool UstawZmiane(bool changed) override { return locked([&] { return m_config.UstawZmiane(changed); }); }
  std::string OstatniBlad() const override { return locked([&] { return m_config.OstatniBlad(); }); }
  int32_t KodOstatniegoBledu() const override { return locked([&] { return m_config.KodOstatniegoBledu(); }); }

  // GoodsRulesConfig.
  int32_t PolaRodzajuDlaOperacji(int32_t operation, unsigned char kind) override {
    return locked([&] { return m_config.PolaRodzajuDlaOperacji(operation, kind); });
  }
  CRegulyTowaru RegulyRodzaju(unsigned char kind) override {
    return locked([&] { return m_config.RegulyRodzaju(kind); });
  }
  const dob::unicore::PositionMap& MapaVAT() override { return m_vat; }
  const dob::unicore::PositionMap& MapaJM() override { return m_jm; }
  const dob::unicore::PositionMap& MapaDzialGrupa() override { return m_dzialGrupa; }

  CConfigUF& Config() { return m_config; }

 private:
  CConfigUF& m_config;
  std::mutex* m_lock;
  CMapaPozycji m_cena;
  CMapaPozycji m_inne;
  CMapaPozycji m_vat;
  CMapaPozycji m_jm;
  CMapaPozycji m_dzialGrupa;
};
