// The driver card page (see cardpage.h).
#include "dialogs/universal/cardpage.h"

#include "dialogs/universal/install.h"
#include "framework/descriptor/kindwords.h"
#include "framework/models/install.h"
#include "framework/util/lasterror.h"
#include "framework/util/msgbox.h"
#include "framework/util/textpath.h"
#include "platform/os/prompt.h"
#include "platform/os/resources.h"
#include "platform/text/format.h"
#include "platform/ui/graphical.h"

namespace dob::dialogs {

namespace {

constexpr const char* kCaption = "Wizyt\xf3wka";
constexpr const char* kName = "Nazwa:";
constexpr const char* kProducer = "Producent:";
constexpr const char* kVersion = "Wersja:";

}  // namespace

// The close button starts hidden, as on a sheet page; setStandalone(true) shows it.
CWizytowkaPP::CWizytowkaPP(int templateId) : m_template(templateId) { close.visible = false; }

void CWizytowkaPP::setStandalone(bool standalone) {
  m_standalone = standalone;
  close.visible = standalone;  // as a page of the sheet the sheet's own buttons close it
}

std::string CWizytowkaPP::title() const { return kCaption; }

dob::ui::ControlTable& CWizytowkaPP::controls() {
  // The table is built on the first call only. Later calls return it unchanged, so the template's
  // install button is fixed by the first build.
  if (!m_controls.empty()) return m_controls;
  dob::ui::ControlTable& table = m_controls;
  table.group(kIdDeviceGroup, deviceGroupTitle);
  table.text(kIdModelName, kName, modelName, kIdDeviceGroup);
  table.text(kIdModelProducer, kProducer, modelProducer, kIdDeviceGroup);
  table.group(kIdDriverGroup, "Informacje o sterowniku uniwersalnym");
  table.text(kIdDriverName, kName, driverName, kIdDriverGroup);
  table.text(kIdDriverProducer, kProducer, driverProducer, kIdDriverGroup);
  table.text(kIdDriverVersion, kVersion, driverVersion, kIdDriverGroup);
  table.group(kIdProgramGroup, "Informacje o programie komunikacyjnym");
  table.text(kIdProgramName, kName, programName, kIdProgramGroup);
  table.text(kIdProgramProducer, kProducer, programProducer, kIdProgramGroup);
  table.text(kIdProgramVersion, kVersion, programVersion, kIdProgramGroup);
  // Only template 2430 gets the install button, command 3700.
  if (m_template == kTemplateInstallCard) {
    table.button(kIdInstall, "Zainstaluj", install).onChange = [this] { OnZainstaluj(); };
  }
  // IDCANCEL lets the close button end a standalone dialog.
  table.button(IDCANCEL, "&Zamknij", close);
  return table;
}

void CWizytowkaPP::fillDriver(const CAboutDrvDataUni& about) {
  driverName.text = dob::os::resourceString(about.idsNazwa);
  driverProducer.text = dob::os::resourceString(about.idsProducent);
  driverVersion.text = dob::os::resourceString(about.idsWersja);
}

void CWizytowkaPP::fillDescriptor(CZiverareroXml& descriptor) {
  modelProducer.text = descriptor.ProducentModelu();
  programName.text = descriptor.NazwaSterownika();
  programProducer.text = descriptor.ProducentSterownika();
  programVersion.text = descriptor.WersjaSterownika();
}

void CWizytowkaPP::fillDeviceKind(LONG deviceKind) {
  // Only the low byte of the device kind is kept. It picks the locative word for the group title
  // and is later passed to installDescriptor.
  m_deviceKind = deviceKind & 0xFF;
  const std::string word = SlowoRodzaju(m_deviceKind, kCaseLocative, false, kWordLower);
  const std::string format = dob::os::resourceString(kStrDeviceGroupTitle);
  // An empty format string leaves the title empty instead of formatting the word into nothing.
  deviceGroupTitle.text = format.empty() ? std::string() : dob::text::format(format.c_str(), word.c_str());
}

void CWizytowkaPP::fillFromConfiguration(const CAboutDrvDataUni& about, const std::string& model,
                                         CZiverareroXml* descriptor) {
  fillDriver(about);
  modelName.text = model;
  // Without a descriptor, the model producer and program texts keep whatever they held.
  if (descriptor != nullptr) fillDescriptor(*descriptor);
  fillDeviceKind(about.deviceKind);
}

void CWizytowkaPP::fillFromUF(CModeleUni& models, const std::string& uf) {
  // The UF is split at the bar: "X|Y" looks up model X of producer Y.
  std::unique_ptr<CZiverareroXml> descriptor = models.Znajdz(leftOfBar(uf), rightOfBar(uf));
  // A model not found fills nothing, not even the driver texts.
  if (!descriptor) return;
  fillDriver(models.Dane());
  modelName.text = descriptor->Model().modelName;
  fillDescriptor(*descriptor);
  fillDeviceKind(descriptor->Model().deviceKind);
}

// While it lives, the file question of selectSpecFile is the graphical layer's file dialog, when a display is
// reachable (otherwise the chooser installed before answers).
class GraphicalSpecFileChooser {
public:
  GraphicalSpecFileChooser() {
    // Without a graphical layer nothing is installed, and the destructor restores nothing.
    dob::ui::GraphicalLayer* layer = dob::ui::graphicalLayer();
    if (layer == nullptr) return;
    m_previous = setSpecFileChooser([layer](const SpecFileRequest& request) {
      return layer->chooseFile({request.title, request.filter, request.defaultExtension});
    });
    m_installed = true;
  }
  ~GraphicalSpecFileChooser() {
    // The previous chooser returns only if this object replaced it.
    if (m_installed) setSpecFileChooser(std::move(m_previous));
  }

private:
  SpecFileChooser m_previous;
  bool m_installed = false;
};

void CWizytowkaPP::OnZainstaluj() {
  std::string path;
  {
    GraphicalSpecFileChooser chooser;
    // The chooser's scope ends here, so the earlier chooser is back in place before installation
    // runs.
    if (!selectSpecFile(path, true, this)) return;
  }
  clearLastError();  // the report below tells of this installation only
  const InstallResult result = installDescriptor(path, m_deviceKind, modelName.text, programProducer.text);
  // Only Failed is reported; every other result returns quietly.
  if (result != InstallResult::Failed) return;
  const std::string reason = lastErrorText();
  messageBoxText(reason.empty() ? dob::os::resourceString(kStrInstallFailed) : reason, MB_OK | MB_ICONERROR);
}

}  // namespace dob::dialogs
