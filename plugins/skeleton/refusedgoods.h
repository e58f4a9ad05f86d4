// A goods a plug-in does not send because one of its fields would not land in the device as the host gave it
// (a number or a name wider than the device's record, a character the device cannot show): a warning (type
// "W", setting the report's status) naming the goods' PLU and the field, with the goods' id. The goods is
// neither sent nor listed in the result file; the goods after it go on.
#pragma once

#include <cstdint>
#include <string>

#include "devbase/devbase.h"
#include "platform/text/format.h"

namespace dob::plugin {

enum class FieldFault { tooWide, unshowable };

inline std::string refusedGoodsText(uint32_t plu, const char* field, FieldFault fault) {
  return fault == FieldFault::tooWide
             ? dob::text::format("Towar o kodzie PLU=%u nie zosta\xb3 wys\xb3" "any: warto\x9c\xe6 pola \"%s\" nie "
                                 "mie\x9c" "ci si\xea w rekordzie kasy.",
                                 plu, field)
             : dob::text::format("Towar o kodzie PLU=%u nie zosta\xb3 wys\xb3" "any: pole \"%s\" zawiera znak, "
                                 "kt\xf3rego kasa nie pokazuje.",
                                 plu, field);
}

inline void reportRefusedGoods(const CTowar& towar, const char* field, FieldFault fault) {
  CKomunikat message("W", refusedGoodsText(towar.KP(), field, fault).c_str(), 0, true);
  message.DodajTowar(towar.Id());
  if (raport != nullptr) raport->DodajKomunikat(message);
}

}  // namespace dob::plugin
