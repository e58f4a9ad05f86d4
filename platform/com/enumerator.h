// A snapshot enumerator (IEnumConnections, IEnumConnectionPoints and the like) over a vector of items:
//   createObject<SnapshotEnumerator<IEnumConnectionPoints, IConnectionPoint*>>(ppEnum, points);
// The enumerator holds a reference on every item; Next hands out a new one per item.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/com/connpt_interfaces.h"
#include "platform/com/object.h"

namespace dob::com {

// Item traits: copy out with a new reference, release on destruction.
template <class Item>
struct EnumItemTraits;

// Interface pointers hold one reference each.
template <class Interface>
struct EnumItemTraits<Interface*> {
  static void addRef(Interface* item) {
    if (item != nullptr) item->AddRef();
  }
  static void release(Interface* item) {
    if (item != nullptr) item->Release();
  }
};

template <>
struct EnumItemTraits<CONNECTDATA> {
  static void addRef(CONNECTDATA& item) {
    if (item.pUnk != nullptr) item.pUnk->AddRef();
  }
  static void release(CONNECTDATA& item) {
    if (item.pUnk != nullptr) item.pUnk->Release();
  }
};

template <class Interface, class Item>
class SnapshotEnumerator final : public ComObject<SnapshotEnumerator<Interface, Item>, Interface> {
  using Traits = EnumItemTraits<Item>;

 public:
  explicit SnapshotEnumerator(std::vector<Item> items, std::size_t position = 0)
      : items_(std::move(items)), position_(position) {
    for (Item& item : items_) Traits::addRef(item);
  }
  ~SnapshotEnumerator() override {
    for (Item& item : items_) Traits::release(item);
  }

  HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && position_ < items_.size(); ++n, ++position_) {
      out[n] = items_[position_];
      Traits::addRef(out[n]);
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const std::size_t left = items_.size() - position_;
    position_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(Interface** out) override {
    return createObject<SnapshotEnumerator>(out, items_, position_);
  }

 private:
  std::vector<Item> items_;
  std::size_t position_;
};

}  // namespace dob::com
