// The driver card of the direct printer (DobUFWizytowkaDrv; coclass ThermalA) and what it hands out: the card
// of one printer model (DobUFWizytowkaUF, DobUFWizytowkaUF2), its goods-properties objects and the rules of
// one goods operation. Every datum comes from the about data of directprinterconfig: the about record and its
// table of model records. The card page (template 2419) shows a model's and the driver's names, by itself or
// as the last tab of the configuration sheet.
#pragma once

#include <cstdint>
#include <string>

#include "configlibs/directprinterconfig/configthermal.h"
#include "dialogs/universal/sheetpage.h"
#include "interfaces/idobuf.h"
#include "platform/com/object.h"
#include "platform/ui/dialog.h"

namespace dob::dialogs::thermaldlg {

// The first model record whose name string equals `name` byte for byte (letter case counts); null when none.
const thermal::ThermalModelRecord* findModel(const thermal::ThermalAboutRecord& about, const std::string& name);

// The card page, template 2419.
class CThermalCardPP : public dob::ui::DialogModel {
public:
  CThermalCardPP();

  // The texts of the model named `modelName` and of the driver; an unknown model leaves every text as it is.
  void fill(const thermal::ThermalAboutRecord& about, const std::string& modelName);
  // Shown by itself ("&Zamknij" closes it) or as a tab of the sheet (the button hidden).
  void setStandalone(bool standalone);
  bool standalone() const { return m_standalone; }

  std::string title() const override;
  dob::ui::ControlTable& controls() override { return m_controls; }

  dob::ui::StaticText modelName;
  dob::ui::StaticText modelProducer;
  dob::ui::StaticText driverName;
  dob::ui::StaticText driverProducer;
  dob::ui::StaticText driverVersion;
  dob::ui::StaticText deviceGroupTitle;
  dob::ui::Button close;

private:
  bool m_standalone = false;
  dob::ui::ControlTable m_controls;
};

// The card as the sheet's last page.
class ThermalCardSheetPage : public CSheetPage {
public:
  ThermalCardSheetPage() { card.setStandalone(false); }
  dob::ui::ControlTable& controls() override { return card.controls(); }
  std::string caption() const override;
  bool exchange(bool) override { return true; }
  void onInit() override { modified = false; }

  CThermalCardPP card;
};

// The card object.
class CThermalAbout final : public dob::com::ComObject<CThermalAbout, DobUFWizytowkaDrv> {
public:
  HRESULT FinalConstruct();
  ~CThermalAbout() override;

  HRESULT Pokaz() override;
  // The card page of the model named bstrUF, shown by itself; an unknown name shows empty texts.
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
  // The card of the model of exactly that name; none: E_INVALIDARG and a null card.
  HRESULT Wczytaj(BSTR bstrUF, DobUFWizytowkaUF** ppVal) override;
  HRESULT Pierwszy() override;
  HRESULT Nastepny() override;
  HRESULT get_CzyOstatni(VARIANT_BOOL* pVal) override;
  // The card of the model at the position; past the last model: E_INVALIDARG and a null card.
  HRESULT get_WizytowkaUF(DobUFWizytowkaUF** ppVal) override;

private:
  HRESULT text(unsigned id, BSTR* out);
  const thermal::ThermalAboutRecord& data() const { return *m_about.Dane(); }

  thermal::CAboutThermal m_about;
  int32_t m_position = 0;
};

// The card of one model record (which lives in the configuration library's tables).
class CThermalModelCard final : public dob::com::ComObject<CThermalModelCard, DobUFWizytowkaUF2> {
public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobUFWizytowkaUF2>,
                                              dob::com::Expose<DobUFWizytowkaUF, DobUFWizytowkaUF2>>;

  explicit CThermalModelCard(const thermal::ThermalModelRecord& model) : m_model(model) {}

  HRESULT get_IdUF(std::int32_t* pVal) override;
  HRESULT get_Typ(TYPUF* pVal) override;
  HRESULT get_NazwaUF(BSTR* pVal) override;
  HRESULT get_Producent(BSTR* pVal) override;
  HRESULT get_Dystrybutor(BSTR* pVal) override;
  HRESULT get_Marka(BSTR* pVal) override;
  HRESULT get_Model(BSTR* pVal) override;
  // Empty for a record without a version.
  HRESULT get_Wersja(BSTR* pVal) override;
  HRESULT get_FunSpecInfo(DobUFFunSpecInfo** ppVal) override;
  // A properties object of the requested interface over the model's goods rules, read by the model's device
  // kind; a device kind other than 1, 2 or 8, or another interface: E_NOINTERFACE and null.
  HRESULT get_Wlasnosci(const GUID* riid, IUnknown** ppObject) override;
  HRESULT get_Operacje(std::int32_t* pVal) override;
  HRESULT get_IdentyfikatorTowaru(std::int32_t* pVal) override;
  // -1 for true.
  HRESULT get_OddzielnyZbiorPLUOpakowan(VARIANT_BOOL* pVal) override;

private:
  const thermal::ThermalModelRecord& m_model;
};

// The goods rules of a model as its device kind lays them out, for the goods-properties objects
// (dialogs/universal/goodsproperties.h).
class ThermalGoodsRules {
public:
  enum Operation { kCheck, kSending, kDeleting, kPrices };

  ThermalGoodsRules(const thermal::ThermalGoodsRuleSet* set, uint8_t deviceKind) : m_set(set), m_kind(deviceKind) {}
  // The rule object of an operation; null when the set has none (a printer has only the goods check).
  const thermal::CRegulyTowaruThermal* rules(Operation operation) const;
  // Fiscal documents with packages (printers only).
  bool packagesAllowed() const;
  // S_FALSE and a null result without rules, else a new rules object; `code` is a GoodsOperationCode.
  HRESULT operation(LONG code, DobWlasnosciOperacjaTowaryExport** out) const;

private:
  bool used() const { return m_set != nullptr && m_set->count >= 1; }

  const thermal::ThermalGoodsRuleSet* m_set;
  uint8_t m_kind;
};

// The rules of one goods operation: each getter asks the rule object.
class CThermalOperacjaTowary final
    : public dob::com::ComObject<CThermalOperacjaTowary, DobWlasnosciOperacjaTowaryExport> {
public:
  explicit CThermalOperacjaTowary(const thermal::CRegulyTowaruThermal& rules) : m_rules(rules) {}

  HRESULT get_OpakIs(VARIANT_BOOL* pVal) override;
  HRESULT get_KodPluIs(VARIANT_BOOL* pVal) override;
  HRESULT get_KodPluValid(VARIANT_BOOL* pVal) override;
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
  const thermal::CRegulyTowaruThermal& m_rules;
};

}  // namespace dob::dialogs::thermaldlg
