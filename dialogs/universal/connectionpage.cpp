// The connection and additional pages (see connectionpage.h).
#include "dialogs/universal/connectionpage.h"

#include <sys/stat.h>

#include <mutex>
#include <utility>

#include "dialogs/universal/tabsheet.h"
#include "platform/text/codepage.h"

namespace dob::dialogs {

namespace {

// A function-local static, so the lock exists before its first use whatever order the file-level
// statics are initialized in.
std::mutex& openerMutex() {
  static std::mutex mutex;
  return mutex;
}

// The installed opener; it starts empty, and while it is empty openDataFolder only shows the path
// in a message.
FolderOpener& openerSlot() {
  static FolderOpener opener;
  return opener;
}

// The text shown when a save of the connection page is refused.
const std::string kNotConfigured = "Nie skonfigurowano programu komunikacyjnego";

}  // namespace

// --- CPolaczenieUniPP --------------------------------------------------------------------------------------

CPolaczenieUniPP::CPolaczenieUniPP() {
  using dob::text::utf8ToCp1250;
  // Both buttons only forward their command through the sink the sheet set; with no sink set, a
  // click does nothing.
  m_controls.button(kCmdCheckConnection, utf8ToCp1250("&Sprawdź połączenie"), check).onChange = [this] {
    forward(kCmdCheckConnection);
  };
  m_controls.button(kCmdConfigureProgram, "&Konfiguruj", configure).onChange = [this] { forward(kCmdConfigureProgram); };
}

// The flags are set by the sheet and the page set before init. Clearing modified keeps the load
// itself from counting as a change.
void CPolaczenieUniPP::onInit() {
  configure.enabled = configureAllowed;
  check.enabled = checkAllowed;
  modified = false;
}

bool CPolaczenieUniPP::exchange(bool save) {
  // A save fails only when configuring is allowed but not done. With configureAllowed false, an
  // unconfigured program still saves, and a load never fails.
  if (save && configureAllowed && !configured) return refuse(kNotConfigured, kCmdConfigureProgram);
  return true;
}

// --- CDodatkoweUniPP ---------------------------------------------------------------------------------------

FolderOpener setFolderOpener(FolderOpener opener) {
  // The swap happens under the lock and returns the previous opener, so a caller can put it back
  // later.
  std::lock_guard lock(openerMutex());
  return std::exchange(openerSlot(), std::move(opener));
}

CDodatkoweUniPP::CDodatkoweUniPP() {
  using dob::text::utf8ToCp1250;
  // The folder is only shown here; it changes only through dataFolder and a load exchange.
  folder.readOnly = true;
  m_controls.edit(kIdDataFolder, "Katalog danych:", folder);
  m_controls.button(kIdOpenFolder, utf8ToCp1250("O&twórz"), open).onChange = [this] { openDataFolder(); };
  m_controls.combo(kIdGoodsIdentification, "Identyfikacja &towaru:", goods).onChange = [this] {
    chosen(goods, goodsIdentification);
  };
  m_controls.combo(kIdPackageIdentification, "Identyfikacja &opakowania:", package).onChange = [this] {
    chosen(package, packageIdentification);
  };
}

void CDodatkoweUniPP::onInit() {
  // The load exchange copies dataFolder into the edit box before the combos are filled.
  exchange(false);
  fill(goods, allowedGoods, goodsIdentification);
  fill(package, allowedPackage, packageIdentification);
  modified = false;
}

bool CDodatkoweUniPP::fill(dob::ui::ComboBox& combo, int32_t allowed, int current) {
  combo.clear();
  // Example: deviceKind 2 hides both combos whatever is allowed, and allowed 4 (neither bit 1 nor
  // bit 2) hides this one too. Either way the combo is left empty.
  if (deviceKind == 2 || (allowed & (kIdentPlu | kIdentBarcode)) == 0) {
    combo.enabled = false;
    combo.visible = false;
    return false;
  }
  if ((allowed & kIdentPlu) != 0) combo.add("kod PLU", kIdentPlu);
  if ((allowed & kIdentBarcode) != 0) combo.add("kod kreskowy", kIdentBarcode);
  // Selects the entry whose data equals current. Example: allowed 3 and current 2 select the
  // second entry, "kod kreskowy"; a current value not offered selects nothing.
  for (std::size_t i = 0; i < combo.entries.size(); ++i) {
    if (combo.entries[i].data == current) combo.select(static_cast<int>(i));
  }
  combo.visible = true;
  // A single offered identification is shown but cannot be changed.
  combo.enabled = combo.entries.size() >= 2;
  return true;
}

void CDodatkoweUniPP::chosen(dob::ui::ComboBox& combo, int& identification) {
  // No selection, or the value already held, leaves the page unmodified.
  const std::optional<int32_t> value = combo.selectedData();
  if (!value || *value == identification) return;
  identification = *value;
  modified = true;
}

bool CDodatkoweUniPP::exchange(bool save) {
  // A save writes nothing back: the folder is read-only, and chosen updates the identifications
  // directly.
  if (!save) folder.text = dataFolder;
  return true;
}

// The path comes from the host: only an existing folder, not reached through a link at its end, is handed to
// the opener (a file there could be a program or a launcher).
void CDodatkoweUniPP::openDataFolder() {
  std::string path = dataFolder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat status {};
  // lstat does not follow a final link, so a link to a folder fails S_ISDIR. The trailing slashes
  // were stripped so that the link itself is examined; a lone "/" is kept.
  if (path.empty() || ::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    sheetMessage(dob::text::utf8ToCp1250("Katalog danych nie istnieje: ") + dataFolder, MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The opener is copied under the lock and called outside it, so an opener that calls
  // setFolderOpener does not block on the same mutex.
  FolderOpener opener;
  {
    std::lock_guard lock(openerMutex());
    opener = openerSlot();
  }
  if (opener) {
    opener(path);
  } else {
    // With no opener installed, the message shows the stripped path.
    sheetMessage(dob::text::utf8ToCp1250("Katalog danych: ") + path, MB_OK | MB_ICONINFORMATION);
  }
}

}  // namespace dob::dialogs
