// A goods name longer than the device's name field: the device holds its first characters (as many as the field
// takes) and the goods is sent and confirmed, since a shop's long names are common and keeping the goods off the
// device would stop its sale. A warning (type "W", setting the report's status) names the goods' PLU, the limit,
// what the device holds and what was left out from which position, with the goods' id. A character of the part
// sent that the device holds otherwise is named as well (changedname.h); one in the part left out is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "devbase/devbase.h"
#include "platform/text/format.h"
#include "plugins/skeleton/changedname.h"

namespace dob::plugin {

// The part of `name` that a field of `width` characters holds.
inline std::string keptName(const std::string& name, size_t width) { return name.substr(0, width); }

// The message quotes both parts with control bytes as blanks, as a report line can carry them.
inline std::string cutNameText(uint32_t plu, const std::string& name, size_t width) {
  std::string kept = keptName(name, width);
  std::string cut = name.size() > width ? name.substr(width) : std::string();
  for (std::string* part : {&kept, &cut}) {
    for (char& c : *part) {
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
  }
  return dob::text::format("Towar o kodzie PLU=%u zosta\xb3 wys\xb3" "any ze skr\xf3" "con\xb9 nazw\xb9 (limit znak\xf3w "
                           "nazwy w urz\xb9" "dzeniu: %u): zapisano \"%s\", pomini\xea" "to \"%s\" od pozycji %u.",
                           plu, static_cast<unsigned>(width), kept.c_str(), cut.c_str(),
                           static_cast<unsigned>(width + 1));
}

// Reports the cut when the goods' name is longer than `width` characters.
inline void reportCutName(const CTowar& towar, size_t width) {
  if (towar.Na().size() <= width) return;
  CKomunikat message("W", cutNameText(towar.KP(), towar.Na(), width).c_str(), 0, true);
  message.DodajTowar(towar.Id());
  if (raport != nullptr) raport->DodajKomunikat(message);
}

// Reports how a sent goods' name landed in a field of `width` characters: the cut, when it was longer, then the first
// character of the part sent that `changeOf` (the part sent -> std::optional<NameChange>) finds held otherwise.
template <typename ChangeOf>
void reportNameAsSent(const CTowar& towar, size_t width, ChangeOf changeOf) {
  reportCutName(towar, width);
  if (const std::optional<NameChange> change = changeOf(keptName(towar.Na(), width))) {
    reportChangedName(towar, *change);
  }
}

}  // namespace dob::plugin
