// The report texts the Dataprocess plug-ins' tests expect (code page 1250).
#pragma once

#include <string>

namespace plugdataprocess {

inline const std::string kBadAnswer = "Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia";
inline const std::string kNothingToDelete = "Brak towar\xf3w do usuni\xea" "cia";
inline const std::string kReceiptOpen = "Otwarty paragon uniemo\xbfliwia rozpocz\xea" "cie komunikacji z kas\xb9.";
inline const std::string kSalesCleared = "Liczniki sprzeda\xbfy w kasie zosta\xb3y wyzerowane";
inline const std::string kSalesKept = "Liczniki sprzeda\xbfy nie zosta\xb3y wyzerowane - sprzeda\xbf pozostaje w kasie";

}  // namespace plugdataprocess
