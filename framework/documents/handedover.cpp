/*
 * Builds the content identity of a host's fiscal document by reading it through the host's COM
 * interfaces in a fixed order into a ContentDigest, then returns that identity with the three
 * dates and the amount due. Each failing host call throws HostCallFailed. That exception and
 * bad_alloc are caught only in handedOver, which then answers none. DobDokument2 is optional and
 * its values count as empty or 0 when it is missing. The positions list is walked once to count it
 * against the bound and once to read it, and the count is written before the positions.
 */
#include "framework/documents/handedover.h"

#include <cstdio>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/oleauto.h"

namespace dob::documents {

namespace receipt = dob::schemas::receipt;

namespace {

// A host call that failed: the reading ends without an identity.
struct HostCallFailed {};

// Any failure HRESULT throws, so the caller's read ends without a partial identity.
void check(HRESULT result) {
  if (FAILED(result)) throw HostCallFailed{};
}

// Calls a getter through a member pointer into a value-initialised out-parameter and returns it,
// throwing if the getter fails.
template <class Interface, class Value>
Value valueOf(Interface& object, HRESULT (Interface::*getter)(Value*)) {
  Value value{};
  check((object.*getter)(&value));
  return value;
}

template <class Interface>
std::string textOf(Interface& object, HRESULT (Interface::*getter)(BSTR*)) {
  dob::com::Bstr value;
  check((object.*getter)(value.put()));
  // The BSTR is converted to code page 1250 so the digest sees the same bytes on both sides.
  return value.toCp1250();
}

template <class Interface>
std::int64_t moneyOf(Interface& object, HRESULT (Interface::*getter)(CURRENCY*)) {
  // `int64` is the CURRENCY count of ten-thousandths, e.g. 12.34 becomes 123400.
  return valueOf(object, getter).int64;
}

template <class Interface>
std::int64_t flagOf(Interface& object, HRESULT (Interface::*getter)(VARIANT_BOOL*)) {
  // Any non-false VARIANT_BOOL becomes 1, so a host returning 1 instead of VARIANT_TRUE gives the
  // same identity.
  return valueOf(object, getter) != VARIANT_FALSE ? 1 : 0;
}

// A recipient's value: empty when the host has no DobDokument2 or its call fails.
std::string recipientText(DobDokument2* document, HRESULT (DobDokument2::*getter)(BSTR*)) {
  if (document == nullptr) return {};
  dob::com::Bstr value;
  // Unlike check, a failed recipient call gives an empty value instead of ending the read.
  return SUCCEEDED((document->*getter)(value.put())) ? value.toCp1250() : std::string();
}

template <class Interface>
dob::com::ComPtr<Interface> childOf(DobDokument& document, HRESULT (DobDokument::*getter)(Interface**)) {
  dob::com::ComPtr<Interface> child;
  check((document.*getter)(child.put()));
  // A success that still hands back a null child is treated as a failed call.
  if (!child) throw HostCallFailed{};
  return child;
}

// With most = 2, a list of two ends with CzyOstatni after two advances and returns 2, while a
// third non-last step finds count == 2 and throws. An empty list, with CzyOstatni true right after
// Pierwszy, returns 0.
long countPositions(DobPozycje& positions, long most) {
  long count = 0;
  check(positions.Pierwszy());
  while (valueOf(positions, &DobPozycje::get_CzyOstatni) == VARIANT_FALSE) {
    if (count++ == most) throw HostCallFailed{};
    check(positions.Nastepny());
  }
  return count;
}

void takePositions(receipt::ContentDigest& contents, DobPozycje& positions, long count) {
  check(positions.Pierwszy());
  for (long read = 0; read < count; ++read) {
    // The second walk must reach the same count; a list that ends early throws.
    if (valueOf(positions, &DobPozycje::get_CzyOstatni) != VARIANT_FALSE) throw HostCallFailed{};
    DobPozycje& p = positions;
    contents << std::int64_t{valueOf(p, &DobPozycje::get_Id)} << textOf(p, &DobPozycje::get_Kod)
             << textOf(p, &DobPozycje::get_Nazwa) << textOf(p, &DobPozycje::get_JM) << textOf(p, &DobPozycje::get_Opis)
             << std::int64_t{valueOf(p, &DobPozycje::get_Typ)} << std::int64_t{valueOf(p, &DobPozycje::get_VAT)}
             << moneyOf(p, &DobPozycje::get_VATProc) << moneyOf(p, &DobPozycje::get_Ilosc)
             << flagOf(p, &DobPozycje::get_TypRabatProc) << flagOf(p, &DobPozycje::get_TypRabatOdCeny)
             << moneyOf(p, &DobPozycje::get_RabatProc) << moneyOf(p, &DobPozycje::get_RabatWart)
             << moneyOf(p, &DobPozycje::get_CenaBruttoPrzedRabatem) << moneyOf(p, &DobPozycje::get_CenaBruttoPoRabacie)
             << moneyOf(p, &DobPozycje::get_WartoscBruttoPoRabacie);
    check(positions.Nastepny());
  }
}

receipt::HandedOver read(DobDokument& d, const std::optional<DocumentDates>& replaced, long mostPositions) {
  dob::com::ComPtr<DobDokument2> d2;
  // Only E_NOINTERFACE means the host lacks DobDokument2; any other failure ends the read.
  const HRESULT offered = d.QueryInterface(IID_DobDokument2, d2.putVoid());
  if (offered != E_NOINTERFACE) check(offered);
  const dob::com::ComPtr<DobPersonel> personnel = childOf(d, &DobDokument::get_Personel);
  const dob::com::ComPtr<DobPozycje> positions = childOf(d, &DobDokument::get_Pozycje);
  // The document's own dates are read even when replacements are given, so a failing date getter
  // still ends the read.
  const DocumentDates own{valueOf(d, &DobDokument::get_DataWystawienia), valueOf(d, &DobDokument::get_DataSprzedazy),
                          valueOf(d, &DobDokument::get_TerminPlatnosci)};
  const DocumentDates dates = replaced.value_or(own);
  // Read once here and used both in the digest and in the returned record.
  const std::int64_t amountDue = moneyOf(d, &DobDokument::get_RazemDoZaplaty);
  receipt::ContentDigest contents;
  // This order is the identity's definition and must match every other reader of the same
  // document.
  contents << std::int64_t{valueOf(d, &DobDokument::get_Typ)} << textOf(d, &DobDokument::get_NumerPelny)
           << textOf(d, &DobDokument::get_MiejsceWystawienia) << textOf(d, &DobDokument::get_Komentarz)
           << textOf(*personnel, &DobPersonel::get_Imie) << textOf(*personnel, &DobPersonel::get_Nazwisko)
           << recipientText(d2.get(), &DobDokument2::get_NazwaOdbiorcy)
           << recipientText(d2.get(), &DobDokument2::get_UlicaOdbiorcy)
           << recipientText(d2.get(), &DobDokument2::get_MiastoOdbiorcy)
           << recipientText(d2.get(), &DobDokument2::get_KodPocztowyOdbiorcy)
           << recipientText(d2.get(), &DobDokument2::get_NIPOdbiorcy) << dates.issued << dates.sold << dates.due
           << moneyOf(d, &DobDokument::get_WartoscNetto) << moneyOf(d, &DobDokument::get_WartoscVAT)
           << moneyOf(d, &DobDokument::get_WartoscBrutto)
           << (d2 ? moneyOf(*d2, &DobDokument2::get_ZaplaconoGotowka) : std::int64_t{0})
           << (d2 ? moneyOf(*d2, &DobDokument2::get_ZaplaconoKarta) : std::int64_t{0})
           << moneyOf(d, &DobDokument::get_WartoscOpakWydanych) << moneyOf(d, &DobDokument::get_WartoscOpakZwroconych)
           << amountDue;
  // The count goes into the digest before the positions, so lists that differ only in length
  // cannot produce the same stream.
  const long count = countPositions(*positions, mostPositions);
  contents << std::int64_t{count};
  takePositions(contents, *positions, count);
  return receipt::HandedOver{contents.identity(), dates.issued, dates.sold, dates.due, amountDue};
}

}  // namespace

std::optional<receipt::HandedOver> handedOver(DobDokument& document, const std::optional<DocumentDates>& dates,
                                              long mostPositions) {
  try {
    return read(document, dates, mostPositions);
  } catch (const HostCallFailed&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::string dateText(DATE date) {
  SYSTEMTIME time{};
  char text[40];
  // A zero answer means the number is no calendar date; `%.17g` then writes it with enough digits
  // to tell any two doubles apart.
  if (VariantTimeToSystemTime(date, &time) == 0) {
    std::snprintf(text, sizeof text, "%.17g", date);
  } else {
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(time.wYear),
                  static_cast<unsigned>(time.wMonth), static_cast<unsigned>(time.wDay));
  }
  return text;
}

}  // namespace dob::documents
