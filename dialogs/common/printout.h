// The print routine of the configuration printouts.
//
// A printout is a text of lines (CPrintLines) that a subclass writes in buildPrintout; CPrintout prints it:
// the print dialog, a document named "Konfiguracja", two title lines ("Wydruk konfiguracji " and the
// device-kind word in the genitive; the device name in quotes) centred in bands near the top of the first
// page, then the lines, 80 device units apart from y = 680 at x = 100, a new page (from y = 200) whenever a
// line would reach below the page. Positions are device units of a 600-units-per-inch surface.
//
// Every dialog library derives its own printout: the universal drivers' configuration (sections of the page
// mask), the direct printer's (its own sections). Both call printConfiguration.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dialogs/common/printlines.h"
#include "framework/config/positions.h"
#include "platform/ui/print.h"

namespace dob::dialogs {

// The layout of the printed page, in device units.
struct PrintLayout {
  static constexpr int kTitleTop = 200;     // band of title line 1: 200 to 360
  static constexpr int kTitleSplit = 360;   // band of title line 2: 360 to 520
  static constexpr int kTitleBottom = 520;
  static constexpr int kBodyTop = 680;      // first body line on the first page
  static constexpr int kNextPageTop = 200;  // first body line on a further page
  static constexpr int kLeft = 100;
  static constexpr int kLinePitch = 80;
  static constexpr double kTitlePoints = 11.2;
  static constexpr double kBodyPoints = 8;
};

inline constexpr const char* kPrintoutFont = "Courier";

// What the first sections of every configuration printout show: the device, its driver and the basic settings.
struct PrintoutHeader {
  struct BasicSettings {
    std::string computer;
    bool shared = false;
    bool networked = false;
    std::string warehouse;  // printed for a cash register only
    std::string dataFolder;
  };
  std::string model;
  std::string driverName;
  std::string driverVersion;
  std::string driverProducer;
  std::optional<BasicSettings> basic;  // none: the basic section has its title only
};

class CPrintout {
public:
  virtual ~CPrintout() = default;

  // Writes the lines of the printout (from beginPrintout on); `withSectionEnd` closes each section.
  virtual void buildPrintout(bool withSectionEnd) = 0;

  // Builds the lines, asks the print dialog for a printer and prints on it. False when the user cancelled
  // (nothing said) or the printout could not be printed whole (the user is told why).
  bool printConfiguration();
  // Prints the lines already built on a surface (the document from its start to its end). False, with a
  // message, when the document or a page could not be started or the document not finished; a printout
  // stopped part-way is given up (a file surface leaves no file).
  bool printOn(dob::ui::PrintSurface& surface);

  // The title: the device name (code page 1250) and its kind (1, 2, 8, 16).
  void setDevice(std::string name, LONG kind) {
    m_deviceName = std::move(name);
    m_deviceKind = kind;
  }
  const std::string& deviceName() const { return m_deviceName; }
  LONG deviceKind() const { return m_deviceKind; }

  CPrintLines& lines() { return m_lines; }
  const CPrintLines& lines() const { return m_lines; }

  // Empties the lines; sections indent by 3.
  void beginPrintout();
  // The title on the current line, then one step further in and a new line.
  void sectionTitle(std::string_view text);
  // One step back and a new line.
  void endSection();
  // A label, its value, a new line.
  void labelValue(std::string_view label, std::string_view value);
  // Begins the printout with the sections of the device, the driver and the basic settings (the device name
  // is the title's); the last section is closed when asked.
  void headerSections(const PrintoutHeader& header, bool withSectionEnd);
  // A mapping: its title, then for each position in order whose host entry is not -1 "device name - host name".
  void mappingSection(std::string_view title, const CListaPozycji& device, const CListaPozycji& host,
                      bool withSectionEnd);

  // The two title lines (code page 1250).
  std::string titleLine() const;
  std::string nameLine() const;

private:
  void failure(const std::string& utf8Text) const;

  CPrintLines m_lines;
  std::string m_deviceName;
  LONG m_deviceKind = 1;
};

}  // namespace dob::dialogs
