// The mapping pages (see mappages.h).
#include "dialogs/universal/mappages.h"

#include "platform/os/resources.h"
#include "platform/text/codepage.h"

namespace dob::dialogs {

namespace {

std::string text(unsigned id) { return dob::os::resourceString(id); }

bool isScale(const CMapPageSetup& setup) { return setup.deviceKind == 8; }

}  // namespace

// Texts and help are set before the base onInit, which reads frameCaption and the captions.
void CCenyPP::onInit() {
  setup.programNoneText = kStrNieuzywana;
  helpId = 2410;
  // Only kinds 1 and 8 get a frame caption; every other kind gets an empty frame.
  frameCaption = setup.deviceKind == 1 ? text(640) : isScale(setup) ? text(641) : std::string();
  setup.captionDevice = text(deviceCaptionId(setup.deviceKind));
  setup.captionProgram = text(kStrInProgram);
  CMapBasePP::onInit();
}

bool CCenyPP::exchange(bool save) {
  if (!CMapBasePP::exchange(save)) return false;
  // Beyond the base rule, the first device position must be assigned. A page with no positions
  // passes.
  if (save && setup.checkAny && program.Count() > 0 && program.Item(0).id == -1) {
    return refuseWith(kStrNoBasePrice, kIdMapList);
  }
  return true;
}

namespace {

// Shared by the plain and read-write VAT pages; kind 2 and scales get their own frame captions.
void vatTexts(CMapBasePP& page) {
  page.setup.programNoneText = kStrNieuzywany;
  page.frameCaption = page.setup.deviceKind == 2 ? text(614) : isScale(page.setup) ? text(639) : text(613);
  page.setup.captionDevice = text(deviceCaptionId(page.setup.deviceKind));
  page.setup.captionProgram = text(kStrInProgram);
}

// Departments or groups wording, "w wadze" for a scale; the default label when asked for.
void departmentTexts(CMapBasePP& page, bool departments, std::string* defaultLabel) {
  const bool scale = isScale(page.setup);
  page.setup.programNoneText = departments ? kStrNieuzywany : kStrNieuzywana;
  // Four frame and column captions are chosen by departments versus groups and by scale versus
  // other devices.
  page.frameCaption = text(departments ? (scale ? 643 : 635) : (scale ? 642 : 636));
  page.setup.captionDevice = text(departments ? (scale ? 644 : 629) : (scale ? 645 : 630));
  page.setup.captionProgram = text(632);
  // The default label is written only when a place for it is given.
  if (defaultLabel != nullptr) *defaultLabel = text(departments ? 656 : 657);
}

}  // namespace

void CVATPP::onInit() {
  vatTexts(*this);
  helpId = 2411;
  CMapBasePP::onInit();
}

void CVATReadWritePP::onInit() {
  vatTexts(*this);
  helpId = 2416;
  CMapRWBasePP::onInit();
}

void CDzialyReadWritePP::onInit() {
  departmentTexts(*this, true, nullptr);
  helpId = 2417;
  CMapRWBasePP::onInit();
}

// The radio captions are UTF-8 literals converted to code page 1250.
CDzialy2PP::CDzialy2PP()
    : CMap2BasePP(dob::text::utf8ToCp1250("Przyporządkowanie działów urządzenia do po&datków urządzenia"),
                  dob::text::utf8ToCp1250("Przyporządkowanie działów urządzenia do &grup w programie")) {}

void CDzialy2PP::onInit() {
  helpId = 2413;
  setup.programNoneText = kStrNieuzywany;
  secondNoneText = kStrNieuzywana;
  setup.captionDevice = text(629);
  setup.captionProgram = text(631);
  captionSecond = text(632);
  CMap2BasePP::onInit();
}

// The page caption follows the same departments flag as its texts.
std::string CDzialyPP::caption() const { return text(departments ? 633 : 634); }

void CDzialyPP::onInit() {
  helpId = 2412;
  departmentTexts(*this, departments, &defaultLabel);
  CMapDefBasePP::onInit();
}

// The frame and the device column name the device this configuration is for (a scale's units are not "w kasie").
void CJmPP::onInit() {
  setup.programNoneText = kStrNieuzywana;
  // The units page may be saved with no row assigned.
  setup.checkAny = false;
  helpId = 2414;
  switch (setup.deviceKind) {
    case 1: frameCaption = text(625); break;
    case 2: frameCaption = text(664); break;
    case 8: frameCaption = text(665); break;
    default: frameCaption = text(666); break;
  }
  setup.captionDevice = text(deviceCaptionId(setup.deviceKind));
  setup.captionProgram = text(kStrInProgram);
  // Set before CMapDefBasePP::onInit copies defaultLabel into its label.
  defaultLabel = text(661);
  CMapDefBasePP::onInit();
}

void CInnePP::onInit() {
  setup.programNoneText = kStrNieuzywane;
  // Saving needs no assigned row here either.
  setup.checkAny = false;
  helpId = 2415;
  frameCaption = text(649);
  // Kind 1 and scales have their own column caption; other kinds use the general device caption.
  setup.captionDevice = setup.deviceKind == 1 ? text(650) : isScale(setup) ? text(651) : text(deviceCaptionId(setup.deviceKind));
  setup.captionProgram = text(652);
  CMapBasePP::onInit();
}

}  // namespace dob::dialogs
