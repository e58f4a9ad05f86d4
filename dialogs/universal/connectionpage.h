// The connection page (buttons that test the connection and configure the communication program; they are
// the sheet's commands) and the additional page (the data folder and how goods and packages are identified).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dialogs/universal/sheetpage.h"
#include "platform/text/codepage.h"

namespace dob::dialogs {

inline constexpr int kTemplateConnection = 2701;
inline constexpr int kTemplateAdditional = 2702;

inline constexpr int kIdDataFolder = 3702;
inline constexpr int kIdOpenFolder = 3703;
inline constexpr int kIdGoodsIdentification = 3705;
inline constexpr int kIdPackageIdentification = 3707;

inline constexpr uint8_t kGoodsKindGoods = 1;
inline constexpr uint8_t kGoodsKindPackage = 4;
inline constexpr int kIdentPlu = 1;
inline constexpr int kIdentBarcode = 2;

class CPolaczeniePP : public CSheetPage {
public:
  std::string caption() const override { return dob::text::utf8ToCp1250("Połączenie"); }
  bool exchange(bool) override { return true; }
  void setCommandSink(CommandSink sink) { m_sink = std::move(sink); }

  std::string medium;

protected:
  void forward(int command) const {
    if (m_sink) m_sink(command);
  }

private:
  CommandSink m_sink;
};

class CPolaczenieUniPP : public CPolaczeniePP {
public:
  CPolaczenieUniPP();

  dob::ui::ControlTable& controls() override { return m_controls; }
  void onInit() override;
  // Refused while configuring is allowed and the communication program is not configured.
  bool exchange(bool save) override;

  // Set by the sheet from its page mask, and by the page set from the configuration.
  bool checkAllowed = false;
  bool configureAllowed = false;
  bool configured = false;

  dob::ui::Button check;
  dob::ui::Button configure;

private:
  dob::ui::ControlTable m_controls;
};

// Opens a folder for the user (a file manager); the default shows the folder's path in a message.
using FolderOpener = std::function<void(const std::string& folder)>;
FolderOpener setFolderOpener(FolderOpener opener);

class CDodatkoweUniPP : public CSheetPage {
public:
  CDodatkoweUniPP();

  dob::ui::ControlTable& controls() override { return m_controls; }
  std::string caption() const override { return "Dodatkowe"; }
  void onInit() override;
  bool exchange(bool save) override;
  // "O&twórz": the data folder, when it is an existing folder reached without a link at its end.
  void openDataFolder();

  int32_t deviceKind = 1;
  std::string dataFolder;
  int goodsIdentification = kIdentPlu;
  int packageIdentification = kIdentPlu;
  int32_t allowedGoods = 0;
  int32_t allowedPackage = 0;

  dob::ui::EditBox folder;
  dob::ui::Button open;
  dob::ui::ComboBox goods;
  dob::ui::ComboBox package;

private:
  // Fills a combo from the allowed identifications; false when it is hidden.
  bool fill(dob::ui::ComboBox& combo, int32_t allowed, int current);
  void chosen(dob::ui::ComboBox& combo, int& identification);

  dob::ui::ControlTable m_controls;
};

}  // namespace dob::dialogs
