// The card object of a universal driver (DobUFWizytowkaDrv; coclasses UniKFA, UniDFA, UniWEA): the driver's
// texts from the about-data record, the installed models with a current position, the model cards, and the
// card page of a model shown by itself.
#pragma once

#include "framework/models/modeleuni.h"
#include "interfaces/idobuf.h"
#include "platform/com/object.h"

namespace dob::dialogs {

class CUniAbout final : public dob::com::ComObject<CUniAbout, DobUFWizytowkaDrv> {
public:
  static constexpr bool kAggregatable = true;

  // Reads the installed models of the library's driver.
  HRESULT FinalConstruct();

  HRESULT Pokaz() override;
  HRESULT PokazDrvUF(BSTR bstrUF) override;
  HRESULT get_DriverCLSID(BSTR* pVal) override;
  HRESULT get_DialogCLSID(BSTR* pVal) override;
  HRESULT get_AboutCLSID(BSTR* pVal) override;
  HRESULT get_Nazwa(BSTR* pVal) override;
  HRESULT get_Wersja(BSTR* pVal) override;
  HRESULT get_Producent(BSTR* pVal) override;
  HRESULT get_NazwaDVC(BSTR* pVal) override;
  HRESULT get_NazwaPlikuPomocy(BSTR* pVal) override;
  HRESULT get_IloscUF(std::int32_t* pVal) override;
  // The card of the model named "<model>|<producer>" (exact match), which becomes the current entry; not
  // installed: E_INVALIDARG, a null card, the position past the last entry.
  HRESULT Wczytaj(BSTR bstrUF, DobUFWizytowkaUF** ppVal) override;
  HRESULT Pierwszy() override;
  HRESULT Nastepny() override;
  HRESULT get_CzyOstatni(VARIANT_BOOL* pVal) override;
  // The card of the current entry; past the last entry: E_INVALIDARG and a null card.
  HRESULT get_WizytowkaUF(DobUFWizytowkaUF** ppVal) override;

  CModeleUni& models() { return m_models; }

private:
  HRESULT text(UINT id, BSTR* out);

  CModeleUni m_models;
};

}  // namespace dob::dialogs
