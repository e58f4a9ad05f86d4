// The model card of an installed model (DobUFWizytowkaUF, DobUFWizytowkaUF2), its list of special functions
// (DobUFFunSpecInfo) and the rules its goods-properties objects hand out (goodsproperties.h; the rules of one
// goods operation are a DobWlasnosciOperacjaTowaryExport).
//
// The card owns the model's descriptor object, which keeps its own copy of the installed-model entry, so a
// card outlives the driver card that made it. Properties objects carry the model's goods rules (those of the
// goods kind "Towar") when the descriptor can be read; without them every operation getter answers S_FALSE.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "framework/descriptor/goodsrules.h"
#include "framework/descriptor/ziverarero.h"
#include "interfaces/idobuf.h"
#include "platform/com/object.h"

namespace dob::dialogs {

// One special function of a model: its number and the string id of its name.
struct SpecialFunction {
  LONG id;
  UINT textId;
};
// The special functions of a capability word, in the order of their bits.
std::vector<SpecialFunction> specialFunctions(DWORD capabilities);

// The model card. Created through createModelCard.
class CWizytowkaUF final : public dob::com::ComObject<CWizytowkaUF, DobUFWizytowkaUF2> {
public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobUFWizytowkaUF2>,
                                              dob::com::Expose<DobUFWizytowkaUF, DobUFWizytowkaUF2>>;

  explicit CWizytowkaUF(std::unique_ptr<CZiverareroXml> descriptor) : m_descriptor(std::move(descriptor)) {}

  HRESULT get_IdUF(std::int32_t* pVal) override;
  HRESULT get_Typ(TYPUF* pVal) override;
  HRESULT get_NazwaUF(BSTR* pVal) override;
  HRESULT get_Producent(BSTR* pVal) override;
  HRESULT get_Dystrybutor(BSTR* pVal) override;
  HRESULT get_Marka(BSTR* pVal) override;
  HRESULT get_Model(BSTR* pVal) override;
  HRESULT get_Wersja(BSTR* pVal) override;
  HRESULT get_FunSpecInfo(DobUFFunSpecInfo** ppVal) override;
  HRESULT get_Wlasnosci(const GUID* riid, IUnknown** ppObject) override;
  HRESULT get_Operacje(std::int32_t* pVal) override;
  HRESULT get_IdentyfikatorTowaru(std::int32_t* pVal) override;
  HRESULT get_OddzielnyZbiorPLUOpakowan(VARIANT_BOOL* pVal) override;

private:
  std::unique_ptr<CZiverareroXml> m_descriptor;
  std::optional<std::vector<SpecialFunction>> m_functions;  // built on first use
};

// A new model card owning `descriptor`, as its DobUFWizytowkaUF; E_OUTOFMEMORY when it cannot be made.
HRESULT createModelCard(std::unique_ptr<CZiverareroXml> descriptor, DobUFWizytowkaUF** card);

// The list of special functions over its own copy of the pairs.
class CFunSpecInfo final : public dob::com::ComObject<CFunSpecInfo, DobUFFunSpecInfo> {
public:
  explicit CFunSpecInfo(std::vector<SpecialFunction> functions) : m_functions(std::move(functions)) {}

  HRESULT Pierwszy() override;
  HRESULT Nastepny() override;
  HRESULT get_CzyOstatni(VARIANT_BOOL* pVal) override;
  // Past the end: E_INVALIDARG with a null name or 0.
  HRESULT get_Nazwa(BSTR* pVal) override;
  HRESULT get_Id(std::int32_t* pVal) override;

private:
  bool atEnd() const { return m_cursor >= m_functions.size(); }

  std::vector<SpecialFunction> m_functions;
  std::size_t m_cursor = 0;
};

// The rules of one goods operation: its own copy of the rules with that operation's fields selected.
class CWlasnosciOperacjaTowaryExport final
    : public dob::com::ComObject<CWlasnosciOperacjaTowaryExport, DobWlasnosciOperacjaTowaryExport> {
public:
  CWlasnosciOperacjaTowaryExport(const CRegulyTowaru& rules, LONG operation);

  HRESULT get_OpakIs(VARIANT_BOOL* pVal) override;
  HRESULT get_KodPluIs(VARIANT_BOOL* pVal) override;
  HRESULT get_KodPluValid(VARIANT_BOOL* pVal) override;
  // The digits of the highest PLU number when the rules set one, else 6.
  HRESULT get_KodPluMaxLen(std::int32_t* pVal) override;
  HRESULT get_KodPluZeroBefore(VARIANT_BOOL* pVal) override;
  HRESULT get_KodPaskIs(VARIANT_BOOL* pVal) override;
  HRESULT get_KodPaskValid(VARIANT_BOOL* pVal) override;
  HRESULT get_KodPaskMaxLen(std::int32_t* pVal) override;
  HRESULT get_KodPaskZeroBefore(VARIANT_BOOL* pVal) override;
  HRESULT get_KodOpakIs(VARIANT_BOOL* pVal) override;
  HRESULT get_KodOpakValid(VARIANT_BOOL* pVal) override;
  HRESULT get_KodOpakMaxLen(std::int32_t* pVal) override;
  HRESULT get_KodOpakZeroBefore(VARIANT_BOOL* pVal) override;
  HRESULT get_NazwaIs(VARIANT_BOOL* pVal) override;
  HRESULT get_NazwaValid(VARIANT_BOOL* pVal) override;
  HRESULT get_NazwaMaxLen(std::int32_t* pVal) override;
  HRESULT get_NazwaProhibitedChars(BSTR* pVal) override;
  HRESULT get_NazwaAllowedCharsIn(BSTR* pVal) override;
  HRESULT get_VatIs(VARIANT_BOOL* pVal) override;
  HRESULT get_VatValid(VARIANT_BOOL* pVal) override;
  HRESULT get_DzialIs(VARIANT_BOOL* pVal) override;
  HRESULT get_DzialValid(VARIANT_BOOL* pVal) override;

private:
  CRegulyTowaru m_rules;
};

// The rules of a universal model's goods (those of the goods kind "Towar") for the goods-properties objects
// (goodsproperties.h): without them every operation answers S_FALSE; fiscal documents with packages are
// always allowed.
class DescriptorGoodsRules {
public:
  explicit DescriptorGoodsRules(std::optional<CRegulyTowaru> rules) : m_rules(std::move(rules)) {}
  // S_FALSE with a null output without rules; otherwise a new export object for the operation (0x100 goods
  // check, 0x10 sending, 0x40 deleting, 0x20 changing prices).
  HRESULT operation(LONG code, DobWlasnosciOperacjaTowaryExport** out) const;
  bool packagesAllowed() const { return true; }

private:
  std::optional<CRegulyTowaru> m_rules;
};

}  // namespace dob::dialogs
