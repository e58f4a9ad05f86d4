// The item queue of a running printer job (CKolejkaPozycjiDF): the dispatcher appends items (goods records or
// document positions) while the job thread already consumes the earlier ones. The queue keeps a read cursor,
// a data-ready event (set when an item is added, reset only by a reader that finds the cursor at the end) and an
// end-of-data event (set once by the producer after its last item, never reset). A consumer therefore sees
// end-of-data only after it has taken every item added before it.
//
// The items belong to the queue until a consumer removes one (Usun hands it over) or the queue is drained or
// destroyed (the items left are deleted). Every change of items, cursor and events happens under the queue's lock.
#pragma once

#include <cstdint>
#include <iterator>
#include <list>
#include <memory>

#include "platform/os/clock.h"
#include "platform/os/sync.h"

// The part of an item queue that does not depend on the item type: lock, events, wait stamp and limit. The
// consumer wait (consumer.h) works on it.
class CKolejkaPozycjiBazaDF {
 public:
  CKolejkaPozycjiBazaDF();
  CKolejkaPozycjiBazaDF(const CKolejkaPozycjiBazaDF&) = delete;
  CKolejkaPozycjiBazaDF& operator=(const CKolejkaPozycjiBazaDF&) = delete;
  virtual ~CKolejkaPozycjiBazaDF() = default;

  // The producer has added its last item.
  void UstawKoniecDanych() { koniecDanych_.set(); }
  bool CzyKoniecDanych() const { return koniecDanych_.isSet(); }
  dob::os::ManualResetEvent& DaneGotowe() { return daneGotowe_; }
  dob::os::ManualResetEvent& KoniecDanych() { return koniecDanych_; }

  // Cursor to the first item, stamp := now, data-ready set when items are queued.
  virtual void Restart() = 0;

  // The start of the current wait; the consumer stamps it after every item it handles.
  void UstawZnacznik();
  // How long a consumer may wait for the next item, in milliseconds from the stamp; -1: no limit.
  void UstawLimit(int32_t milliseconds);
  int32_t Limit() const;
  // What is left of the limit (0 when it has passed); INFINITE without a limit.
  DWORD PozostalyCzas() const;

 protected:
  mutable dob::os::CriticalSection lock_;
  dob::os::ManualResetEvent daneGotowe_;
  dob::os::ManualResetEvent koniecDanych_;
  dob::os::Clock::TimePoint znacznik_;
  int32_t limit_ = -1;
};

template <class Item>
class CKolejkaPozycjiDF final : public CKolejkaPozycjiBazaDF {
 public:
  CKolejkaPozycjiDF() : cursor_(items_.end()) {}
  ~CKolejkaPozycjiDF() override = default;

  // Appends an item; a cursor that stood at the end moves onto it. Data-ready is set.
  void Dodaj(std::unique_ptr<Item> item) {
    dob::os::CriticalSectionLock guard(lock_);
    items_.push_back(std::move(item));
    if (cursor_ == items_.end()) cursor_ = std::prev(items_.end());
    daneGotowe_.set();
  }

  // The item at the cursor, which stays queued (the cursor does not move); null, with data-ready reset, when
  // the cursor is at the end.
  Item* Pobierz() {
    dob::os::CriticalSectionLock guard(lock_);
    if (cursor_ == items_.end()) {
      daneGotowe_.reset();
      return nullptr;
    }
    return cursor_->get();
  }

  // Unlinks the item at the cursor and hands it to the caller; the cursor moves to the next item. Null when
  // the cursor is at the end. Data-ready is reset when the cursor is then at the end.
  std::unique_ptr<Item> Usun() {
    dob::os::CriticalSectionLock guard(lock_);
    if (cursor_ == items_.end()) return nullptr;
    std::unique_ptr<Item> item = std::move(*cursor_);
    cursor_ = items_.erase(cursor_);
    if (cursor_ == items_.end()) daneGotowe_.reset();
    return item;
  }

  // Moves the cursor to the next item without removing anything (consumers that keep the items).
  void Przesun() {
    dob::os::CriticalSectionLock guard(lock_);
    if (cursor_ != items_.end()) ++cursor_;
  }

  void Restart() override {
    dob::os::CriticalSectionLock guard(lock_);
    znacznik_ = dob::os::processClock().now();
    cursor_ = items_.begin();
    if (!items_.empty()) daneGotowe_.set();
  }

  // Restart, no limit, then every item is removed and deleted.
  void Oproznij() {
    dob::os::CriticalSectionLock guard(lock_);
    Restart();
    limit_ = -1;
    while (Usun()) {
    }
  }

  // Calls `visit` with every item still queued, in order, under the queue's lock; nothing moves.
  template <class Visit>
  void Przejrzyj(Visit&& visit) const {
    dob::os::CriticalSectionLock guard(lock_);
    for (const std::unique_ptr<Item>& item : items_) visit(static_cast<const Item&>(*item));
  }

  size_t Ilosc() const {
    dob::os::CriticalSectionLock guard(lock_);
    return items_.size();
  }

 private:
  std::list<std::unique_ptr<Item>> items_;
  typename std::list<std::unique_ptr<Item>>::iterator cursor_;
};
