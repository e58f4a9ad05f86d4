// The basic page (see basicpage.h).
#include "dialogs/universal/basicpage.h"

#include <unistd.h>

#include <climits>
#include <mutex>
#include <utility>

#include "framework/config/comreport.h"
#include "platform/com/comerror.h"
#include "platform/os/resources.h"
#include "platform/text/codepage.h"
#include "platform/text/casefold.h"
#include "platform/text/format.h"

namespace dob::dialogs {

namespace {

// The mutex that guards the installed name source. It is a function-local static, so it exists
// before its first use whatever the order of static initialisation.
std::mutex& namesMutex() {
  static std::mutex mutex;
  return mutex;
}

// The installed ComputerNames, read and swapped only under namesMutex. An empty member means the
// default for that member.
ComputerNames& namesSlot() {
  static ComputerNames names;
  return names;
}

// The host name in a buffer of the longest one the system allows (a fixed 16 bytes would cut it off).
std::string hostName() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // On failure the name is empty. localComputerName returns that empty name, and validate refuses
  // this computer when it has no name.
  if (::gethostname(buffer, sizeof buffer) != 0) return {};
  // gethostname need not terminate a name it truncated, so the last byte is forced to zero.
  buffer[HOST_NAME_MAX] = '\0';
  return buffer;
}

// Characters a device name may not hold: it names files and folders of the host.
constexpr std::string_view kForbidden = "\\/:*?\"<>|\t";

// The four device-kind captions of the basic page. They are UTF-8 here, and build converts each to
// code page 1250.
struct DeviceWords {
  const char* frame;
  const char* thisComputer;
  const char* otherComputer;
  const char* share;
};

// 2407 gets the cash-register wording and 2408 the printer wording. Every other id, 2409 included,
// gets the labelling-scale wording.
DeviceWords wordsOf(int templateId) {
  switch (templateId) {
    case kTemplateBasicCashRegister:
      return {"&Kasa", "kasa podłączona do &tego komputera", "kasa podłączona do &innego komputera",
              "Udostępnij kasę przez &sieć"};
    case kTemplateBasicPrinter:
      return {"&Drukarka", "drukarka podłączona do &tego komputera", "drukarka podłączona do &innego komputera",
              "Udostępnij drukarkę przez &sieć"};
    default:
      return {"&Waga etykietująca", "waga etykietująca podłączona do &tego komputera",
              "waga etykietująca podłączona do &innego komputera", "Udostępnij wagę etykietującą przez &sieć"};
  }
}

}  // namespace

// The swap happens under the lock, so the caller gets back exactly the source it replaced and can
// reinstall it later.
ComputerNames setComputerNames(ComputerNames names) {
  std::lock_guard lock(namesMutex());
  return std::exchange(namesSlot(), std::move(names));
}

std::string localComputerName() {
  // The function is copied out under the lock and called after the lock is released. A slow source
  // does not block other callers, and a source that calls setComputerNames does not deadlock on
  // the non-recursive mutex.
  std::function<std::string()> local;
  {
    std::lock_guard lock(namesMutex());
    local = namesSlot().local;
  }
  return local ? local() : hostName();
}

bool browseNetworkComputers(std::vector<std::string>& computers) {
  std::function<bool(std::vector<std::string>&)> network;
  {
    std::lock_guard lock(namesMutex());
    network = namesSlot().network;
  }
  // An installed network source decides alone. Without one, the list becomes this computer only.
  // False means even this computer's name is unreadable, and then the list is untouched.
  if (network) return network(computers);
  const std::string local = localComputerName();
  if (local.empty()) return false;
  computers.assign(1, local);
  return true;
}

// maxLength keeps the edit within kDeviceNameMax (50). The combo is editable, so a computer
// missing from the list can be typed. build runs after these settings.
CPodstawowePP::CPodstawowePP(int templateId) : m_template(templateId) {
  name.maxLength = kDeviceNameMax;
  computer.editable = true;
  build();
}

void CPodstawowePP::build() {
  const DeviceWords words = wordsOf(m_template);
  using dob::text::utf8ToCp1250;
  m_controls.group(kIdDeviceFrame, utf8ToCp1250(words.frame));
  m_controls.text(kIdModelText, "Model:", model, kIdDeviceFrame);
  // Every edit marks the page modified; CConfigSheet::isModified reads that flag.
  m_controls.edit(kIdDeviceName, "&Nazwa:", name, kIdDeviceFrame).onChange = [this] { modified = true; };
  // Only the cash-register template gets the warehouse combo. exchange checks the same template
  // before touching it.
  if (m_template == kTemplateBasicCashRegister) {
    m_controls.combo(kIdWarehouse, "&Magazyn:", warehouse, kIdDeviceFrame).onChange = [this] { modified = true; };
  }
  // Both radios bind to one group, value 0 for this computer and 1 for another, the same encoding
  // as attachment.
  m_controls.radio(kIdThisComputer, utf8ToCp1250(words.thisComputer), attached, 0, kIdDeviceFrame).onChange =
      [this] { onThisComputer(); };
  m_controls.radio(kIdOtherComputer, utf8ToCp1250(words.otherComputer), attached, 1, kIdDeviceFrame).onChange =
      [this] { onOtherComputer(); };
  auto& combo = m_controls.combo(kIdComputer, "Komputer:", computer, kIdDeviceFrame);
  combo.onChange = [this] { modified = true; };
  // The computer list is filled when it drops down, not at build, so the network is browsed only
  // when the user opens the list.
  computer.onDropDown = [this] { onDropDown(); };
  m_controls.check(kIdShared, utf8ToCp1250(words.share), share, kIdDeviceFrame).onChange = [this] { modified = true; };
}

std::string CPodstawowePP::effectiveComputer() const {
  // With attachment 0 any typed computerName is ignored, and this computer's current name is used.
  return attachment == 1 ? computerName : localComputerName();
}

void CPodstawowePP::onInit() {
  // Attachment is derived from the stored name. An empty name, or one equal to this computer's
  // ignoring case, means this computer: a stored "pc1" on host "PC1" gives 0.
  attachment = !computerName.empty() && !dob::text::equalsNoCase1250(computerName, localComputerName()) ? 1 : 0;
  exchange(false);
  if (attachment == 1) {
    // m_listed keeps onOtherComputer from adding the stored name a second time.
    m_listed = true;
    selectOrAdd(computerName);
    computer.enabled = true;
  } else {
    computer.enabled = false;
  }
  // The load exchange and the selection above are not user changes, so the flag is cleared last.
  modified = false;
}

// An exact match only: a stored "PC1" must not pick "PC10".
void CPodstawowePP::selectOrAdd(const std::string& text) {
  // A negative index means no entry matches; the text is then added and its new index selected.
  if (computer.selectExact(text) >= 0) return;
  computer.select(computer.add(text));
}

void CPodstawowePP::onThisComputer() {
  computer.enabled = false;
  modified = true;
}

void CPodstawowePP::onOtherComputer() {
  // The first switch to another computer puts the stored name on the list; this happens once per
  // page.
  if (!m_listed) {
    m_listed = true;
    if (!computerName.empty()) selectOrAdd(computerName);
  }
  computer.enabled = true;
  modified = true;
}

void CPodstawowePP::onDropDown() {
  // The shown text is read before the list is cleared, so the user's typing survives the refresh.
  const std::string kept = computer.shownText();
  std::vector<std::string> names;
  // When browsing fails, the old list stays as it was.
  if (browseNetworkComputers(names)) {
    computer.clear();
    for (const std::string& each : names) computer.add(each);
  }
  // A non-empty text is selected again, or added when the network did not report it.
  if (!kept.empty()) {
    selectOrAdd(kept);
  } else {
    computer.text = kept;
  }
}

// Rebuilds the combo from the host's set. Each entry carries the warehouse id as its data.
void CPodstawowePP::fillWarehouses() {
  warehouse.clear();
  if (warehouses == nullptr) return;
  for (int32_t i = 0; i < warehouses->Count(); ++i) {
    const CPozycjaListy item = warehouses->Item(i);
    warehouse.add(item.name, item.id);
  }
  // When no entry has warehouseId (for example the default -1), the first entry is chosen. Only an
  // empty set selects nothing (-1).
  int chosen = 0;
  for (std::size_t i = 0; i < warehouse.entries.size(); ++i) {
    if (warehouse.entries[i].data == warehouseId) {
      chosen = static_cast<int>(i);
      break;
    }
  }
  warehouse.select(warehouse.entries.empty() ? -1 : chosen);
}

bool CPodstawowePP::exchange(bool save) {
  if (!save) {
    // The load direction copies the fields into the controls.
    model.text = modelText;
    name.text = deviceName;
    attached.selected = attachment;
    // A stored name that is not on the list is shown as typed text with nothing selected.
    if (computer.selectExact(computerName) < 0) {
      computer.selected = -1;
      computer.text = computerName;
    }
    share.checked = shared;
    if (m_template == kTemplateBasicCashRegister) fillWarehouses();
    return true;
  }
  // The fields are copied before validation, so they hold the user's values even when validate
  // refuses.
  deviceName = name.text;
  attachment = attached.selected == 1 ? 1 : 0;
  computerName = computer.shownText();
  shared = share.checked;
  if (!validate()) return false;
  if (m_template == kTemplateBasicCashRegister) {
    // The warehouse is stored only after validation passes, and only when the selection has data.
    if (const std::optional<int32_t> data = warehouse.selectedData()) warehouseId = *data;
  }
  return true;
}

// The checks run in order. The first failure shows its message, puts the focus on the control
// named, and returns false.
bool CPodstawowePP::validate() {
  if (deviceName.empty()) return refuseWith(kStrNoDeviceName, kIdDeviceName);
  // A name longer than the edit takes (one the host stored) is refused, never cut short.
  if (deviceName.size() > kDeviceNameMax) {
    // The resource string is a printf-style format, given the limit of 50 as an int.
    return refuse(dob::text::format(dob::os::resourceString(kStrNameTooLong).c_str(), static_cast<int>(kDeviceNameMax)),
                  kIdDeviceName);
  }
  if (deviceName.find_first_of(kForbidden) != std::string::npos) return refuseWith(kStrForbiddenCharacters, kIdDeviceName);
  if (attachment == 1 && computerName.empty()) return refuseWith(kStrNoComputerName, kIdComputer);
  // Without this computer's name the device would be stored as attached to no computer at all.
  if (attachment == 0 && localComputerName().empty()) return refuseWith(kStrNoComputerName, kIdThisComputer);
  return true;
}

bool validateDeviceName(CDobTabCtrl& tabs, CPodstawowePP& basic, dob::ui::DialogModel& sheet,
                        const std::function<bool(const std::string&)>& nameIsFree) {
  // The page's own save validation comes first; its refusal already reports itself.
  if (!tabs.exchangePage(basic, true)) return false;
  // A page the tabs do not hold, or no nameIsFree, skips the duplicate check and succeeds.
  if (tabs.indexOfPage(basic) < 0 || !nameIsFree) return true;
  try {
    if (nameIsFree(basic.deviceName)) return true;
    sheetMessage(dob::text::format(dob::os::resourceString(kStrDuplicateName).c_str(), basic.deviceName.c_str()),
                 MB_OK | MB_ICONINFORMATION);
  } catch (const _com_error& error) {
    // A COM error counts as a refusal once it has been reported, and falls through to the page
    // selection below.
    ReportComError(error);
  }
  tabs.selectPageOf(basic, true);
  sheet.setFocusControl(kIdDeviceName);
  return false;
}

}  // namespace dob::dialogs
