// The graphical layer on Qt 6 Widgets: the entry that libdob_ui.so loads (see platform/ui/graphical.h).
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "platform/os/prompt.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/graphical.h"
#include "platform/ui/qt/application.h"
#include "platform/ui/qt/form.h"
#include "platform/ui/qt/print.h"
#include "platform/ui/qt/text.h"

namespace dob::ui::qt {

namespace {

// One line on standard error (UTF-8) for what cannot be shown.
void refuse(const std::string& captionCp1250, const std::string& reason) {
  // The caption arrives in code page 1250 and is converted, while the reason is appended as it
  // stands, so callers pass it already in UTF-8; the flush puts the line out at once, so a caller
  // or test reading standard error right after the refusal finds it there.
  const std::string line = dob::text::cp1250ToUtf8(captionCp1250) + ": " + reason + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Only the icon bits of the style are compared, so button and default-button bits never change the
// icon; no icon bit, or an unknown one, gives no icon.
QMessageBox::Icon iconOf(UINT style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The button texts (UTF-8) of the answers.
const char* buttonText(int answer) {
  // An ampersand marks the mnemonic letter for Qt; an answer with no case here is shown as "?".
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Anuluj";
    case IDABORT: return "&Przerwij";
    case IDRETRY: return "&Ponów";
    case IDIGNORE: return "&Ignoruj";
    case IDYES: return "&Tak";
    case IDNO: return "&Nie";
    case IDTRYAGAIN: return "Ponów &próbę";
    case IDCONTINUE: return "&Kontynuuj";
    default: return "?";
  }
}

// "Text (*.xml)|*.xml||" to Qt's "Text (*.xml);;...".
QString qtFilter(const std::string& filter) {
  // The split parts alternate description and pattern, and an odd last part is dropped by the i +
  // 1 test; for "Text (*.xml)|*.xml||" the parts are "Text (*.xml)", "*.xml", "" and "", so the
  // pair at 0 gives "Text (*.xml)" as it stands (it holds a parenthesis) and the empty description
  // at 2 ends the loop. A description without one gets its patterns appended, semicolons turned to
  // spaces: "Data|*.a;*.b" becomes "Data (*.a *.b)".
  const QStringList parts = fromCp1250(filter).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    filters << (parts[i].contains(u'(') ? parts[i] : parts[i] + " (" + patterns + ")");
  }
  return filters.join(";;");
}

class QtLayer final : public GraphicalLayer {
public:
  // Without an application the model never runs: the refusal goes to standard error and the dialog
  // counts as cancelled, which the thread test checks word for word.
  int runDialog(DialogModel& dialog) override {
    std::string whyNot;
    if (!ensureApplication(whyNot)) {
      refuse(dialog.title(), "okno nie może być wyświetlone (" + whyNot + "); wybrano Anuluj.");
      return IDCANCEL;
    }
    // The apartment service is held for the whole modal run; the apartment test shows calls posted
    // to this thread being served while the form runs.
    ApartmentService apartment;
    Form form(dialog);
    return form.run();
  }

  int prompt(const std::string& text, const std::string& caption, UINT style) override {
    std::string whyNot;
    // Without an application the prompt is answered headless instead, so a caller always gets an
    // answer.
    if (!ensureApplication(whyNot)) return dob::os::headlessPrompt(text, caption, style);
    ApartmentService apartment;
    QMessageBox box(iconOf(style), fromCp1250(caption), fromCp1250(text));
    const std::vector<int> answers = dob::os::promptButtons(style);
    const int defaultAnswer = dob::os::defaultPromptAnswer(style);
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (int answer : answers) {
      // Only Cancel takes the reject role; every other answer is an accepting button, and Escape
      // is assigned separately below.
      const QMessageBox::ButtonRole role = answer == IDCANCEL ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
      QPushButton* button = box.addButton(QString::fromUtf8(buttonText(answer)), role);
      buttons.emplace_back(button, answer);
      if (answer == defaultAnswer) box.setDefaultButton(button);
      // Escape answers Cancel, or OK when OK is the only button.
      if (answer == IDCANCEL || answers.size() == 1) box.setEscapeButton(button);
    }
    box.exec();
    // The clicked button is matched against the buttons added here; no match means the box was
    // closed without a press, answered by the single answer of a one-button box, otherwise by
    // Cancel, as the test closing an OK/Cancel box expects.
    for (const auto& [button, answer] : buttons) {
      if (box.clickedButton() == button) return answer;
    }
    return answers.size() == 1 ? answers.front() : IDCANCEL;
  }

  std::optional<std::string> chooseFile(const FileRequest& request) override {
    std::string whyNot;
    if (!ensureApplication(whyNot)) {
      refuse(request.title, "okno wyboru pliku nie może być wyświetlone (" + whyNot + ").");
      return std::nullopt;
    }
    ApartmentService apartment;
    // Only an existing file can be chosen, and the default suffix comes from the request's
    // extension.
    QFileDialog dialog(nullptr, fromCp1250(request.title), QString(), qtFilter(request.filter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(fromCp1250(request.defaultExtension));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().front();
    // A chosen path holding a character outside code page 1250 is reported to the user and yields
    // an empty optional, so a caller never receives a path with replaced characters.
    std::optional<std::string> path = toCp1250(chosen);
    if (!path) dob::os::showPrompt(outsideCodePageMessage(firstCharacterOutsideCp1250(chosen)), request.title,
                                   MB_OK | MB_ICONEXCLAMATION);
    return path;
  }

  std::unique_ptr<PrintSurface> choosePrinter(const PrintRequest& request) override {
    std::string whyNot;
    if (!ensureApplication(whyNot)) {
      refuse(request.documentName, "okno drukowania nie może być wyświetlone (" + whyNot + "); wybrano Anuluj.");
      return nullptr;
    }
    ApartmentService apartment;
    // The printer dialog's result passes straight through: nullptr when it is cancelled or its
    // printer is not valid.
    return qt::choosePrinter(request);
  }

  std::unique_ptr<PrintSurface> pdfSurface(const std::string& path, std::string& error) override {
    // A PDF needs no window, so only a windowless application is ensured; either step fills
    // `error` when it fails.
    if (!ensureWindowlessApplication(error)) return nullptr;
    return qt::pdfSurface(path, error);
  }
};

}  // namespace

}  // namespace dob::ui::qt

// The entry has C linkage and default visibility so it can be looked up by this plain name in the
// shared object; the function-local static gives one layer per process, built on the first call.
extern "C" __attribute__((visibility("default"))) dob::ui::GraphicalLayer* dob_ui_graphical_layer() {
  static dob::ui::qt::QtLayer layer;
  return &layer;
}
