// Position lists: numbered device positions or host items, each {id; name}, as the maps, the host sets and the
// descriptor's mappings hold them. An item that stands for "no assignment" has the id -1 and one of the three
// unassigned texts (strings 700 to 702, the three grammatical genders of the same word).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/currency/currency.h"

// String ids of the unassigned texts.
inline constexpr unsigned kStrNieuzywane = 700;  // "(nieużywane)"
inline constexpr unsigned kStrNieuzywany = 701;  // "(nieużywany)"
inline constexpr unsigned kStrNieuzywana = 702;  // "(nieużywana)"

// The text of an unassigned item for a string id 700 to 702 (any other id counts as 700), from the resource
// chain, or the usual text when the chain lacks it.
std::string unassignedText(unsigned stringId);

struct CPozycjaListy {
  int32_t id = -1;
  std::string name;

  // {-1, "(nieużywany)"}, {-1, "(nieużywana)"} and {-1, the text of the string id (700 by default)}.
  void Reset() { ResetTo(kStrNieuzywany); }
  void ResetNieuzywana() { ResetTo(kStrNieuzywana); }
  void ResetTo(unsigned stringId = kStrNieuzywane);

  bool operator==(const CPozycjaListy&) const = default;
};

struct CPozycjaListyEx {
  int32_t id = -1;
  std::string name;
  CUfCurrency value;
};

// What position lists and host sets have in common: counted items read by index.
class CPozycjeBase {
 public:
  virtual ~CPozycjeBase() = default;
  virtual int32_t Count() const = 0;
  // A copy of item i; {-1, empty} outside 0 to Count()-1.
  virtual CPozycjaListy Item(int32_t index) const = 0;
  CPozycjaListy& ItemRef(CPozycjaListy& record, int32_t index) const { return record = Item(index); }
  virtual CPozycjaListyEx ItemEx(int32_t index) const;
  // The item's money value (position lists have none: 0, valid).
  virtual CUfCurrency Value(int32_t index) const;
};

// A list of items made all at once (Create) and freed all at once (Free), with an iteration cursor and a
// default position.
class CListaPozycji : public CPozycjeBase {
 public:
  CListaPozycji() = default;

  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  CPozycjaListy Item(int32_t index) const override;

  // n items {-1, empty}; false when items exist or n is not positive.
  bool Create(int32_t count);
  // Create with the current count (after Free: false).
  bool Recreate();
  bool Free();

  // Cursor to the first item with exactly this name (byte comparison) or id; false when there is none.
  bool FindName(const std::string& name);
  bool FindId(int32_t id);
  void IterReset() { cursor_ = 0; }
  int32_t IterNext();
  bool IterEnd() const { return cursor_ >= Count(); }
  int32_t Cursor() const { return cursor_; }

  // Name of the first item with this id; nothing when none.
  std::optional<std::string> NameOf(int32_t id) const;
  void GetItem(int32_t index, CPozycjaListy& record) const { record = Item(index); }
  bool SetItemText(int32_t index, int32_t id, const std::string& name);
  bool SetItem(int32_t index, const CPozycjaListy& item);

  int32_t& DefaultPosition() { return defaultPosition_; }
  int32_t DefaultPosition() const { return defaultPosition_; }
  const std::vector<CPozycjaListy>& Data() const { return items_; }

  // Frees the items, makes as many as the other list has, copies ids, names and the default position.
  void Assign(const CListaPozycji& other);
  // Every item := {-1, unassigned text}: 701, 702 or the given string id.
  void ResetNames() { ResetNamesTo(kStrNieuzywany); }
  void ResetNamesNieuzywana() { ResetNamesTo(kStrNieuzywana); }
  void ResetNamesTo(unsigned stringId);

 private:
  bool inRange(int32_t index) const { return index >= 0 && index < Count(); }

  std::vector<CPozycjaListy> items_;
  int32_t cursor_ = -1;
  int32_t defaultPosition_ = -1;
};
