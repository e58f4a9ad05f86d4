// The mapping pages (see mappages.h).
#include "dialogs/universal/mappages.h"

#include "platform/os/resources.h"
#include "platform/text/codepage.h"

namespace dob::dialogs {

namespace {

std::string text(unsigned id) { return dob::os::resourceString(id); }

bool isScale(const CMapPageSetup& setup) { return setup.deviceKind == 8; }

}  // namespace

void CCenyPP::onInit() {
  setup.programNoneText = kStrNieuzywana;
  helpId = 2410;
  frameCaption = setup.deviceKind == 1 ? text(640) : isScale(setup) ? text(641) : std::string();
  setup.captionDevice = text(deviceCaptionId(setup.deviceKind));
  setup.captionProgram = text(kStrInProgram);
  CMapBasePP::onInit();
}

bool CCenyPP::exchange(bool save) {
  if (!CMapBasePP::exchange(save)) return false;
  if (save && setup.checkAny && program.Count() > 0 && program.Item(0).id == -1) {
    return refuseWith(kStrNoBasePrice, kIdMapList);
  }
  return true;
}

void CVATPP::onInit() {
  setup.programNoneText = kStrNieuzywany;
  helpId = 2411;
  frameCaption = setup.deviceKind == 2 ? text(614) : isScale(setup) ? text(639) : text(613);
  setup.captionDevice = text(deviceCaptionId(setup.deviceKind));
  setup.captionProgram = text(kStrInProgram);
  CMapBasePP::onInit();
}

std::string CDzialyPP::caption() const { return text(departments ? 633 : 634); }

void CDzialyPP::onInit() {
  helpId = 2412;
  if (departments) {
    setup.programNoneText = kStrNieuzywany;
    frameCaption = text(isScale(setup) ? 643 : 635);
    setup.captionDevice = text(isScale(setup) ? 644 : 629);
    defaultLabel = text(656);
  } else {
    setup.programNoneText = kStrNieuzywana;
    frameCaption = text(isScale(setup) ? 642 : 636);
    setup.captionDevice = text(isScale(setup) ? 645 : 630);
    defaultLabel = text(657);
  }
  setup.captionProgram = text(632);
  CMapDefBasePP::onInit();
}

// The device column names the device this configuration is for (a scale's units are not "W kasie").
void CJmPP::onInit() {
  setup.programNoneText = kStrNieuzywana;
  setup.checkAny = false;
  helpId = 2414;
  frameCaption = text(625);
  setup.captionDevice = text(deviceCaptionId(setup.deviceKind));
  setup.captionProgram = text(kStrInProgram);
  defaultLabel = text(661);
  CMapDefBasePP::onInit();
}

void CInnePP::onInit() {
  setup.programNoneText = kStrNieuzywane;
  setup.checkAny = false;
  helpId = 2415;
  frameCaption = text(649);
  setup.captionDevice = setup.deviceKind == 1 ? text(650) : isScale(setup) ? text(651) : text(deviceCaptionId(setup.deviceKind));
  setup.captionProgram = text(652);
  CMapBasePP::onInit();
}

}  // namespace dob::dialogs
