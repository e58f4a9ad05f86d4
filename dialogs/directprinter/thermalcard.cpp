// The direct printer's driver card (see thermalcard.h).
#include "dialogs/directprinter/thermalcard.h"

#include <vector>

#include "dialogs/universal/answers.h"
#include "dialogs/universal/cardpage.h"
#include "dialogs/universal/goodsproperties.h"
#include "dialogs/universal/library.h"
#include "dialogs/universal/modelcard.h"
#include "framework/descriptor/kindwords.h"
#include "platform/com/bstr.h"
#include "platform/os/resources.h"
#include "platform/text/codepage.h"
#include "platform/text/format.h"

namespace dob::dialogs::thermaldlg {

namespace {

using thermal::CRegulyTowaruThermal;
using thermal::ThermalAboutRecord;
using thermal::ThermalModelRecord;

// Id 0 gives an empty string without a resource lookup. Any other id is cast to unsigned, so a
// negative id becomes a large unsigned id.
std::string resource(int32_t id) {
  return id == 0 ? std::string() : dob::os::resourceString(static_cast<unsigned>(id));
}

}  // namespace

// A linear scan over modelCount entries that loads each name string from resources before
// comparing it. A modelCount of zero or less returns null at once, and with duplicate names the
// earliest record wins.
const ThermalModelRecord* findModel(const ThermalAboutRecord& about, const std::string& name) {
  for (int32_t i = 0; i < about.modelCount; ++i) {
    if (resource(about.models[i].nameId) == name) return &about.models[i];
  }
  return nullptr;
}

// --- the card page ------------------------------------------------------------------------------------------

CThermalCardPP::CThermalCardPP() {
  constexpr const char* kName = "Nazwa:";
  constexpr const char* kProducer = "Producent:";
  // Each group is added before the texts that name it as their parent. The device group's title is
  // bound to deviceGroupTitle, which only fill sets.
  m_controls.group(kIdDeviceGroup, deviceGroupTitle);
  m_controls.text(kIdModelName, kName, modelName, kIdDeviceGroup);
  m_controls.text(kIdModelProducer, kProducer, modelProducer, kIdDeviceGroup);
  m_controls.group(kIdDriverGroup, "Informacja o sterowniku");
  m_controls.text(kIdDriverName, kName, driverName, kIdDriverGroup);
  m_controls.text(kIdDriverProducer, kProducer, driverProducer, kIdDriverGroup);
  m_controls.text(kIdDriverVersion, "Wersja:", driverVersion, kIdDriverGroup);
  m_controls.button(IDCANCEL, "&Zamknij", close);
  // Hidden until setStandalone(true), so the page shows no close button as a sheet tab.
  close.visible = false;
}

std::string CThermalCardPP::title() const { return dob::text::utf8ToCp1250("Właściwości"); }

// The flag and the button's visibility change together, so standalone() always matches what is
// shown.
void CThermalCardPP::setStandalone(bool standalone) {
  m_standalone = standalone;
  close.visible = standalone;
}

void CThermalCardPP::fill(const ThermalAboutRecord& about, const std::string& name) {
  const ThermalModelRecord* model = findModel(about, name);
  // Returns before any text is written, so the driver texts also keep their old values for an
  // unknown model.
  if (model == nullptr) return;
  driverName.text = resource(static_cast<int32_t>(about.idsNazwa));
  driverProducer.text = resource(static_cast<int32_t>(about.idsProducent));
  driverVersion.text = resource(static_cast<int32_t>(about.idsWersja));
  modelName.text = resource(model->nameId);
  modelProducer.text = model->producer != nullptr ? resource(model->producer->producerId) : std::string();
  // A model without a producer gets an empty producer text and device kind 0.
  const LONG kind = model->producer != nullptr ? model->producer->deviceKind : 0;
  // The kind's word, in the locative case and lower case, is inserted into the resource format
  // string kStrDeviceGroupTitle.
  const std::string word = SlowoRodzaju(kind, kCaseLocative, false, kWordLower);
  deviceGroupTitle.text = dob::text::format(dob::os::resourceString(kStrDeviceGroupTitle).c_str(), word.c_str());
}

std::string ThermalCardSheetPage::caption() const { return dob::text::utf8ToCp1250("Wizytówka"); }

// --- CThermalAbout ------------------------------------------------------------------------------------------

HRESULT CThermalAbout::FinalConstruct() {
  // Returns E_FAIL when loading leaves no data. data() dereferences Dane() without any check.
  EntryScope scope;
  m_about.Wczytaj();
  return m_about.Dane() != nullptr ? S_OK : E_FAIL;
}

CThermalAbout::~CThermalAbout() {
  EntryScope scope;
  m_about.Zwolnij();
}

HRESULT CThermalAbout::Pokaz() { return S_OK; }

// The BSTR is converted to CP1250 so that findModel compares it with the CP1250 resource strings.
// The dialog's outcome is not read, and the result is S_OK even for an unknown name.
HRESULT CThermalAbout::PokazDrvUF(BSTR bstrUF) {
  EntryScope scope;
  CThermalCardPP card;
  card.setStandalone(true);
  card.fill(data(), dob::com::cp1250FromBstr(bstrUF));
  dob::ui::runDialog(card);
  return S_OK;
}

HRESULT CThermalAbout::text(unsigned id, BSTR* out) {
  // A null out pointer is rejected before the entry scope is opened.
  if (out == nullptr) return E_POINTER;
  EntryScope scope;
  return answerText(out, dob::os::resourceString(id));
}

// Each of these eight getters passes one resource id from the about record to text().
HRESULT CThermalAbout::get_DriverCLSID(BSTR* pVal) { return text(data().idsDriverCLSID, pVal); }
HRESULT CThermalAbout::get_DialogCLSID(BSTR* pVal) { return text(data().idsDialogCLSID, pVal); }
HRESULT CThermalAbout::get_AboutCLSID(BSTR* pVal) { return text(data().idsAboutCLSID, pVal); }
HRESULT CThermalAbout::get_Nazwa(BSTR* pVal) { return text(data().idsNazwa, pVal); }
HRESULT CThermalAbout::get_Wersja(BSTR* pVal) { return text(data().idsWersja, pVal); }
HRESULT CThermalAbout::get_Producent(BSTR* pVal) { return text(data().idsProducent, pVal); }
HRESULT CThermalAbout::get_NazwaDVC(BSTR* pVal) { return text(data().idsNazwaDVC, pVal); }
HRESULT CThermalAbout::get_NazwaPlikuPomocy(BSTR* pVal) { return text(data().idsNazwaPlikuPomocy, pVal); }

HRESULT CThermalAbout::get_IloscUF(std::int32_t* pVal) { return answer(pVal, data().modelCount); }

HRESULT CThermalAbout::Wczytaj(BSTR bstrUF, DobUFWizytowkaUF** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  EntryScope scope;
  const ThermalModelRecord* model = findModel(data(), dob::com::cp1250FromBstr(bstrUF));
  if (model == nullptr) return E_INVALIDARG;
  return dob::com::createObject<CThermalModelCard>(ppVal, *model);
}

HRESULT CThermalAbout::Pierwszy() {
  // Starts an iteration: Pierwszy, then get_WizytowkaUF and Nastepny until get_CzyOstatni is true.
  m_position = 0;
  return S_OK;
}

// The position stops one past the last model, so it never wraps round to a valid index.
HRESULT CThermalAbout::Nastepny() {
  // With 3 models, repeated calls move the position 0, 1, 2, 3, and further calls leave it at 3.
  if (m_position < data().modelCount) ++m_position;
  return S_OK;
}

HRESULT CThermalAbout::get_CzyOstatni(VARIANT_BOOL* pVal) {
  // True only once the position has passed the last model, not while it is on it. With 3 models
  // this is false at 2 and true at 3, and with no models it is true right after Pierwszy.
  return answer(pVal, boolean(m_position >= data().modelCount));
}

HRESULT CThermalAbout::get_WizytowkaUF(DobUFWizytowkaUF** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  if (m_position < 0 || m_position >= data().modelCount) return E_INVALIDARG;
  // The card keeps a reference to the record in the about data, so that record must outlive the
  // card.
  return dob::com::createObject<CThermalModelCard>(ppVal, data().models[m_position]);
}

// --- CThermalModelCard --------------------------------------------------------------------------------------

namespace {

// Field is a pointer to a member of the producer record holding a resource id. A model without a
// producer yields an empty text, and a null out yields E_POINTER before the entry scope is opened.
template <class Field>
HRESULT producerText(const ThermalModelRecord& model, Field field, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  EntryScope scope;
  return answerText(out, model.producer != nullptr ? resource(model.producer->*field) : std::string());
}

}  // namespace

HRESULT CThermalModelCard::get_IdUF(std::int32_t* pVal) { return answer(pVal, m_model.code); }

HRESULT CThermalModelCard::get_Typ(TYPUF* pVal) {
  // The device kind is passed through as TYPUF; a model without a producer reports 0.
  return answer(pVal, static_cast<TYPUF>(m_model.producer != nullptr ? m_model.producer->deviceKind : 0));
}

HRESULT CThermalModelCard::get_NazwaUF(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  EntryScope scope;
  return answerText(pVal, resource(m_model.nameId));
}

HRESULT CThermalModelCard::get_Producent(BSTR* pVal) {
  return producerText(m_model, &thermal::ThermalProducerRecord::producerId, pVal);
}
HRESULT CThermalModelCard::get_Dystrybutor(BSTR* pVal) {
  return producerText(m_model, &thermal::ThermalProducerRecord::distributorId, pVal);
}
HRESULT CThermalModelCard::get_Marka(BSTR* pVal) {
  return producerText(m_model, &thermal::ThermalProducerRecord::brandId, pVal);
}

HRESULT CThermalModelCard::get_Model(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  EntryScope scope;
  return answerText(pVal, resource(m_model.modelId));
}

HRESULT CThermalModelCard::get_Wersja(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  EntryScope scope;
  return answerText(pVal, resource(m_model.versionId));
}

HRESULT CThermalModelCard::get_FunSpecInfo(DobUFFunSpecInfo** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  std::vector<SpecialFunction> functions;
  // The null check on specialFunctions is repeated on every pass, so a null array with a positive
  // count gives an empty list. Each entry copies its number and its name id, the latter cast to
  // UINT.
  for (int32_t i = 0; m_model.specialFunctions != nullptr && i < m_model.specialFunctionCount; ++i) {
    functions.push_back({m_model.specialFunctions[i].number, static_cast<UINT>(m_model.specialFunctions[i].nameId)});
  }
  return dob::com::createObject<CFunSpecInfo>(ppVal, std::move(functions));
}

HRESULT CThermalModelCard::get_Wlasnosci(const GUID* riid, IUnknown** ppObject) {
  if (ppObject == nullptr || riid == nullptr) return E_POINTER;
  *ppObject = nullptr;
  const uint8_t kind = m_model.producer != nullptr ? m_model.producer->deviceKind : 0;
  if (kind != 1 && kind != 2 && kind != 8) return E_NOINTERFACE;
  // The rules are built from the model's goods-rule set and its kind; makeGoodsProperties picks
  // the object for riid.
  return makeGoodsProperties(*riid, ThermalGoodsRules(m_model.goodsRules, kind), ppObject);
}

HRESULT CThermalModelCard::get_Operacje(std::int32_t* pVal) { return answer(pVal, m_model.operations); }

HRESULT CThermalModelCard::get_IdentyfikatorTowaru(std::int32_t* pVal) { return answer(pVal, m_model.goodsIdentifier); }

HRESULT CThermalModelCard::get_OddzielnyZbiorPLUOpakowan(VARIANT_BOOL* pVal) {
  return answer<VARIANT_BOOL>(pVal, m_model.separatePackagePlu ? -1 : 0);
}

// --- goods rules --------------------------------------------------------------------------------------------

// A printer's set holds the goods check and a package switch; a cash register's or a scale's the goods check
// and three more rule objects. Each is read only where its kind has it.
const CRegulyTowaruThermal* ThermalGoodsRules::rules(Operation operation) const {
  // A null set, or a set whose count is below 1, gives null for every operation.
  if (!used()) return nullptr;
  // The goods check is served for every kind that reaches this line.
  if (operation == kCheck) return m_set->goodsCheck;
  // Only kinds 1 and 8 have the other three operations. For example, kind 2 asked for kSending
  // gets null, and operation() then answers S_FALSE.
  if (m_kind != 1 && m_kind != 8) return nullptr;
  switch (operation) {
    case kSending:
      return m_set->sending;
    case kDeleting:
      return m_set->deleting;
    case kPrices:
      return m_set->prices;
    default:
      return nullptr;
  }
}

// Requires kind 2 as well as the set's own flag, so the flag is ignored for every other kind.
bool ThermalGoodsRules::packagesAllowed() const { return used() && m_kind == 2 && m_set->packagesAllowed; }

HRESULT ThermalGoodsRules::operation(LONG code, DobWlasnosciOperacjaTowaryExport** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Any code other than the three named ones maps to kCheck, so an unknown code returns the check
  // rules rather than an error.
  const Operation operation = code == kGoodsSending    ? kSending
                              : code == kGoodsDeleting ? kDeleting
                              : code == kGoodsPrices   ? kPrices
                                                       : kCheck;
  const CRegulyTowaruThermal* found = rules(operation);
  if (found == nullptr) return S_FALSE;
  // The new object keeps a reference to the rule record, which must outlive it.
  return dob::com::createObject<CThermalOperacjaTowary>(out, *found);
}

// --- the rules of one operation -----------------------------------------------------------------------------

namespace {

HRESULT answerBool(VARIANT_BOOL* out, bool value) { return answer(out, boolean(value)); }

// An empty list becomes a null BSTR rather than an empty one. No entry scope is opened here.
HRESULT answerRuleText(BSTR* out, const std::string& cp1250) {
  if (out == nullptr) return E_POINTER;
  *out = cp1250.empty() ? nullptr : dob::com::bstrFromCp1250(cp1250);
  return S_OK;
}

}  // namespace

// Each getter forwards to the rule object unchanged; booleans go through boolean() before they are
// answered.
HRESULT CThermalOperacjaTowary::get_OpakIs(VARIANT_BOOL* p) { return answerBool(p, m_rules.OpakIs()); }
HRESULT CThermalOperacjaTowary::get_KodPluIs(VARIANT_BOOL* p) { return answerBool(p, m_rules.KodPluIs()); }
HRESULT CThermalOperacjaTowary::get_KodPluValid(VARIANT_BOOL* p) { return answerBool(p, m_rules.KodPluValid()); }
HRESULT CThermalOperacjaTowary::get_KodPluMaxLen(std::int32_t* p) { return answer(p, m_rules.KodPluMaxLen()); }
HRESULT CThermalOperacjaTowary::get_KodPluZeroBefore(VARIANT_BOOL* p) {
  return answerBool(p, m_rules.KodPluZeroBefore());
}
HRESULT CThermalOperacjaTowary::get_KodPaskIs(VARIANT_BOOL* p) { return answerBool(p, m_rules.KodPaskIs()); }
HRESULT CThermalOperacjaTowary::get_KodPaskValid(VARIANT_BOOL* p) { return answerBool(p, m_rules.KodPaskValid()); }
HRESULT CThermalOperacjaTowary::get_KodPaskMaxLen(std::int32_t* p) { return answer(p, m_rules.KodPaskMaxLen()); }
HRESULT CThermalOperacjaTowary::get_KodPaskZeroBefore(VARIANT_BOOL* p) {
  return answerBool(p, m_rules.KodPaskZeroBefore());
}
HRESULT CThermalOperacjaTowary::get_KodOpakIs(VARIANT_BOOL* p) { return answerBool(p, m_rules.KodOpakIs()); }
HRESULT CThermalOperacjaTowary::get_KodOpakValid(VARIANT_BOOL* p) { return answerBool(p, m_rules.KodOpakValid()); }
HRESULT CThermalOperacjaTowary::get_KodOpakMaxLen(std::int32_t* p) { return answer(p, m_rules.KodOpakMaxLen()); }
HRESULT CThermalOperacjaTowary::get_KodOpakZeroBefore(VARIANT_BOOL* p) {
  return answerBool(p, m_rules.KodOpakZeroBefore());
}
HRESULT CThermalOperacjaTowary::get_NazwaIs(VARIANT_BOOL* p) { return answerBool(p, m_rules.NazwaIs()); }
HRESULT CThermalOperacjaTowary::get_NazwaValid(VARIANT_BOOL* p) { return answerBool(p, m_rules.NazwaValid()); }
HRESULT CThermalOperacjaTowary::get_NazwaMaxLen(std::int32_t* p) { return answer(p, m_rules.NazwaMaxLen()); }
HRESULT CThermalOperacjaTowary::get_NazwaProhibitedChars(BSTR* p) {
  // Both character lists go through answerRuleText, so an empty list reaches the caller as a null
  // BSTR.
  return answerRuleText(p, m_rules.NazwaProhibitedChars());
}
HRESULT CThermalOperacjaTowary::get_NazwaAllowedCharsIn(BSTR* p) {
  return answerRuleText(p, m_rules.NazwaAllowedCharsIn());
}
HRESULT CThermalOperacjaTowary::get_VatIs(VARIANT_BOOL* p) { return answerBool(p, m_rules.VatIs()); }
HRESULT CThermalOperacjaTowary::get_VatValid(VARIANT_BOOL* p) { return answerBool(p, m_rules.VatValid()); }
HRESULT CThermalOperacjaTowary::get_DzialIs(VARIANT_BOOL* p) { return answerBool(p, m_rules.DzialIs()); }
HRESULT CThermalOperacjaTowary::get_DzialValid(VARIANT_BOOL* p) { return answerBool(p, m_rules.DzialValid()); }

}  // namespace dob::dialogs::thermaldlg
