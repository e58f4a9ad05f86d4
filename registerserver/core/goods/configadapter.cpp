/*
 * Reads one configuration mapping as a position map by index, giving -1 or an empty name outside
 * it, and wraps the configuration's five mappings for the adapter.
 */
#include "registerserver/core/goods/configadapter.h"

int32_t CMapaPozycji::DeviceId(int32_t index) const {
  return inside(index) ? m_mapa.DeviceList().Item(index).id : -1;
}

int32_t CMapaPozycji::HostId(int32_t index) const {
  // The host list can be shorter than Count(): an index past it reads as -1, which the goods
  // readers skip as a position with no host id.
  if (!inside(index) || index >= m_mapa.HostList().Count()) return -1;
  return m_mapa.HostList().Item(index).id;
}

std::string CMapaPozycji::DeviceName(int32_t index) const {
  return inside(index) ? m_mapa.DeviceList().Item(index).name : std::string();
}

std::string CMapaPozycji::HostName(int32_t index) const {
  if (!inside(index) || index >= m_mapa.HostList().Count()) return {};
  return m_mapa.HostList().Item(index).name;
}

CKonfiguracjaUni::CKonfiguracjaUni(CConfigUF& config, std::mutex* lock)
    : m_config(config),
      m_lock(lock),
      m_cena(config.MapaCena()),
      m_inne(config.MapaInne()),
      m_vat(config.MapaVAT()),
      m_jm(config.MapaJM()),
      m_dzialGrupa(config.MapaDzialGrupa()) {}
