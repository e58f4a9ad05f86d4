// The pages of the direct printer's configuration sheet (see pages.h).
#include "dialogs/directprinter/pages.h"

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

#include "dialogs/universal/tabsheet.h"
#include "configlibs/directprinterconfig/adapter/configuf.h"
#include "platform/os/resources.h"
#include "platform/text/codepage.h"
#include "platform/text/format.h"
#include "platform/ui/exchange.h"

namespace dob::dialogs::thermaldlg {

namespace {

using dob::text::utf8ToCp1250;

// A combo's text from a field (the entry of exactly that text selected, when the list has one) and back.
void exchangeComboText(dob::ui::ComboBox& combo, std::string& value, bool save) {
  // On save the field takes whatever the combo shows, whether it was typed or picked from the
  // list.
  if (save) {
    value = combo.shownText();
    return;
  }
  // On load the text is always shown, and the selection starts at -1. The loop then selects the
  // matching entry, and the last match wins because it does not stop early. With entries COM1 to
  // COM4, the value "COM3" selects index 2; "COM9" stays shown with no entry selected.
  combo.text = value;
  combo.selected = -1;
  for (std::size_t i = 0; i < combo.entries.size(); ++i) {
    if (combo.entries[i].text == value) combo.selected = static_cast<int>(i);
  }
}

// Used in member initialisers so that these combos accept typed values that are not in their
// lists.
dob::ui::ComboBox editableCombo() {
  dob::ui::ComboBox combo;
  combo.editable = true;
  return combo;
}

// A text edit with a length limit: the edit takes at most `limit` characters, and a longer text (one the host
// gave) fails the save exchange.
void exchangeLimitedText(dob::ui::DataExchange& dx, int control, dob::ui::EditBox& edit, std::string& value,
                         std::size_t limit) {
  // The limit is set on the edit for load and save alike, so the control also caps typing. On a
  // failed check the field is left as it was. The failure is recorded in dx, and callers skip
  // their later exchanges by testing dx.failed().
  edit.maxLength = limit;
  if (dx.fromControls() && edit.text.size() > limit) {
    dx.fail(control, tooLongMessage(limit));
    return;
  }
  dx.text(edit, value);
}

}  // namespace

// The format string is converted to the code page before formatting, and the limit is passed as an
// int for %d. A limit of 40 gives the message with 40 in it.
std::string tooLongMessage(std::size_t limit) {
  return dob::text::format(utf8ToCp1250("Wprowadź nie więcej niż %d znaków.").c_str(), static_cast<int>(limit));
}

// --- CPolaczeniePP and its variants -------------------------------------------------------------------------

void CPolaczeniePP::addPortControl(int group) {
  // The port combo is editable, so a port name not in its list can be typed. Every change marks
  // the page modified.
  port.editable = true;
  m_controls.combo(kIdPort, "&Nazwa portu:", port, group).onChange = [this] { modified = true; };
}

bool CPolaczeniePP::exchange(bool save) {
  exchangeComboText(port, medium, save);
  // An empty port is refused only on save, with kIdPort as the control concerned. On load an empty
  // medium just leaves the combo empty.
  if (save && medium.empty()) return refuse(dob::os::resourceString(kStrNoPort), kIdPort);
  return true;
}

// Group 0 is passed instead of a group box id, so the port control is not placed in a template
// group.
CPolaczenieSpeedPP::CPolaczenieSpeedPP() : speed(editableCombo()) {
  addPortControl(0);
  m_controls.combo(kIdSpeed, utf8ToCp1250("&Prędkość:"), speed).onChange = [this] { modified = true; };
}

bool CPolaczenieSpeedPP::exchange(bool save) {
  // The port exchange runs first. If it refuses, the speed is never read, and speedText keeps its
  // old value.
  if (!CPolaczeniePP::exchange(save)) return false;
  exchangeComboText(speed, speedText, save);
  return true;
}

// The three combos have empty labels and no change handlers, so editing them does not set
// modified. The fields map to ids 3609, 3607 and 3608, in that order.
CPolaczenieRS232PP::CPolaczenieRS232PP()
    : firstCombo(editableCombo()), secondCombo(editableCombo()), thirdCombo(editableCombo()) {
  m_controls.combo(kIdRs232First, "", firstCombo);
  m_controls.combo(kIdRs232Second, "", secondCombo);
  m_controls.combo(kIdRs232Third, "", thirdCombo);
}

bool CPolaczenieRS232PP::exchange(bool save) {
  // The chain runs port, then speed, then the three combos. Only the port can refuse a save.
  if (!CPolaczenieSpeedPP::exchange(save)) return false;
  exchangeComboText(firstCombo, first, save);
  exchangeComboText(secondCombo, second, save);
  exchangeComboText(thirdCombo, third, save);
  return true;
}

// --- CPolaczenieThermalPP -----------------------------------------------------------------------------------

CPolaczenieThermalPP::CPolaczenieThermalPP() {
  // The group is registered first so that the port and the time-out edit can be placed in it by
  // its id.
  m_controls.group(kIdConnectionGroup, utf8ToCp1250("Parametry połączenia przez &RS232C"));
  addPortControl(kIdConnectionGroup);
  // The list offers COM1 to COM4, but the editable combo still takes any typed name.
  for (const char* name : {"COM1", "COM2", "COM3", "COM4"}) port.add(name);
  timeoutEdit.digitsOnly = true;
  timeoutEdit.rightAligned = true;
  m_controls
      .edit(kIdTimeout, utf8ToCp1250("&Czas na potwierdzenie czynności z klawiatury lub wymianę papieru [min]"),
            timeoutEdit, kIdConnectionGroup)
      .onChange = [this] { modified = true; };
  // The button does no exchange of its own; it only forwards its command id to the sheet.
  m_controls.button(kCmdCheckConnection, utf8ToCp1250("&Sprawdź połączenie"), check).onChange = [this] {
    forward(kCmdCheckConnection);
  };
}

// The page loads, then sets the spin range, then clears modified, so it opens unmodified. Until
// this runs the range is {0, 0}, so a spin clamps to 0.
void CPolaczenieThermalPP::onInit() {
  exchange(false);
  timeoutRange = {0, kTimeoutMax};
  modified = false;
}

bool CPolaczenieThermalPP::exchange(bool save) {
  // A missing port refuses before the time-out is read. On load the time-out number is also
  // bounded to 0 to kTimeoutMax. On save a text of "12" fails and is refused with the exchange's
  // own message and an exclamation icon.
  if (!CPolaczeniePP::exchange(save)) return false;
  dob::ui::DataExchange dx(save);
  if (!dx.number(kIdTimeout, timeoutEdit, timeout, 0, kTimeoutMax)) {
    return refuse(dx.message(), kIdTimeout, MB_ICONEXCLAMATION);
  }
  return true;
}

// The spin control sets its buddy's number; a text that is not one counts as the range's lower end.
void CPolaczenieThermalPP::spin(int steps) {
  int32_t value = timeoutRange.lower;
  dob::ui::parseNumber(timeoutEdit.text, value);
  // The sum is widened to 64 bits so that value plus steps cannot overflow before clamping. For
  // example, text "9" with steps +3 gives 12, clamped to 10. Text "abc" with steps -1 gives -1,
  // clamped to 0.
  const int64_t moved = static_cast<int64_t>(value) + steps;
  value = static_cast<int32_t>(std::clamp<int64_t>(moved, timeoutRange.lower, timeoutRange.upper));
  timeoutEdit.text = std::to_string(value);
  modified = true;
}

// --- CDodatkoweThermalPP ------------------------------------------------------------------------------------

namespace {
// These group box ids are local to this page, unlike the control ids in the header.
constexpr int kIdLinesGroup = 3919;
constexpr int kIdTerminalGroup = 3920;
constexpr int kIdDrawerGroup = 3921;
}  // namespace

CDodatkoweThermalPP::CDodatkoweThermalPP() {
  // The shared handler for controls whose change needs no action beyond marking the page modified.
  const auto setModified = [this] { modified = true; };
  m_controls.group(kIdLinesGroup, "&Linie dodatkowe paragonu (np. reklama):");
  // Each receipt line's change goes to onLineChanged, which may show the notice, instead of to
  // setModified.
  for (auto [id, label, edit] :
       {std::tuple{kIdLine1, "Linia nr &1:", &line1Edit}, std::tuple{kIdLine2, "Linia nr &2:", &line2Edit},
        std::tuple{kIdLine3, "Linia nr &3:", &line3Edit}}) {
    m_controls.edit(id, label, *edit, kIdLinesGroup).onChange = [this] { onLineChanged(); };
  }
  m_controls.group(kIdTerminalGroup, "Oz&naczenie terminala:");
  terminalEdit.rightAligned = true;
  // The terminal edit is not digits-only, so letters are accepted. Its length limit is set later,
  // in onInit, from the model.
  m_controls.edit(kIdTerminal, "", terminalEdit, kIdTerminalGroup).onChange = setModified;
  m_controls.group(kIdDrawerGroup, "&Czas przed otwarciem szuflady:");
  drawerDelayEdit.rightAligned = true;
  drawerDelayEdit.digitsOnly = true;
  m_controls.edit(kIdDrawerDelay, "[ms]", drawerDelayEdit, kIdDrawerGroup).onChange = setModified;
  m_controls
      .check(kIdNonFiscalOnOriginal, utf8ToCp1250("&Drukowanie dokumentów niefiskalnych na oryginale"), nonFiscalBox)
      .onChange = setModified;
  m_controls
      .check(kIdCheckDateTime, utf8ToCp1250("&Kontrolowanie daty i czasu w drukarce przed rejestracją dokumentu"),
             checkDateTimeBox)
      .onChange = setModified;
  // The drawer switch has its own handler because it also enables or disables the drawer delay
  // edit.
  m_controls
      .check(kIdOpenDrawer, utf8ToCp1250("Otwieranie &szuflady po zakończeniu  rejestracji dokumentu"), openDrawerBox)
      .onChange = [this] { onOpenDrawerClicked(); };
  m_controls.check(kIdDiscounts, "Drukowanie informacji o &rabatach", discountsBox).onChange = setModified;
  m_controls.check(kIdTransactionNumber, "Drukowanie systemowego numeru &transakcji wg komputera", transactionBox)
      .onChange = setModified;
  m_controls.check(kIdUnits, "Drukowanie &jednostek miar", unitsBox).onChange = setModified;
  m_controls.check(kIdPaymentForms, utf8ToCp1250("Drukowanie &form płatności (Gotówka/Karta)"), paymentFormsBox)
      .onChange = setModified;
}

void CDodatkoweThermalPP::onInit() {
  exchange(false);
  // The INNOVA printers print no non-fiscal documents on the receipt roll, print no discounts and take a
  // one-character terminal designation; the hidden switches keep their values.
  const bool innova = thermal::isInnovaModel(modelCode);
  // modelCode must be set before onInit runs. The load exchange does not touch it, and it alone
  // decides the hidden boxes and the terminal limit: 1 character for INNOVA, 8 otherwise.
  nonFiscalBox.visible = !innova;
  discountsBox.visible = !innova;
  terminalEdit.maxLength = innova ? 1 : kTerminalMax;
  modified = false;
}

// The exchange runs in three stages: the lines, then the drawer and date settings, then the rest.
// Each later stage runs only if nothing has failed, so a 41-character line on save leaves every
// later field unchanged. Only the first failure's message and control reach refuse.
bool CDodatkoweThermalPP::exchange(bool save) {
  dob::ui::DataExchange dx(save);
  exchangeLimitedText(dx, kIdLine1, line1Edit, line1, kLineMax);
  exchangeLimitedText(dx, kIdLine2, line2Edit, line2, kLineMax);
  exchangeLimitedText(dx, kIdLine3, line3Edit, line3, kLineMax);
  if (!dx.failed()) {
    dx.check(openDrawerBox, openDrawer);
    dx.check(checkDateTimeBox, checkDateTime);
    dx.number(kIdDrawerDelay, drawerDelayEdit, drawerDelay, 0, kDrawerDelayMax);
  }
  if (!dx.failed()) {
    dx.text(terminalEdit, terminal);
    dx.check(nonFiscalBox, nonFiscalOnOriginal);
    dx.check(discountsBox, discounts);
    dx.check(transactionBox, transactionNumber);
    dx.check(unitsBox, units);
    dx.check(paymentFormsBox, paymentForms);
  }
  if (dx.failed()) return refuse(dx.message(), *dx.failedControl(), MB_ICONEXCLAMATION);
  // Only on load does the delay edit's enabled state follow openDrawer. On save the check box's
  // click handler sets it.
  if (!save) drawerDelayEdit.enabled = openDrawer != 0;
  return true;
}

// A change of a receipt line takes effect after the next daily report: said once per opening of the page.
void CDodatkoweThermalPP::onLineChanged() {
  // The flag is set before the message is shown. modified is set on every change, whether or not
  // the notice appears.
  if (!linesNoticeShown) {
    linesNoticeShown = true;
    sheetMessage(utf8ToCp1250("Zmiana dodatkowych linii paragonu widoczna będzie dopiero po wykonaniu dobowego "
                              "raportu fiskalnego."),
                 MB_OK | MB_ICONINFORMATION);
  }
  modified = true;
}

void CDodatkoweThermalPP::onOpenDrawerClicked() {
  // A full save exchange reads the check box into openDrawer and writes every other field as well.
  // If any field fails, for example a too-long line, the refusal is shown and the delay edit keeps
  // its state, yet modified is still set.
  if (exchange(true)) drawerDelayEdit.enabled = openDrawer != 0;
  modified = true;
}

// --- dynamic creation ---------------------------------------------------------------------------------------

std::unique_ptr<CSheetPage> createPage(const std::string& className) {
  using Creator = std::function<std::unique_ptr<CSheetPage>()>;
  // The table is built once, as a function-local static, and searched in order. Names must match
  // exactly and case-sensitively; an unknown name yields nullptr.
  static const std::pair<const char*, Creator> kCreators[] = {
      {"CPolaczenieSpeedPP", [] { return std::make_unique<CPolaczenieSpeedPP>(); }},
      {"CPolaczenieRS232PP", [] { return std::make_unique<CPolaczenieRS232PP>(); }},
      {"CPolaczenieThermalPP", [] { return std::make_unique<CPolaczenieThermalPP>(); }},
      {"CDodatkoweThermalPP", [] { return std::make_unique<CDodatkoweThermalPP>(); }},
      {"CKFPodstawowePP", [] { return std::make_unique<CKFPodstawowePP>(); }},
      {"CDFPodstawowePP", [] { return std::make_unique<CDFPodstawowePP>(); }},
      {"CWEPodstawowePP", [] { return std::make_unique<CWEPodstawowePP>(); }},
  };
  for (const auto& [name, create] : kCreators) {
    if (className == name) return create();
  }
  return nullptr;
}

}  // namespace dob::dialogs::thermaldlg
