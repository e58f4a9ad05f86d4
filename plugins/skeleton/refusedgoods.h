// A goods a plug-in does not send because one of its fields would not land in the device as the host gave it
// (a number or a name wider than the device's record, a character the device cannot show): a warning (type
// "W", setting the report's status) naming the goods' PLU and the field, with the goods' id. The goods is
// neither sent nor listed in the result file; the goods after it go on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "devbase/devbase.h"
#include "platform/text/devicexml.h"
#include "platform/text/format.h"

namespace dob::plugin {

enum class FieldFault { tooWide, unshowable };

// The field a goods is refused for (its name as the host knows it) and why.
struct FieldRefusal {
  const char* field;
  FieldFault fault;
};

inline std::string refusedGoodsText(uint32_t plu, const char* field, FieldFault fault) {
  return fault == FieldFault::tooWide
             ? dob::text::format("Towar o kodzie PLU=%u nie zosta\xb3 wys\xb3" "any: warto\x9c\xe6 pola \"%s\" nie "
                                 "mie\x9c" "ci si\xea w rekordzie urz\xb9" "dzenia.",
                                 plu, field)
             : dob::text::format("Towar o kodzie PLU=%u nie zosta\xb3 wys\xb3" "any: pole \"%s\" zawiera znak, "
                                 "kt\xf3rego urz\xb9" "dzenie nie pokazuje.",
                                 plu, field);
}

// A name of printable ASCII characters and the Polish letters (code page 1250) only: what a register with a
// character set of its own for the Polish letters shows as given. Other bytes above 0x7F would land as other
// letters, control bytes would break the record.
inline bool asciiAndPolishLettersOnly(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte < 0x7F) || dob::text::isPolishLetter1250(byte);
  });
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
