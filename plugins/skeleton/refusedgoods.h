// A goods a plug-in does not send because one of its fields would not land in the device (a number or a name wider
// than the device's record): a warning (type "W", setting the report's status) naming the goods' PLU and the field,
// with the goods' id. The goods is neither sent nor listed in the result file; the goods after it go on. (A name with
// a character the device shows otherwise is sent: changedname.h.)
#pragma once

#include <cstdint>
#include <string>

#include "devbase/devbase.h"
#include "platform/text/format.h"

namespace dob::plugin {

enum class FieldFault { tooWide };

// The field a goods is refused for (its name as the host knows it) and why.
struct FieldRefusal {
  const char* field;
  FieldFault fault;
};

inline std::string refusedGoodsText(uint32_t plu, const char* field, FieldFault) {
  return dob::text::format("Towar o kodzie PLU=%u nie zosta\xb3 wys\xb3" "any: warto\x9c\xe6 pola \"%s\" nie "
                           "mie\x9c" "ci si\xea w rekordzie urz\xb9" "dzenia.",
                           plu, field);
}

inline void reportRefusedGoods(const CTowar& towar, const char* field, FieldFault fault) {
  CKomunikat message("W", refusedGoodsText(towar.KP(), field, fault).c_str(), 0, true);
  message.DodajTowar(towar.Id());
  if (raport != nullptr) raport->DodajKomunikat(message);
}

inline void reportRefusedGoods(const CTowar& towar, const FieldRefusal& refusal) {
  reportRefusedGoods(towar, refusal.field, refusal.fault);
}

}  // namespace dob::plugin
