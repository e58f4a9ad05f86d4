// A goods name the device holds otherwise than the host wrote it: a character its table shows as another one, or
// one the plug-in sends in another's place (a byte that would end a field or the frame, a sign the device's table
// lacks). The goods is sent and confirmed all the same: shops name goods with signs such as quotation marks, the
// degree or euro sign, and refusing them would keep the goods off the device. A warning (type "W", setting the
// report's status) names the goods' PLU, the first such character, its position and what the device holds, with
// the goods' id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "devbase/convert.h"
#include "devbase/devbase.h"
#include "platform/text/devicexml.h"
#include "platform/text/format.h"

namespace dob::plugin {

// How one character of a name lands on a device.
struct Landing {
  enum class Kind { asGiven, storedAs, shownOtherwise };
  Kind kind = Kind::asGiven;
  char storedAs = 0;  // storedAs: the character the device holds in its place

  static Landing given() { return {}; }
  static Landing as(char stored) { return {Kind::storedAs, stored}; }
  // The byte reaches the device as it is, and its table shows another character there.
  static Landing shownAsAnother() { return {Kind::shownOtherwise, 0}; }
};

// The first character of a name that does not land as given.
struct NameChange {
  size_t position = 0;  // from 1
  unsigned char character = 0;
  Landing landing;
};

// The first character of `name` for which `landing(byte)` (or `landing(byte, index)`) is not Landing::given();
// nothing when every one lands as given.
template <typename HowItLands>
std::optional<NameChange> firstNameChange(const std::string& name, HowItLands landing) {
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(name[i]);
    Landing how;
    if constexpr (std::is_invocable_v<HowItLands, unsigned char, size_t>) {
      how = landing(byte, i);
    } else {
      how = landing(byte);
    }
    if (how.kind != Landing::Kind::asGiven) return NameChange{i + 1, byte, how};
  }
  return std::nullopt;
}

// On a register with a character table of its own for the Polish letters besides printable ASCII: a control byte
// (which would end a field or the frame) is sent as a blank, and any other byte that is neither printable ASCII nor
// a Polish letter of code page 1250 reaches the register as it is, where its table shows another character.
inline Landing onRegisterTable(unsigned char byte) {
  if (byte < 0x20) return Landing::as(' ');
  if (byte < 0x7F || dob::text::isPolishLetter1250(byte)) return Landing::given();
  return Landing::shownAsAnother();
}

// The first character of a name that a register with the character set `encoding` (its codes of the Polish
// letters and its other pairs, devbase's internal2dev) holds otherwise: a control byte, or one of `alsoBlank`, is
// sent as a blank; a character that comes back as another (the register has another character on the code it is
// sent as) is held as that one; and any other byte that is neither printable ASCII nor a Polish letter is shown as
// another character. Nothing when the name lands as given.
inline std::optional<NameChange> nameChangeThrough(const std::string& name, const CEncoding& encoding,
                                                   std::string_view alsoBlank = {}) {
  const std::string sent = internal2dev(name, encoding, name.size());
  const std::string readBack = dev2internal(sent, encoding, sent.size());
  return firstNameChange(name, [&](unsigned char byte, size_t at) {
    if (alsoBlank.find(static_cast<char>(byte)) != std::string_view::npos) return Landing::as(' ');
    if (byte < 0x20) return Landing::as(' ');
    if (at < readBack.size() && readBack[at] != static_cast<char>(byte)) return Landing::as(readBack[at]);
    return onRegisterTable(byte);
  });
}

// A character as a message names it: in quotes, or by its code in code page 1250 when the report could not carry it
// as it is (a control byte, a byte above 0x7E that is not a Polish letter: raport.xml writes those as '_').
inline std::string characterText(unsigned char c) {
  const bool carried = c >= 0x20 && c != 0x7F && !dob::text::isWrittenAsUnderscore(c);
  return carried ? dob::text::format("'%c'", c) : dob::text::format("o kodzie 0x%02X", static_cast<unsigned>(c));
}

inline std::string changedNameText(uint32_t plu, const NameChange& change) {
  const std::string character = characterText(change.character);
  if (change.landing.kind == Landing::Kind::storedAs) {
    return dob::text::format("Towar o kodzie PLU=%u zosta\xb3 wys\xb3" "any ze zmienion\xb9 nazw\xb9: znak %s na "
                             "pozycji %d urz\xb9" "dzenie zapisa\xb3o jako %s.",
                             plu, character.c_str(), static_cast<int>(change.position),
                             characterText(static_cast<unsigned char>(change.landing.storedAs)).c_str());
  }
  return dob::text::format("Towar o kodzie PLU=%u zosta\xb3 wys\xb3" "any, ale znak %s na pozycji %d nazwy "
                           "urz\xb9" "dzenie poka\xbf" "e jako inny znak.",
                           plu, character.c_str(), static_cast<int>(change.position));
}

inline void reportChangedName(const CTowar& towar, const NameChange& change) {
  CKomunikat message("W", changedNameText(towar.KP(), change).c_str(), 0, true);
  message.DodajTowar(towar.Id());
  if (raport != nullptr) raport->DodajKomunikat(message);
}

// Reports the first character of the goods' name that `landing` says does not land as given, if any.
template <typename HowItLands>
void reportChangedName(const CTowar& towar, HowItLands landing) {
  if (const std::optional<NameChange> change = firstNameChange(towar.Na(), landing)) reportChangedName(towar, *change);
}

}  // namespace dob::plugin
