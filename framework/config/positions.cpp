/*
 * Implements the position lists: it looks up the unassigned texts, falling back to built-in code
 * page 1250 texts when the resource chain lacks them, resets items to unassigned, and reads and
 * writes items by index with bounds checks. It also runs linear searches by name or id that move
 * the iteration cursor, and copies or resets a whole list.
 */
#include "framework/config/positions.h"

#include "platform/os/resources.h"

namespace {

// The usual texts, code page 1250, for a process whose resource chain lacks the strings.
const char* fallbackUnassignedText(unsigned stringId) {
  switch (stringId) {
    case kStrNieuzywany: return "(nieu\xBFywany)";
    case kStrNieuzywana: return "(nieu\xBFywana)";
    default: return "(nieu\xBFywane)";
  }
}

}  // namespace

std::string unassignedText(unsigned stringId) {
  // Ids outside 700 to 702 are clamped to 700, so string 704 gives the 700 text.
  if (stringId < kStrNieuzywane || stringId > kStrNieuzywana) stringId = kStrNieuzywane;
  // The resource chain comes first; the built-in text is used only when the chain has no string
  // for the id.
  if (auto text = dob::os::loadResourceString(stringId)) return *text;
  return fallbackUnassignedText(stringId);
}

void CPozycjaListy::ResetTo(unsigned stringId) {
  id = -1;
  name = unassignedText(stringId);
}

// Going through the virtual Value lets a derived set that overrides it, such as a host VAT set,
// add its amount; an index out of range still gives {-1, empty} plus whatever Value returns for
// it.
CPozycjaListyEx CPozycjeBase::ItemEx(int32_t index) const {
  CPozycjaListy item = Item(index);
  return {item.id, std::move(item.name), Value(index)};
}

CUfCurrency CPozycjeBase::Value(int32_t /*index*/) const { return CUfCurrency(); }

CPozycjaListy CListaPozycji::Item(int32_t index) const {
  // Out of range gives a {-1, empty} copy rather than failing, so callers can read past the end
  // without checks.
  if (!inRange(index)) return {-1, {}};
  return items_[static_cast<size_t>(index)];
}

bool CListaPozycji::Create(int32_t count) {
  if (!items_.empty() || count <= 0) return false;
  items_.assign(static_cast<size_t>(count), CPozycjaListy{-1, {}});
  return true;
}

// The items are cleared first because Create refuses a non-empty list; a list that was already
// empty keeps count 0, so Create returns false.
bool CListaPozycji::Recreate() {
  const int32_t count = Count();
  items_.clear();
  return Create(count);
}

bool CListaPozycji::Free() {
  items_.clear();
  items_.shrink_to_fit();
  return true;
}

// The first match wins; on a miss the cursor keeps its previous value.
bool CListaPozycji::FindName(const std::string& name) {
  for (int32_t i = 0; i < Count(); ++i) {
    if (items_[static_cast<size_t>(i)].name == name) {
      cursor_ = i;
      return true;
    }
  }
  return false;
}

bool CListaPozycji::FindId(int32_t id) {
  for (int32_t i = 0; i < Count(); ++i) {
    if (items_[static_cast<size_t>(i)].id == id) {
      cursor_ = i;
      return true;
    }
  }
  return false;
}

int32_t CListaPozycji::IterNext() {
  if (cursor_ < Count()) ++cursor_;
  return Count();
}

std::optional<std::string> CListaPozycji::NameOf(int32_t id) const {
  for (const CPozycjaListy& item : items_) {
    if (item.id == id) return item.name;
  }
  return std::nullopt;
}

bool CListaPozycji::SetItemText(int32_t index, int32_t id, const std::string& name) {
  return SetItem(index, CPozycjaListy{id, name});
}

bool CListaPozycji::SetItem(int32_t index, const CPozycjaListy& item) {
  if (!inRange(index)) return false;
  items_[static_cast<size_t>(index)] = item;
  return true;
}

void CListaPozycji::Assign(const CListaPozycji& other) {
  // Self-assignment is skipped; the cursor is not copied and keeps its own value.
  if (&other == this) return;
  items_ = other.items_;
  defaultPosition_ = other.defaultPosition_;
}

void CListaPozycji::ResetNamesTo(unsigned stringId) {
  // ResetTo also sets each id to -1, not just the name.
  for (CPozycjaListy& item : items_) item.ResetTo(stringId);
}
