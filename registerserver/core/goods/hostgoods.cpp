#include "registerserver/core/goods/hostgoods.h"

#include "platform/com/comerror.h"

namespace {

// The host's goods iteration of one kind.
struct KindCalls {
  HRESULT (DobUFPLUExport::*first)();
  HRESULT (DobUFPLUExport::*next)();
  HRESULT (DobUFPLUExport::*atEnd)(VARIANT_BOOL*);
  HRESULT (DobUFPLUExport::*count)(int32_t*);
};

const KindCalls& callsOf(unsigned char kind) {
  static const KindCalls all{&DobUFPLUExport::Pierwszy, &DobUFPLUExport::Nastepny, &DobUFPLUExport::get_CzyOstatni,
                             &DobUFPLUExport::get_Ilosc};
  static const KindCalls towar{&DobUFPLUExport::PierwszyTowar, &DobUFPLUExport::NastepnyTowar,
                               &DobUFPLUExport::get_CzyOstatniTowar, &DobUFPLUExport::get_IloscTowarow};
  static const KindCalls usluga{&DobUFPLUExport::PierwszaUsluga, &DobUFPLUExport::NastepnaUsluga,
                                &DobUFPLUExport::get_CzyOstatniaUsluga, &DobUFPLUExport::get_IloscUslug};
  static const KindCalls opakowanie{&DobUFPLUExport::PierwszeOpakowanie, &DobUFPLUExport::NastepneOpakowanie,
                                    &DobUFPLUExport::get_CzyOstatneOpakowanie, &DobUFPLUExport::get_IloscOpakowan};
  static const KindCalls komplet{&DobUFPLUExport::PierwszyKomplet, &DobUFPLUExport::NastepnyKomplet,
                                 &DobUFPLUExport::get_CzyOstatniKomplet, &DobUFPLUExport::get_IloscKompletow};
  switch (kind) {
    case kWszystkieTowary: return all;
    case rodzajUsluga: return usluga;
    case rodzajOpakowanie: return opakowanie;
    case rodzajKomplet: return komplet;
    default: return towar;
  }
}

}  // namespace

bool CHostGoods::atEnd(unsigned char kind) {
  VARIANT_BOOL end = VARIANT_FALSE;
  dob::com::raiseOnFailure((host_.*callsOf(kind).atEnd)(&end), IID_DobUFPLUExport);
  return end != VARIANT_FALSE;
}

int32_t CHostGoods::count(unsigned char kind) {
  int32_t value = 0;
  dob::com::raiseOnFailure((host_.*callsOf(kind).count)(&value), IID_DobUFPLUExport);
  return value;
}

// Each record's move, its end checks and its field reads go to the host together (one round trip when the host
// runs in another process): the calls the walk, the producer and the caller (atEnd after valid) make next,
// answered in their order. What the caller did not ask for is dropped at the next move.
bool CHostGoods::valid(unsigned char kind, bool first) {
  const KindCalls& calls = callsOf(kind);
  HRESULT (DobUFPLUExport::*move)() = first ? calls.first : calls.next;
  for (;;) {
    ahead_.reset();
    ahead_.emplace().send(&host_, [&] {
      (host_.*move)();
      VARIANT_BOOL end = VARIANT_FALSE;
      (host_.*calls.atEnd)(&end);
      producer_.AskAheadForRecord(kind);
      (host_.*calls.atEnd)(&end);
    });
    dob::com::raiseOnFailure((host_.*move)(), IID_DobUFPLUExport);
    if (atEnd(kind)) return true;
    if (producer_.CzytajISprawdz()) return true;
    producer_.ZglosOdrzucenie();
    if (status_.CzyKoniec() || status_.Przerwij()) return false;
    move = calls.next;
  }
}
