/*
 * Walks a snapshot of the store's device configurations, minus the one being edited, with one
 * forward cursor and three filters. Each MoveFirst and MoveNext variant sets the filter and goes
 * through the shared move, which advances index_ to the next matching entry. The getters read the
 * entry at index_ and answer E_UNEXPECTED once the cursor is past the end. Because move sets the
 * filter on every call, a MoveNext call uses its own filter, not the one the preceding MoveFirst
 * used.
 */
#include "host/otherconfigurations.h"

#include <algorithm>

#include "host/comhelpers.h"
#include "host/hostarrays.h"

namespace dob::host {

OtherConfigurations::OtherConfigurations(const HostStore& store, const DeviceConfiguration& self)
    : warehouses_(store.warehouses), model_(self.model), driver_(self.driver) {
  for (const auto& device : store.devices) {
    if (device.id != self.id) others_.push_back(device);
  }
  // The cursor starts past the end, so IsEOF is true and every getter fails until a MoveFirst
  // call.
  index_ = others_.size();
}

bool OtherConfigurations::matches(const DeviceConfiguration& device) const {
  switch (filter_) {
    case Filter::All: return true;
    case Filter::SameModel: return device.model == model_;
    case Filter::SameDriver: return device.driver == driver_;
  }
  // This line is reached only for a Filter value outside the three enumerators, and such an entry
  // never matches.
  return false;
}

HRESULT OtherConfigurations::move(Filter filter, bool fromStart, VARIANT_BOOL* pbVal) {
  if (pbVal == nullptr) return E_POINTER;
  filter_ = filter;
  // min pins index_ at the end once it is past it, so repeated MoveNext calls stay at EOF. For
  // example, with 3 entries and index_ 3, index_ + 1 is 4, which min caps back to 3.
  index_ = fromStart ? 0 : std::min(index_ + 1, others_.size());
  while (index_ < others_.size() && !matches(others_[index_])) ++index_;
  return putFlag(index_ < others_.size(), pbVal);
}

const DeviceConfiguration* OtherConfigurations::current() const {
  return index_ < others_.size() ? &others_[index_] : nullptr;
}

HRESULT OtherConfigurations::MoveFirst(VARIANT_BOOL* p) { return move(Filter::All, true, p); }
HRESULT OtherConfigurations::MoveFirstUF(VARIANT_BOOL* p) { return move(Filter::SameModel, true, p); }
HRESULT OtherConfigurations::MoveFirstDrv(VARIANT_BOOL* p) { return move(Filter::SameDriver, true, p); }
HRESULT OtherConfigurations::MoveNext(VARIANT_BOOL* p) { return move(Filter::All, false, p); }
HRESULT OtherConfigurations::MoveNextUF(VARIANT_BOOL* p) { return move(Filter::SameModel, false, p); }
HRESULT OtherConfigurations::MoveNextDrv(VARIANT_BOOL* p) { return move(Filter::SameDriver, false, p); }
HRESULT OtherConfigurations::IsEOF(VARIANT_BOOL* p) { return putFlag(current() == nullptr, p); }

HRESULT OtherConfigurations::get_InnaKonfiguracja(DOBKONFIGURACJA* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (current() == nullptr) return E_UNEXPECTED;
  makeSettingsBytes(current()->settings, pVal);
  return S_OK;
}

HRESULT OtherConfigurations::get_InnyIdDobUF(std::int32_t* pVal) {
  // A null pVal is reported as E_POINTER only when there is no current entry; otherwise it goes to
  // putValue as given.
  if (current() == nullptr) return pVal == nullptr ? E_POINTER : E_UNEXPECTED;
  return putValue(current()->id, pVal);
}

HRESULT OtherConfigurations::get_InnaNazwa(BSTR* pVal) {
  if (current() == nullptr) return pVal == nullptr ? E_POINTER : E_UNEXPECTED;
  return putText(current()->name, pVal);
}
HRESULT OtherConfigurations::get_InnyKomputer(BSTR* pVal) {
  if (current() == nullptr) return pVal == nullptr ? E_POINTER : E_UNEXPECTED;
  return putText(current()->computer, pVal);
}
HRESULT OtherConfigurations::get_InneMedium(BSTR* pVal) {
  if (current() == nullptr) return pVal == nullptr ? E_POINTER : E_UNEXPECTED;
  return putText(current()->medium, pVal);
}

HRESULT OtherConfigurations::get_InnyMagazyn(DOBPROPERTY* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (current() == nullptr) return E_UNEXPECTED;
  // An id absent from the warehouse list keeps the empty name; with duplicate ids, the last
  // entry's name wins.
  HostEntry warehouse{current()->warehouse, std::string(), 0};
  for (const auto& entry : warehouses_) {
    if (entry.id == warehouse.id) warehouse.name = entry.name;
  }
  makeProperty(warehouse, pVal);
  return S_OK;
}

HRESULT OtherConfigurations::get_InneUF(DOBPROPERTY* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (current() == nullptr) return E_UNEXPECTED;
  makeProperty({0, current()->model, 0}, pVal);
  return S_OK;
}

HRESULT OtherConfigurations::get_InnyDrv(DOBPROPERTY* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (current() == nullptr) return E_UNEXPECTED;
  makeProperty({0, current()->driver, 0}, pVal);
  return S_OK;
}

}  // namespace dob::host
