// The card object (see uniabout.h).
#include "dialogs/universal/uniabout.h"

#include "dialogs/universal/cardpage.h"
#include "dialogs/universal/library.h"
#include "dialogs/universal/modelcard.h"
#include "framework/util/textpath.h"
#include "platform/com/bstr.h"
#include "platform/os/resources.h"

namespace dob::dialogs {

// The model list gets the library's about-data record before it is read. Construction answers S_OK
// whatever the read finds.
HRESULT CUniAbout::FinalConstruct() {
  EntryScope scope;
  m_models.UstawDane(thisLibrary().about());
  m_models.Wczytaj();
  return S_OK;
}

HRESULT CUniAbout::Pokaz() { return S_OK; }

// The "<model>|<producer>" text is converted to code page 1250, and the standalone card is filled
// from the model list. The dialog's result is unused, so the call answers S_OK.
HRESULT CUniAbout::PokazDrvUF(BSTR bstrUF) {
  EntryScope scope;
  CWizytowkaPP card(kTemplateCard);
  card.setStandalone(true);
  card.fillFromUF(m_models, dob::com::cp1250FromBstr(bstrUF));
  dob::ui::runDialog(card);
  return S_OK;
}

HRESULT CUniAbout::text(UINT id, BSTR* out) {
  // A null out pointer is refused before any work is done.
  if (out == nullptr) return E_POINTER;
  EntryScope scope;
  *out = dob::com::bstrFromCp1250(dob::os::resourceString(id));
  return S_OK;
}

// Each property looks up its resource id in the about-data record and goes through text, sharing
// its null check.
HRESULT CUniAbout::get_DriverCLSID(BSTR* pVal) { return text(m_models.Dane().idsDriverCLSID, pVal); }
HRESULT CUniAbout::get_DialogCLSID(BSTR* pVal) { return text(m_models.Dane().idsDialogCLSID, pVal); }
HRESULT CUniAbout::get_AboutCLSID(BSTR* pVal) { return text(m_models.Dane().idsAboutCLSID, pVal); }
HRESULT CUniAbout::get_Nazwa(BSTR* pVal) { return text(m_models.Dane().idsNazwa, pVal); }
HRESULT CUniAbout::get_Wersja(BSTR* pVal) { return text(m_models.Dane().idsWersja, pVal); }
HRESULT CUniAbout::get_Producent(BSTR* pVal) { return text(m_models.Dane().idsProducent, pVal); }
HRESULT CUniAbout::get_NazwaDVC(BSTR* pVal) { return text(m_models.Dane().idsNazwaDVC, pVal); }
HRESULT CUniAbout::get_NazwaPlikuPomocy(BSTR* pVal) { return text(m_models.Dane().idsNazwaPlikuPomocy, pVal); }

HRESULT CUniAbout::get_IloscUF(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_models.Liczba();
  return S_OK;
}

HRESULT CUniAbout::Wczytaj(BSTR bstrUF, DobUFWizytowkaUF** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  EntryScope scope;
  const std::string uf = dob::com::cp1250FromBstr(bstrUF);
  // The text is split at its bar into model and producer. A failed lookup leaves *ppVal null and
  // answers E_INVALIDARG.
  std::unique_ptr<CZiverareroXml> descriptor = m_models.Znajdz(leftOfBar(uf), rightOfBar(uf));
  if (!descriptor) return E_INVALIDARG;
  return createModelCard(std::move(descriptor), ppVal);
}

HRESULT CUniAbout::Pierwszy() {
  m_models.UstawBiezacy(0);
  return S_OK;
}

HRESULT CUniAbout::Nastepny() {
  // The position moves with no upper bound; get_CzyOstatni reports running past the end.
  m_models.UstawBiezacy(m_models.Biezacy() + 1);
  return S_OK;
}

// This answers 1 at or past the count. With no models, Pierwszy sets 0 and this is already 1, so
// reading cards and calling Nastepny while this is 0 visits each model once.
HRESULT CUniAbout::get_CzyOstatni(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_models.Biezacy() >= m_models.Liczba() ? 1 : 0;
  return S_OK;
}

HRESULT CUniAbout::get_WizytowkaUF(DobUFWizytowkaUF** ppVal) {
  if (ppVal == nullptr) return E_POINTER;
  *ppVal = nullptr;
  EntryScope scope;
  std::unique_ptr<CZiverareroXml> descriptor = m_models.UtworzOpis();
  if (!descriptor) return E_INVALIDARG;
  return createModelCard(std::move(descriptor), ppVal);
}

}  // namespace dob::dialogs
