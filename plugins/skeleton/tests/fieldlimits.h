// The rows and goods of a plug-in's goods limit table: goods 1 at a limit of the device's record is sent with a
// goods 2 after it; each row says whether goods 1 lands (and checks what the device stored) or how it is refused.
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "plugins/skeleton/changedname.h"
#include "plugins/skeleton/cutname.h"
#include "plugins/skeleton/refusedgoods.h"

namespace dob::plugin {

// A row whose goods the plug-in refuses naming a field (refusedGoodsText), or which lands and is checked on what
// the device stored (`Stored...`: the device's record, and whatever else the check needs).
template <typename... Stored>
struct FieldLimitRow {
  const char* what;
  std::string fields;  // the elements of goods 1 after <Id>
  const char* refusedField = nullptr;
  FieldFault fault = FieldFault::tooWide;
  void (*check)(const Stored&...) = nullptr;
  std::string bound = {};  // the refused number's bound the warning gives (limittext.h)
};

// A row whose goods is refused with the text of a message (the device's refusal or the plug-in's), or lands.
template <typename Stored>
struct FieldRefusalRow {
  const char* what;
  std::string fields;   // the elements of goods 1 after <Id>
  std::string refusal;  // the refusal's text; empty when the goods lands
  void (*check)(const Stored&) = nullptr;
};

// A row of a table of names a device holds otherwise: the name sent, the name the device holds (in its own
// characters) and the change the warning names (nothing when the name lands as given).
struct ChangedNameRow {
  const char* what;
  std::string name;
  std::string held;
  std::optional<NameChange> change;
};

// The report's messages with goods ("type|text|ids") of goods `id` of PLU `plu` sent with the row's name: the
// warning of its change, or none.
inline std::vector<std::string> changedNameMessages(const ChangedNameRow& row, uint32_t plu, uint32_t id) {
  if (!row.change) return {};
  return {"W|" + changedNameText(plu, *row.change) + "|" + std::to_string(id)};
}

// A row of a table of names sent to a device's name field of `width` characters: the name sent and the name the
// device holds (in the host's characters), the cut and the change of a character the warnings name.
struct CutNameRow {
  std::string what;
  std::string name;
  std::string held;
  bool cut = false;
  std::optional<NameChange> change;
};

// A failing row is named by what it tries.
inline void PrintTo(const CutNameRow& row, std::ostream* out) { *out << row.what; }

// The rows of a device whose name field takes `width` characters and whose table holds a tab as a blank: a name
// that fills the field, one character more, a long name of Polish words, and a control byte in the part left out
// (not named) and in the part kept (named after the cut).
inline std::vector<CutNameRow> cutNameRows(size_t width) {
  const std::string words = "Kie\xb3" "basa krakowska-podsuszana wieprzowa-\xbf\xf3\xb3ta extra";
  std::string filling;
  while (filling.size() < width) filling += "Ser\xb3" "ososiowy ";
  filling.resize(width);
  if (filling.back() == ' ') filling.back() = 'x';  // a device may drop the blanks that end a name
  std::string tabKept = filling + "ABC";
  tabKept[2] = '\t';
  std::string heldTabKept = filling;
  heldTabKept[2] = ' ';
  return {
      {"fills the field", filling, filling, false, std::nullopt},
      {"name one longer", filling + "Q", filling, true, std::nullopt},
      {"long Polish words", words, words.substr(0, width), words.size() > width, std::nullopt},
      {"a tab in the part left out", filling + "\tZ", filling, true, std::nullopt},
      {"a tab in the part kept", tabKept, heldTabKept, true, NameChange{3, '\t', Landing::as(' ')}},
  };
}

// The report's messages with goods ("type|text|ids") of goods `id` of PLU `plu` sent with the row's name.
inline std::vector<std::string> cutNameMessages(const CutNameRow& row, uint32_t plu, uint32_t id, size_t width) {
  std::vector<std::string> messages;
  if (row.cut) messages.push_back("W|" + cutNameText(plu, row.name, width) + "|" + std::to_string(id));
  if (row.change) messages.push_back("W|" + changedNameText(plu, *row.change) + "|" + std::to_string(id));
  return messages;
}

// The elements of a limit table's goods after <Id>: a goods of PLU `plu` (5 unless given) with its name and price,
// then the table's own elements (`rest`) unless the row gives others.
struct LimitGoods {
  std::string rest;

  std::string operator()(int plu, const std::string& name, const std::string& price, const std::string& more) const {
    return "<Ty>T</Ty><KP>" + std::to_string(plu) + "</KP><Na>" + name + "</Na><Ce>" + price + "</Ce>" + more;
  }
  std::string operator()(int plu = 5, const std::string& name = "Towar", const std::string& price = "1.99") const {
    return (*this)(plu, name, price, rest);
  }
  std::string operator()(const std::string& name, const std::string& price, const std::string& more) const {
    return (*this)(5, name, price, more);
  }
  std::string operator()(const std::string& name, const std::string& price = "1.99") const {
    return (*this)(5, name, price, rest);
  }
};

// A parameterised test's name from its row's `what`: letters and digits kept, every other character '_'.
struct RowNameFromWhat {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    std::string name = std::string(info.param.what);
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
  }
};

}  // namespace dob::plugin
