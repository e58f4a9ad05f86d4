// The host's other device configurations as the configuration dialogs walk them (DobUFKonfiguracjeInne):
// every configuration of the store except the one being edited, with cursors over all of them, over those of
// the same model and over those of the same driver. `InneUF` and `InnyDrv` give id 0 and the model text or the
// driver's name.
#pragma once

#include <vector>

#include "host/store.h"
#include "interfaces/idobuf.h"
#include "platform/com/object.h"

namespace dob::host {

class OtherConfigurations final : public dob::com::ComObject<OtherConfigurations, DobUFKonfiguracjeInne> {
 public:
  // The configurations of `store` other than `self` (a copy taken now).
  OtherConfigurations(const HostStore& store, const DeviceConfiguration& self);

  HRESULT MoveFirst(VARIANT_BOOL* pbVal) override;
  HRESULT MoveFirstUF(VARIANT_BOOL* pbVal) override;
  HRESULT MoveFirstDrv(VARIANT_BOOL* pbVal) override;
  HRESULT MoveNext(VARIANT_BOOL* pbVal) override;
  HRESULT MoveNextUF(VARIANT_BOOL* pbVal) override;
  HRESULT MoveNextDrv(VARIANT_BOOL* pbVal) override;
  HRESULT IsEOF(VARIANT_BOOL* pbVal) override;
  HRESULT get_InnaKonfiguracja(DOBKONFIGURACJA* pVal) override;
  HRESULT get_InnyIdDobUF(std::int32_t* pVal) override;
  HRESULT get_InnaNazwa(BSTR* pVal) override;
  HRESULT get_InnyMagazyn(DOBPROPERTY* pVal) override;
  HRESULT get_InnyKomputer(BSTR* pVal) override;
  HRESULT get_InneMedium(BSTR* pVal) override;
  HRESULT get_InneUF(DOBPROPERTY* pVal) override;
  HRESULT get_InnyDrv(DOBPROPERTY* pVal) override;

 private:
  enum class Filter { All, SameModel, SameDriver };
  bool matches(const DeviceConfiguration& device) const;
  HRESULT move(Filter filter, bool fromStart, VARIANT_BOOL* pbVal);
  const DeviceConfiguration* current() const;

  std::vector<DeviceConfiguration> others_;
  std::vector<HostEntry> warehouses_;
  std::string model_, driver_;
  Filter filter_ = Filter::All;
  size_t index_ = 0;
};

}  // namespace dob::host
