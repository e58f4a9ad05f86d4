// The goods rules and mappings of a configuration, set directly by a test.
#pragma once

#include "registerserver/core/goods/goodsproducer.h"
#include "registerserver/core/towaruni.h"
#include "registerserver/core/uniconfig.h"

namespace unicoretest {

// Test double whose answers are public fields a test sets directly. The operation argument is
// ignored. Kind 4 gets polaOpakowania and opakowanie, and any other kind gets pola and towar.
class TestRules final : public GoodsRulesConfig {
 public:
  int32_t PolaRodzajuDlaOperacji(int32_t, unsigned char kind) override { return kind == 4 ? polaOpakowania : pola; }
  CRegulyTowaru RegulyRodzaju(unsigned char kind) override { return kind == 4 ? opakowanie : towar; }
  const dob::unicore::PositionMap& MapaVAT() override { return mapaVAT; }
  const dob::unicore::PositionMap& MapaJM() override { return mapaJM; }
  const dob::unicore::PositionMap& MapaDzialGrupa() override { return mapaGrupa; }

  // Both field sets start as poleTyp | poleKodPLU | poleNazwa. A test widens or narrows them per
  // case.
  int32_t pola = poleTyp | poleKodPLU | poleNazwa;
  int32_t polaOpakowania = poleTyp | poleKodPLU | poleNazwa;
  CRegulyTowaru towar;
  CRegulyTowaru opakowanie;
  // Starts with the two pairs {0, 1} and {1, 2}. The other two maps start empty.
  dob::unicore::MapPositions mapaVAT{{{0, 1}, {1, 2}}};
  dob::unicore::MapPositions mapaJM;
  dob::unicore::MapPositions mapaGrupa;
};

}  // namespace unicoretest
