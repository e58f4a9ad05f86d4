// The goods-properties objects of a model card (DobUFWlasnosci and the interfaces built on it), over the rules
// of the card's model. `Rules` is a small value that answers
//   HRESULT operation(LONG code, DobWlasnosciOperacjaTowaryExport** out) const  // the rules of an operation
//   bool packagesAllowed() const                                                // DobDFWlasnosci's package switch
// for the codes below: the universal cards' descriptor rules (modelcard.h) and the direct printer's records.
#pragma once

#include <utility>

#include "dialogs/universal/answers.h"
#include "interfaces/idobuf.h"
#include "platform/com/object.h"

namespace dob::dialogs {

// The goods operations a properties object hands out rules for.
enum GoodsOperationCode : LONG { kGoodsCheck = 0x100, kGoodsSending = 0x10, kGoodsDeleting = 0x40, kGoodsPrices = 0x20 };

// The goods check, which every properties object hands out, over the rules.
template <class Derived, class Interface, class Rules>
class CGoodsPropertiesOf : public dob::com::ComObject<Derived, Interface> {
public:
  explicit CGoodsPropertiesOf(Rules rules) : m_rules(std::move(rules)) {}
  HRESULT get_OperacjaTowarySprawdz(DobWlasnosciOperacjaTowaryExport** p) override {
    return m_rules.operation(kGoodsCheck, p);
  }

protected:
  Rules m_rules;
};

// Sending and deleting goods as well (the cash registers' and the scales' interfaces).
template <class Derived, class Interface, class Rules>
class CGoodsSendingPropertiesOf : public CGoodsPropertiesOf<Derived, Interface, Rules> {
public:
  using CGoodsPropertiesOf<Derived, Interface, Rules>::CGoodsPropertiesOf;
  HRESULT get_OperacjaTowaryPrzeslij(DobWlasnosciOperacjaTowaryExport** p) override {
    return this->m_rules.operation(kGoodsSending, p);
  }
  HRESULT get_OperacjaTowaryUsun(DobWlasnosciOperacjaTowaryExport** p) override {
    return this->m_rules.operation(kGoodsDeleting, p);
  }
};

template <class Rules>
class CWlasnosciUFOf final : public CGoodsPropertiesOf<CWlasnosciUFOf<Rules>, DobUFWlasnosci, Rules> {
public:
  using CGoodsPropertiesOf<CWlasnosciUFOf<Rules>, DobUFWlasnosci, Rules>::CGoodsPropertiesOf;
};

template <class Rules>
class CWlasnosciKFWEOf final : public CGoodsSendingPropertiesOf<CWlasnosciKFWEOf<Rules>, DobKFWEWlasnosci, Rules> {
public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobKFWEWlasnosci>,
                                              dob::com::Expose<DobUFWlasnosci, DobKFWEWlasnosci>>;
  using CGoodsSendingPropertiesOf<CWlasnosciKFWEOf<Rules>, DobKFWEWlasnosci, Rules>::CGoodsSendingPropertiesOf;
};

template <class Rules>
class CWlasnosciKFOf final : public CGoodsSendingPropertiesOf<CWlasnosciKFOf<Rules>, DobKFWlasnosci, Rules> {
public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobKFWlasnosci>,
                                              dob::com::Expose<DobKFWEWlasnosci, DobKFWlasnosci>,
                                              dob::com::Expose<DobUFWlasnosci, DobKFWlasnosci>>;
  using CGoodsSendingPropertiesOf<CWlasnosciKFOf<Rules>, DobKFWlasnosci, Rules>::CGoodsSendingPropertiesOf;
  HRESULT get_OperacjaTowaryZmienCeny(DobWlasnosciOperacjaTowaryExport** p) override {
    return this->m_rules.operation(kGoodsPrices, p);
  }
};

template <class Rules>
class CWlasnosciWEOf final : public CGoodsSendingPropertiesOf<CWlasnosciWEOf<Rules>, DobWEWlasnosci, Rules> {
public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobWEWlasnosci>,
                                              dob::com::Expose<DobKFWEWlasnosci, DobWEWlasnosci>,
                                              dob::com::Expose<DobUFWlasnosci, DobWEWlasnosci>>;
  using CGoodsSendingPropertiesOf<CWlasnosciWEOf<Rules>, DobWEWlasnosci, Rules>::CGoodsSendingPropertiesOf;
};

template <class Rules>
class CWlasnosciDFOf final : public CGoodsPropertiesOf<CWlasnosciDFOf<Rules>, DobDFWlasnosci, Rules> {
public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobDFWlasnosci>,
                                              dob::com::Expose<DobUFWlasnosci, DobDFWlasnosci>>;
  using CGoodsPropertiesOf<CWlasnosciDFOf<Rules>, DobDFWlasnosci, Rules>::CGoodsPropertiesOf;
  // The rules' package switch as 0 or 1.
  HRESULT get_CzyMoznaRejFiskDokZOpak(VARIANT_BOOL* pVal) override {
    return answer(pVal, boolean(this->m_rules.packagesAllowed()));
  }
};

namespace goods_properties {
template <template <class> class Object, class Interface, class Rules>
HRESULT make(IUnknown** out, Rules rules) {
  return dob::com::createInstance<Object<Rules>>(nullptr, dob::com::iidOf<Interface>(), reinterpret_cast<void**>(out),
                                                 std::move(rules));
}
}  // namespace goods_properties

// A new properties object of the requested interface over `rules`; E_NOINTERFACE (and a null object) for an
// interface other than these five. `out` is set to null first.
template <class Rules>
HRESULT makeGoodsProperties(const GUID& riid, Rules rules, IUnknown** out) {
  using goods_properties::make;
  *out = nullptr;
  if (IsEqualIID(riid, IID_DobUFWlasnosci)) return make<CWlasnosciUFOf, DobUFWlasnosci>(out, std::move(rules));
  if (IsEqualIID(riid, IID_DobKFWEWlasnosci)) return make<CWlasnosciKFWEOf, DobKFWEWlasnosci>(out, std::move(rules));
  if (IsEqualIID(riid, IID_DobKFWlasnosci)) return make<CWlasnosciKFOf, DobKFWlasnosci>(out, std::move(rules));
  if (IsEqualIID(riid, IID_DobDFWlasnosci)) return make<CWlasnosciDFOf, DobDFWlasnosci>(out, std::move(rules));
  if (IsEqualIID(riid, IID_DobWEWlasnosci)) return make<CWlasnosciWEOf, DobWEWlasnosci>(out, std::move(rules));
  return E_NOINTERFACE;
}

}  // namespace dob::dialogs
