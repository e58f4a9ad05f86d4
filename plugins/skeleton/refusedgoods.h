// A goods a plug-in does not send because one of its fields would not land in the device (a number or a code wider
// than the device's record): a warning (type "W", setting the report's status) naming the goods' PLU and the field,
// and the field's limit (limittext.h: in characters where a text field is too long, the highest value or the range
// of a number), with the goods' id. The goods is neither sent
// nor listed in the result file; the goods after it go on. (A name with a character the device shows otherwise is
// sent: changedname.h; a name longer than the device's field is sent cut: cutname.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "devbase/devbase.h"
#include "platform/text/format.h"
#include "plugins/skeleton/limittext.h"

namespace dob::plugin {

enum class FieldFault { tooWide };

// The field a goods is refused for (its name as the host knows it), why, and its limit: for a text field in
// characters (`longest`), for a number its bound (`bound`, from highestText or rangeText).
struct FieldRefusal {
  const char* field;
  FieldFault fault;
  size_t longest = 0;
  std::string bound = {};
};

inline std::string refusedGoodsText(uint32_t plu, const char* field, FieldFault, size_t longest = 0,
                                    const std::string& bound = std::string()) {
  const std::string limit = longest > 0 ? limitText(longest) : bound;
  return dob::text::format("Towar o kodzie PLU=%u nie zosta\xb3 wys\xb3" "any: warto\x9c\xe6 pola \"%s\" nie "
                           "mie\x9c" "ci si\xea w rekordzie urz\xb9" "dzenia%s.",
                           plu, field, limit.c_str());
}

inline void reportRefusedGoods(const CTowar& towar, const char* field, FieldFault fault, size_t longest = 0,
                               const std::string& bound = std::string()) {
  CKomunikat message("W", refusedGoodsText(towar.KP(), field, fault, longest, bound).c_str(), 0, true);
  message.DodajTowar(towar.Id());
  if (raport != nullptr) raport->DodajKomunikat(message);
}

inline void reportRefusedGoods(const CTowar& towar, const FieldRefusal& refusal) {
  reportRefusedGoods(towar, refusal.field, refusal.fault, refusal.longest, refusal.bound);
}

}  // namespace dob::plugin
