// Model cards, special-function lists and goods properties (see modelcard.h).
#include "dialogs/universal/modelcard.h"

#include "dialogs/universal/answers.h"
#include "dialogs/universal/goodsproperties.h"
#include "dialogs/universal/library.h"
#include "framework/descriptor/descriptorxml.h"
#include "platform/com/bstr.h"
#include "platform/os/resources.h"

namespace dob::dialogs {

namespace {

// The special functions in the order of their capability bits.
constexpr SpecialFunction kSpecialFunctions[] = {
    {36, 767},  // 0x00100000 "Usuń sprzedaż"
    {37, 769},  // 0x00200000 "Usuń wszystkie towary"
    {38, 770},  // 0x00400000 "Otworzenie szuflady"
    {39, 776},  // 0x00800000 "Sprawdzenie daty i czasu"
    {40, 777},  // 0x01000000 "Synchronizacja daty i czasu"
    {59, 771},  // 0x02000000 "Drukowanie pełnego raportu okresowego"
    {60, 774},  // 0x04000000 "Drukowanie skróconego niefiskalnego raportu okresowego"
};
// Bit i of the scan is kFirstSpecialFunctionBit shifted left by i, so kSpecialFunctions must list
// its entries in the same order as the capability bits.
constexpr DWORD kFirstSpecialFunctionBit = kFnUsuwanieSprzedazy;

}  // namespace

// Walks the table once, testing one bit per entry, and keeps the pairs whose bit is set in their
// table order. For example, a word with only the first and third bits set gives {36, 767} and {38,
// 770}. A word with none of these bits gives an empty list.
std::vector<SpecialFunction> specialFunctions(DWORD capabilities) {
  std::vector<SpecialFunction> functions;
  DWORD bit = kFirstSpecialFunctionBit;
  for (const SpecialFunction& function : kSpecialFunctions) {
    if ((capabilities & bit) != 0) functions.push_back(function);
    // The bit shift happens on every entry, matched or not, so entry and bit stay in step.
    bit <<= 1;
  }
  return functions;
}

// --- CWizytowkaUF -----------------------------------------------------------------------------------------

HRESULT createModelCard(std::unique_ptr<CZiverareroXml> descriptor, DobUFWizytowkaUF** card) {
  // The output is nulled before the descriptor is checked, so a caller sees a null card on
  // E_INVALIDARG as well.
  if (card == nullptr) return E_POINTER;
  *card = nullptr;
  if (!descriptor) return E_INVALIDARG;
  // The card takes ownership of the descriptor from here on.
  return dob::com::createObject<CWizytowkaUF>(card, std::move(descriptor));
}

HRESULT CWizytowkaUF::get_IdUF(std::int32_t* pVal) { return answer(pVal, m_descriptor->Model().index); }

// The model's device kind is passed through as the interface's enumeration without any mapping.
HRESULT CWizytowkaUF::get_Typ(TYPUF* pVal) { return answer(pVal, static_cast<TYPUF>(m_descriptor->Model().deviceKind)); }

// The model name and the driver producer are joined by "|": model "A" and producer "B" give "A|B".
HRESULT CWizytowkaUF::get_NazwaUF(BSTR* pVal) {
  const InstalledModel& model = m_descriptor->Model();
  return answerText(pVal, model.modelName + "|" + model.driverProducer);
}

HRESULT CWizytowkaUF::get_Producent(BSTR* pVal) {
  EntryScope scope;
  return answerText(pVal, m_descriptor->ProducentModelu());
}

// Nothing to tell: a null text, so the caller never frees what it did not get.
HRESULT CWizytowkaUF::get_Dystrybutor(BSTR* pVal) { return answer<BSTR>(pVal, nullptr); }
// The same null answer as get_Dystrybutor.
HRESULT CWizytowkaUF::get_Marka(BSTR* pVal) { return answer<BSTR>(pVal, nullptr); }
HRESULT CWizytowkaUF::get_Model(BSTR* pVal) { return answer<BSTR>(pVal, nullptr); }
HRESULT CWizytowkaUF::get_Wersja(BSTR* pVal) { return answer<BSTR>(pVal, nullptr); }

// The list is built once per card and then reused. Each call hands out a new CFunSpecInfo with its
// own copy, so two callers never share a cursor.
HRESULT CWizytowkaUF::get_FunSpecInfo(DobUFFunSpecInfo** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  EntryScope scope;
  if (!m_functions) {
    // When reading the descriptor fails, nothing is cached and E_NOTIMPL is returned, so the next
    // call tries to read it again.
    if (!m_descriptor->Wczytaj()) return E_NOTIMPL;
    m_functions = specialFunctions(m_descriptor->Operacje());
  }
  return dob::com::createObject<CFunSpecInfo>(ppVal, *m_functions);
}

// Unlike get_FunSpecInfo, this reads the descriptor and its rules again on every call.
HRESULT CWizytowkaUF::get_Wlasnosci(const GUID* riid, IUnknown** ppObject) {
  if (ppObject == nullptr || riid == nullptr) return E_POINTER;
  *ppObject = nullptr;
  EntryScope scope;
  std::optional<CRegulyTowaru> rules;
  // Rules are set only when both reads succeed. Otherwise the properties object gets no rules, and
  // each of its operations answers S_FALSE.
  if (m_descriptor->Wczytaj() && m_descriptor->WczytajReguly()) rules = m_descriptor->RegulyTowaru();
  return makeGoodsProperties(*riid, DescriptorGoodsRules(std::move(rules)), ppObject);
}

HRESULT CWizytowkaUF::get_Operacje(std::int32_t* pVal) {
  EntryScope scope;
  // The capability word is reinterpreted as signed, so a value with its top bit set comes out
  // negative.
  return answer(pVal, static_cast<std::int32_t>(m_descriptor->Operacje()));
}

// Packs the packaging identifier into the second byte and the goods identifier into the first,
// then ORs in the goods identification.
HRESULT CWizytowkaUF::get_IdentyfikatorTowaru(std::int32_t* pVal) {
  EntryScope scope;
  const DWORD second = (static_cast<DWORD>(m_descriptor->Identyfikator2(kGoodsKindOpakowanie)) << 8) |
                       m_descriptor->Identyfikator2(kGoodsKindTowar);
  const DWORD value = second | m_descriptor->IdentyfikacjaTowaru();
  const DWORD low = value & 0xFF;
  // When the two low bytes are equal, only the first byte is returned. For example, goods 2 and
  // packaging 2 give 0x0202, which answers 2, while goods 2 and packaging 3 give 0x0302, which
  // answers 770.
  return answer(pVal, static_cast<std::int32_t>(((value >> 8) & 0xFF) == low ? low : value));
}

HRESULT CWizytowkaUF::get_OddzielnyZbiorPLUOpakowan(VARIANT_BOOL* pVal) {
  EntryScope scope;
  // Any non-zero separation flag becomes VARIANT_TRUE (-1), and zero becomes VARIANT_FALSE.
  return answer<VARIANT_BOOL>(pVal, m_descriptor->RozdzielnoscKodowPLU() != 0 ? -1 : 0);
}

// --- CFunSpecInfo -----------------------------------------------------------------------------------------

HRESULT CFunSpecInfo::Pierwszy() {
  // Rewinds to the first function; on an empty list the cursor is already at the end.
  m_cursor = 0;
  return S_OK;
}

HRESULT CFunSpecInfo::Nastepny() {
  // The cursor stops at the size, so calling this again at the end does nothing and still returns
  // S_OK.
  if (!atEnd()) ++m_cursor;
  return S_OK;
}

// True once the cursor has moved past the last item, not while it is on it. With two functions,
// Pierwszy gives false, and two Nastepny calls give true. An empty list is true at once.
HRESULT CFunSpecInfo::get_CzyOstatni(VARIANT_BOOL* pVal) { return answer(pVal, boolean(atEnd())); }

HRESULT CFunSpecInfo::get_Nazwa(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (atEnd()) return E_INVALIDARG;
  EntryScope scope;
  // The name is loaded from the module's string resources by the pair's text id.
  return answerText(pVal, dob::os::resourceString(m_functions[m_cursor].textId));
}

HRESULT CFunSpecInfo::get_Id(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  if (atEnd()) return E_INVALIDARG;
  *pVal = m_functions[m_cursor].id;
  return S_OK;
}

// --- goods properties -------------------------------------------------------------------------------------

HRESULT DescriptorGoodsRules::operation(LONG code, DobWlasnosciOperacjaTowaryExport** out) const {
  // The output is nulled first, so a caller can test it for null after S_FALSE too.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!m_rules) return S_FALSE;
  return dob::com::createObject<CWlasnosciOperacjaTowaryExport>(out, *m_rules, code);
}

// --- the rules of one operation -----------------------------------------------------------------------------

CWlasnosciOperacjaTowaryExport::CWlasnosciOperacjaTowaryExport(const CRegulyTowaru& rules, LONG operation)
    : m_rules(rules) {
  // The rules are copied before the operation is selected, so each export object keeps its own
  // selection. The DescriptorGoodsRules it came from stays unchanged.
  m_rules.UstawOperacje(operation);
}

namespace {

// Counts decimal digits by repeated division: 9 gives 1, 10 gives 2, and 99999 gives 5. Any value
// below 10, zero and negatives included, gives 1.
std::int32_t decimalDigits(LONG value) {
  std::int32_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

HRESULT answerOptionalText(BSTR* out, const char* text) {
  if (out == nullptr) return E_POINTER;
  *out = text != nullptr && *text != '\0' ? dob::com::bstrFromCp1250(text) : nullptr;
  return S_OK;
}

}  // namespace

HRESULT CWlasnosciOperacjaTowaryExport::get_OpakIs(VARIANT_BOOL* pVal) { return answer(pVal, boolean(m_rules.IdentOpakowan())); }
HRESULT CWlasnosciOperacjaTowaryExport::get_KodPluIs(VARIANT_BOOL* pVal) { return answer(pVal, boolean(m_rules.CzyKodPLU())); }
HRESULT CWlasnosciOperacjaTowaryExport::get_KodPluValid(VARIANT_BOOL* pVal) {
  return answer(pVal, boolean(m_rules.CzyZakresKodPLU()));
}
HRESULT CWlasnosciOperacjaTowaryExport::get_KodPluMaxLen(std::int32_t* pVal) {
  // A maximum of 9999 answers 4. A maximum of zero or below falls back to 6 digits.
  return answer(pVal, m_rules.KodPLUMax() > 0 ? decimalDigits(m_rules.KodPLUMax()) : std::int32_t{6});
}
// A fixed answer that does not come from the rules, like the package-code answers below.
HRESULT CWlasnosciOperacjaTowaryExport::get_KodPluZeroBefore(VARIANT_BOOL* pVal) { return answer(pVal, kFalse); }
HRESULT CWlasnosciOperacjaTowaryExport::get_KodPaskIs(VARIANT_BOOL* pVal) { return answer(pVal, boolean(m_rules.CzyKodKreskowy())); }
HRESULT CWlasnosciOperacjaTowaryExport::get_KodPaskValid(VARIANT_BOOL* pVal) {
  return answer(pVal, boolean(m_rules.CzyDlugoscKodKreskowy()));
}
HRESULT CWlasnosciOperacjaTowaryExport::get_KodPaskMaxLen(std::int32_t* pVal) { return answer(pVal, m_rules.DlugoscKodKreskowy()); }
HRESULT CWlasnosciOperacjaTowaryExport::get_KodPaskZeroBefore(VARIANT_BOOL* pVal) {
  return answer(pVal, boolean(m_rules.KodKreskowyZera()));
}
HRESULT CWlasnosciOperacjaTowaryExport::get_KodOpakIs(VARIANT_BOOL* pVal) {
  return answer(pVal, boolean(m_rules.CzyKodOpakowania()));
}
HRESULT CWlasnosciOperacjaTowaryExport::get_KodOpakValid(VARIANT_BOOL* pVal) { return answer(pVal, kFalse); }
// A fixed limit of 20, whatever the rules say.
HRESULT CWlasnosciOperacjaTowaryExport::get_KodOpakMaxLen(std::int32_t* pVal) { return answer<std::int32_t>(pVal, 20); }
HRESULT CWlasnosciOperacjaTowaryExport::get_KodOpakZeroBefore(VARIANT_BOOL* pVal) { return answer(pVal, kFalse); }
HRESULT CWlasnosciOperacjaTowaryExport::get_NazwaIs(VARIANT_BOOL* pVal) { return answer(pVal, boolean(m_rules.CzyNazwa())); }
HRESULT CWlasnosciOperacjaTowaryExport::get_NazwaValid(VARIANT_BOOL* pVal) {
  return answer(pVal, boolean(m_rules.CzyDlugoscNazwy()));
}
HRESULT CWlasnosciOperacjaTowaryExport::get_NazwaMaxLen(std::int32_t* pVal) { return answer(pVal, m_rules.DlugoscNazwy()); }
HRESULT CWlasnosciOperacjaTowaryExport::get_NazwaProhibitedChars(BSTR* pVal) {
  return answerOptionalText(pVal, m_rules.ZakazaneZnaki());
}
HRESULT CWlasnosciOperacjaTowaryExport::get_NazwaAllowedCharsIn(BSTR* pVal) {
  return answerOptionalText(pVal, m_rules.DozwoloneZnaki());
}
HRESULT CWlasnosciOperacjaTowaryExport::get_VatIs(VARIANT_BOOL* pVal) { return answer(pVal, boolean(m_rules.CzyVAT())); }
// Valid answers the same rule check as Is, and the department pair below does the same.
HRESULT CWlasnosciOperacjaTowaryExport::get_VatValid(VARIANT_BOOL* pVal) { return answer(pVal, boolean(m_rules.CzyVAT())); }
HRESULT CWlasnosciOperacjaTowaryExport::get_DzialIs(VARIANT_BOOL* pVal) { return answer(pVal, boolean(m_rules.CzyGrupa())); }
HRESULT CWlasnosciOperacjaTowaryExport::get_DzialValid(VARIANT_BOOL* pVal) { return answer(pVal, boolean(m_rules.CzyGrupa())); }

}  // namespace dob::dialogs
