/*
 * Implements the two COM sinks the driver uses during a goods import, both working on one shared
 * ImportState. A lookup by PLU code, symbol or bar code finds the first matching record. DodajNowy
 * then starts a blank pending record, or Edytuj copies the found one into pending. The put_
 * setters and PriceImport fill the pending record. Zapisz then appends it with a fresh id or
 * writes it back over the found record, while Anuluj drops it. Every setter needs a pending
 * record, and PriceImport's Wczytaj needs one too, so prices can only be loaded between
 * DodajNowy/Edytuj and Zapisz/Anuluj.
 */
#include "host/goodsimport.h"

#include <algorithm>

#include "host/comhelpers.h"

namespace dob::host {

namespace {

// Tells whether an entry with this id is in the host's list; only the pointer findEntry returns is
// tested against null.
bool knownId(const std::vector<HostEntry>& list, int32_t id) { return findEntry(list, id) != nullptr; }

// The net purchase price behind a net selling price: from the mark-up (percent) when one was put, else from the
// profit; unchanged when neither was.
void derivePurchasePrice(const GoodsPrice& price, int64_t& purchaseNet) {
  // The bound keeps the divisor 1000000 + markup above zero. The mark-up is the raw CURRENCY value
  // (scaled by 10000), so 1000000 stands for 100%. For example, a net price of 1.25 (raw 12500)
  // with a 25% mark-up (raw 250000) gives 12500 * 1000000 / 1250000 = 10000, a purchase price of
  // 1.00.
  if (price.markup != 0 && price.markup > -1000000) {
    // The product is widened to 128 bits so that a large net price times 1000000 cannot overflow
    // int64 before the division; the result is truncated toward zero.
    purchaseNet = static_cast<int64_t>(static_cast<__int128>(price.net) * 1000000 / (1000000 + price.markup));
  } else if (price.profit != 0) {
    // With a zero or out-of-range mark-up, the profit is used instead: for example, net 12500
    // minus profit 2500 gives 10000. When both are zero, purchaseNet keeps whatever it held.
    purchaseNet = price.net - price.profit;
  }
}

}  // namespace

HRESULT GoodsImport::get_Tryb(TRYB_IMPORT_PLU* pVal) { return putValue(state_->settings.mode, pVal); }
HRESULT GoodsImport::get_Wszystkie(VARIANT_BOOL* pVal) { return putFlag(state_->settings.all, pVal); }
HRESULT GoodsImport::get_Od(BSTR* pVal) { return putText(state_->settings.from, pVal); }
HRESULT GoodsImport::get_Do(BSTR* pVal) { return putText(state_->settings.to, pVal); }
HRESULT GoodsImport::get_TypZakres(TYP_TOWARU* pVal) { return putValue(state_->settings.kinds, pVal); }

template <class Find>
HRESULT GoodsImport::lookUp(VARIANT_BOOL* pVal, Find matches) {
  // The previous result is cleared first, so a lookup that fails leaves nothing found and a later
  // Edytuj refuses.
  state_->found.reset();
  // The scan runs in list order and keeps the first match only, so a duplicate code later in the
  // list is never reached.
  for (size_t i = 0; i < state_->goods.size(); ++i) {
    if (matches(state_->goods[i])) {
      state_->found = i;
      break;
    }
  }
  return putFlag(state_->found.has_value(), pVal);
}

HRESULT GoodsImport::WczytajKodPLU(BSTR newVal, TYP_TOWARU Typ, VARIANT_BOOL* pVal) {
  const std::string code = dob::com::cp1250FromBstr(newVal);
  // The code is converted to code page 1250 before comparing, because the records hold their texts
  // in that encoding; both the PLU and the goods kind must match.
  return lookUp(pVal, [&](const GoodsRecord& g) { return g.plu == code && g.kind == Typ; });
}
HRESULT GoodsImport::WczytajKod(BSTR newVal, VARIANT_BOOL* pVal) {
  const std::string code = dob::com::cp1250FromBstr(newVal);
  return lookUp(pVal, [&](const GoodsRecord& g) { return g.symbol == code; });
}
HRESULT GoodsImport::WczytajKodPask(BSTR newVal, VARIANT_BOOL* pVal) {
  const std::string code = dob::com::cp1250FromBstr(newVal);
  return lookUp(pVal, [&](const GoodsRecord& g) { return g.barcode == code; });
}

HRESULT GoodsImport::DodajNowy(TYP_TOWARU Typ, VARIANT_BOOL* pVal) {
  // Adding is refused in update-only mode and for any Typ other than 1, 2, 4 or 8. A refused call
  // leaves any earlier pending record as it was.
  const bool allowed = state_->settings.mode != trybImportUaktualnij && (Typ == 1 || Typ == 2 || Typ == 4 || Typ == 8);
  if (allowed) {
    GoodsRecord record;
    record.kind = Typ;
    // The new record starts with defaults except for its kind; its id is only assigned when it is
    // stored.
    state_->pending = record;
    state_->pendingIsNew = true;
  }
  return putFlag(allowed, pVal);
}

HRESULT GoodsImport::Edytuj(VARIANT_BOOL* pVal) {
  // Editing needs a found record and is refused in add-only mode.
  const bool allowed = state_->found.has_value() && state_->settings.mode != trybImportDodaj;
  if (allowed) {
    // The record is copied, not referenced, so the list stays unchanged until Zapisz and Anuluj
    // can simply discard the copy.
    state_->pending = state_->goods[*state_->found];
    state_->pendingIsNew = false;
  }
  return putFlag(allowed, pVal);
}

HRESULT GoodsImport::Zapisz(VARIANT_BOOL* pVal) {
  // A store without a pending record reports false instead of failing.
  if (!state_->pending) return putFlag(false, pVal);
  GoodsRecord record = std::move(*state_->pending);
  // The pending record is taken out before it is stored, so a second Zapisz reports false until a
  // new DodajNowy or Edytuj.
  state_->pending.reset();
  completeNetPrices(record);
  if (state_->pendingIsNew) {
    int32_t nextId = 1;
    // The new id is one above the highest id in the list, and at least 1. For example, ids 3 and 7
    // give 8, and an empty list gives 1.
    for (const auto& g : state_->goods) nextId = std::max(nextId, g.id + 1);
    record.id = nextId;
    state_->goods.push_back(std::move(record));
    ++state_->added;
  } else {
    // An edited record goes back to the index the last lookup found. A lookup made between Edytuj
    // and Zapisz changes which record this overwrites.
    state_->goods[*state_->found] = std::move(record);
    ++state_->updated;
  }
  return putFlag(true, pVal);
}

HRESULT GoodsImport::Anuluj(VARIANT_BOOL* pVal) {
  // Only the pending record is dropped; the found index stays, so Edytuj can start again on the
  // same record.
  state_->pending.reset();
  return putFlag(true, pVal);
}

// Registers keep gross prices: a price that came without its net value gets it from the record's VAT rate.
void GoodsImport::completeNetPrices(GoodsRecord& record) const {
  // The rate is looked up once for the record's VAT id; prices that already carry a net value keep
  // it.
  const int64_t rate = vatRateOf(state_->vat, record.vatId);
  for (GoodsPrice& price : record.prices)
    if (price.net == 0 && price.gross != 0) price.net = netFromGross(price.gross, rate);
}

template <class Change>
HRESULT GoodsImport::change(Change apply) {
  // The setters share this guard, so none of them changes anything without a pending record.
  if (!state_->pending) return E_UNEXPECTED;
  apply(*state_->pending);
  return S_OK;
}

HRESULT GoodsImport::text(BSTR value, std::string GoodsRecord::*member) {
  // The member pointer picks which text field of the record receives the converted value.
  return change([&](GoodsRecord& g) { g.*member = dob::com::cp1250FromBstr(value); });
}

// `id` is the device's department; the record joins the host's departments and groups mapped to it.
HRESULT GoodsImport::DodajDoDzialu(std::int32_t id, VARIANT_BOOL* pVal) {
  // The E_POINTER check comes before anything else, so a null result pointer leaves the record
  // untouched.
  if (pVal == nullptr) return E_POINTER;
  const std::vector<int32_t> hostIds = hostIdsOf(state_->groupMap, id);
  // One device department may map to several host ids. The call is accepted only if there is a
  // pending record, at least one mapped id, and every mapped id is a known host group. Otherwise
  // no id is added.
  const bool accepted = state_->pending.has_value() && !hostIds.empty() &&
                        std::all_of(hostIds.begin(), hostIds.end(),
                                    [this](int32_t hostId) { return knownId(state_->groups, hostId); });
  if (accepted) {
    auto& groups = state_->pending->groups;
    // Ids the record already belongs to are skipped, so adding the same department twice leaves
    // one entry per group.
    for (int32_t hostId : hostIds)
      if (std::find(groups.begin(), groups.end(), hostId) == groups.end()) groups.push_back(hostId);
  }
  return putFlag(accepted, pVal);
}

HRESULT GoodsImport::put_Kod(BSTR v) { return text(v, &GoodsRecord::symbol); }
HRESULT GoodsImport::put_KodPLU(BSTR v) { return text(v, &GoodsRecord::plu); }
HRESULT GoodsImport::put_KodOpak(BSTR v) { return text(v, &GoodsRecord::packagingPlu); }
HRESULT GoodsImport::put_KodPask(BSTR v) { return text(v, &GoodsRecord::barcode); }
HRESULT GoodsImport::put_Nazwa(BSTR v) { return text(v, &GoodsRecord::name); }
HRESULT GoodsImport::put_SWW(BSTR v) { return text(v, &GoodsRecord::classification); }
HRESULT GoodsImport::put_JM(BSTR v) { return text(v, &GoodsRecord::unit); }
HRESULT GoodsImport::put_Opis(BSTR v) { return text(v, &GoodsRecord::description); }
HRESULT GoodsImport::put_Uwagi(BSTR v) { return text(v, &GoodsRecord::remarks); }
HRESULT GoodsImport::put_TowarUF(BSTR v) { return text(v, &GoodsRecord::deviceId); }

// `newVal` is the device's VAT rate; the record takes the host's rate mapped to it.
HRESULT GoodsImport::put_VAT(std::int32_t newVal, VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  const std::vector<int32_t> hostIds = hostIdsOf(state_->vatMap, newVal);
  // Only the first host id mapped to the device's rate is used, and it must be a known host VAT
  // rate.
  const bool accepted = state_->pending.has_value() && !hostIds.empty() && knownId(state_->vat, hostIds.front());
  if (accepted) state_->pending->vatId = hostIds.front();
  return putFlag(accepted, pVal);
}

HRESULT GoodsImport::put_JednostkaWagowa(VARIANT_BOOL v) {
  return change([v](GoodsRecord& g) { g.weighed = v != VARIANT_FALSE; });
}
HRESULT GoodsImport::put_CenaOtwarta(VARIANT_BOOL v) {
  return change([v](GoodsRecord& g) { g.openPrice = v != VARIANT_FALSE; });
}
HRESULT GoodsImport::put_DataWaznosci(DATE v) {
  return change([v](GoodsRecord& g) { g.expiry = v; });
}
HRESULT GoodsImport::put_OkresWaznosci(std::int16_t v) {
  return change([v](GoodsRecord& g) { g.shelfLife = v; });
}
HRESULT GoodsImport::put_CenaZakupuNetto(CURRENCY v) {
  return change([v](GoodsRecord& g) { g.purchaseNet = v.int64; });
}
HRESULT GoodsImport::put_Inne(std::int32_t number, BSTR v) {
  return change([&](GoodsRecord& g) { g.own[number] = dob::com::cp1250FromBstr(v); });
}
// A bar code the record already holds (an update of a known goods brings its codes again) is not added twice;
// an empty one is not added at all.
HRESULT GoodsImport::put_DodajKodKresk(BSTR v) {
  // The text is converted inside the change, so nothing is converted when there is no pending
  // record.
  return change([&](GoodsRecord& g) {
    std::string code = dob::com::cp1250FromBstr(v);
    auto& codes = g.extraBarcodes;
    if (code.empty() || std::find(codes.begin(), codes.end(), code) != codes.end()) return;
    codes.push_back(std::move(code));
  });
}
HRESULT GoodsImport::put_DodajPLUTandem(BSTR v) {
  // Unlike the extra bar codes, tandem PLUs are appended without checks for empty or repeated
  // values.
  return change([&](GoodsRecord& g) { g.pluTandems.push_back(dob::com::cp1250FromBstr(v)); });
}

// ---- PriceImport ----

HRESULT PriceImport::Wczytaj(std::int32_t idCenaUF, VARIANT_BOOL* pVal) {
  // Any earlier edit is dropped first, so a failed load leaves nothing to store.
  editing_.reset();
  // A price can be loaded only while a goods record is pending and only for a price id the host
  // knows.
  loaded_ = state_->pending.has_value() && knownId(state_->prices, idCenaUF);
  if (loaded_) {
    const GoodsPrice* existing = state_->pending->price(idCenaUF);
    // The edit starts from the record's existing price for this id, or from a price holding only
    // the id, with every other field default.
    editing_ = existing != nullptr ? *existing : GoodsPrice{idCenaUF};
  }
  return putFlag(loaded_, pVal);
}

// Editing adds no step of its own: it succeeds exactly when the last Wczytaj loaded a price.
HRESULT PriceImport::Edytuj(VARIANT_BOOL* pVal) { return putFlag(loaded_, pVal); }

HRESULT PriceImport::Zapisz(VARIANT_BOOL* pVal) {
  if (!editing_ || !state_->pending) return putFlag(false, pVal);
  // The edited price is written into the pending record under its own id and replaces the whole
  // price, not single fields.
  GoodsPrice& price = state_->pending->priceFor(editing_->priceId);
  price = *editing_;
  // The purchase price is derived from the stored price's mark-up or profit only when
  // ObliczCeneZakupu was set. The flag stays set for the following prices.
  if (computePurchase_) derivePurchasePrice(price, state_->pending->purchaseNet);
  return putFlag(true, pVal);
}

HRESULT PriceImport::Anuluj(VARIANT_BOOL* pVal) {
  editing_.reset();
  loaded_ = false;
  return putFlag(true, pVal);
}

HRESULT PriceImport::set(int64_t GoodsPrice::*member, CURRENCY value) {
  if (!editing_) return E_UNEXPECTED;
  (*editing_).*member = value.int64;
  return S_OK;
}

HRESULT PriceImport::put_Netto(CURRENCY v) { return set(&GoodsPrice::net, v); }
HRESULT PriceImport::put_Brutto(CURRENCY v) { return set(&GoodsPrice::gross, v); }
HRESULT PriceImport::put_Narzut(CURRENCY v) { return set(&GoodsPrice::markup, v); }
HRESULT PriceImport::put_Marza(CURRENCY v) { return set(&GoodsPrice::margin, v); }
HRESULT PriceImport::put_Zysk(CURRENCY v) { return set(&GoodsPrice::profit, v); }
HRESULT PriceImport::put_ObliczCeneZakupu(VARIANT_BOOL v) {
  computePurchase_ = v != VARIANT_FALSE;
  return S_OK;
}

}  // namespace dob::host
