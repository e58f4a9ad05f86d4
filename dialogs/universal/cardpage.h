// The driver card page: who makes the device, which universal driver serves it and which communication
// program does the work. It is the last page ("Wizytówka") of the configuration sheet (template 2419), the
// standalone card the card object shows for a model (2419), and the standalone card with the "Zainstaluj"
// button (2430), which installs a descriptor file for the model shown.
#pragma once

#include <memory>
#include <string>

#include "framework/schemas/aboutdrvdata.h"
#include "framework/descriptor/ziverarero.h"
#include "framework/models/modeleuni.h"
#include "platform/ui/dialog.h"

namespace dob::dialogs {

inline constexpr int kTemplateCard = 2419;
inline constexpr int kTemplateInstallCard = 2430;

// Controls of the templates.
inline constexpr int kIdDeviceGroup = 3644;
inline constexpr int kIdModelName = 3647;
inline constexpr int kIdModelProducer = 3648;
inline constexpr int kIdDriverGroup = 3641;
inline constexpr int kIdDriverName = 3650;
inline constexpr int kIdDriverProducer = 3642;
inline constexpr int kIdDriverVersion = 3643;
inline constexpr int kIdProgramGroup = 3651;
inline constexpr int kIdProgramName = 3653;
inline constexpr int kIdProgramProducer = 3655;
inline constexpr int kIdProgramVersion = 3656;
inline constexpr int kIdInstall = 3700;

// String ids of the dialog library.
inline constexpr unsigned kStrDeviceGroupTitle = 626;  // "Informacje o %s"
inline constexpr unsigned kStrInstallFailed = 5065;    // "Błąd podczas instalacji sterownika"

class CWizytowkaPP : public dob::ui::DialogModel {
public:
  explicit CWizytowkaPP(int templateId);

  // From a device configuration: the driver texts of the about-data record, the configured model's name, and
  // the model producer and communication program read from its descriptor (none: those stay empty).
  void fillFromConfiguration(const CAboutDrvDataUni& about, const std::string& modelName, CZiverareroXml* descriptor);
  // From a model's UF text "<model>|<producer>" looked up in the installed-model list; a model the list does
  // not hold leaves every text empty.
  void fillFromUF(CModeleUni& models, const std::string& uf);

  // Shown by itself (the "&Zamknij" button closes it) or as a page of the sheet (the button is hidden).
  void setStandalone(bool standalone);
  bool standalone() const { return m_standalone; }
  int templateId() const { return m_template; }
  LONG deviceKind() const { return m_deviceKind; }

  // Command 3700 (template 2430): asks for a descriptor file and installs it for the model shown; a failure
  // is shown with the framework's last error, or string 5065 when there is none.
  void OnZainstaluj();

  std::string title() const override;
  dob::ui::ControlTable& controls() override;

  dob::ui::StaticText modelName;
  dob::ui::StaticText modelProducer;
  dob::ui::StaticText driverName;
  dob::ui::StaticText driverProducer;
  dob::ui::StaticText driverVersion;
  dob::ui::StaticText programName;
  dob::ui::StaticText programProducer;
  dob::ui::StaticText programVersion;
  dob::ui::StaticText deviceGroupTitle;
  dob::ui::Button install;
  dob::ui::Button close;

private:
  void fillDriver(const CAboutDrvDataUni& about);
  void fillDescriptor(CZiverareroXml& descriptor);
  void fillDeviceKind(LONG deviceKind);

  int m_template;
  bool m_standalone = false;
  LONG m_deviceKind = 0;
  dob::ui::ControlTable m_controls;
};

}  // namespace dob::dialogs
