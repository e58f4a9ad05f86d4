// What a host hands over of a fiscal document, read the same way wherever it is read: by a fiscal-printer driver from
// the document the host gives it, and by a host of its own document, which it offers the drivers through the same
// interfaces. Both get the same content identity of the same document, so that what a driver keeps of a document
// (its receipt journal, framework/schemas/receiptjournal.h) can be matched to the host's own record of it.
#pragma once

#include <optional>
#include <string>

#include "framework/schemas/receiptjournal.h"
#include "interfaces/idobuf.h"

namespace dob::documents {

// A document's issue, sale and payment dates (DataWystawienia, DataSprzedazy, TerminPlatnosci).
struct DocumentDates {
  DATE issued = 0, sold = 0, due = 0;
};

// The dates a record of what was handed over holds.
inline DocumentDates datesOf(const dob::schemas::receipt::HandedOver& handedOver) {
  return {handedOver.issued, handedOver.sold, handedOver.due};
}

// The most positions a driver reads a document to; a host whose list goes on past the bound gives no identity.
inline constexpr long kMostPositions = 100000;

// What the host hands over of `document`: the content identity (contentIdentity of the values one by one,
// ContentDigest) of, in this order,
//   Typ, NumerPelny, MiejsceWystawienia, Komentarz, Imie and Nazwisko of Personel, NazwaOdbiorcy, UlicaOdbiorcy,
//   MiastoOdbiorcy, KodPocztowyOdbiorcy and NIPOdbiorcy of DobDokument2, DataWystawienia, DataSprzedazy,
//   TerminPlatnosci, WartoscNetto, WartoscVAT, WartoscBrutto, ZaplaconoGotowka and ZaplaconoKarta of DobDokument2,
//   WartoscOpakWydanych, WartoscOpakZwroconych, RazemDoZaplaty, the number of positions, and for each position of
//   Pozycje (Pierwszy, Nastepny until CzyOstatni): Id, Kod, Nazwa, JM, Opis, Typ, VAT, VATProc, Ilosc,
//   TypRabatProc, TypRabatOdCeny, RabatProc, RabatWart, CenaBruttoPrzedRabatem, CenaBruttoPoRabacie,
//   WartoscBruttoPoRabacie
// (texts in code page 1250, numbers in decimal, a VARIANT_BOOL as 0 or 1, CURRENCY as its count of ten-thousandths,
// DATE as ContentDigest writes a real number), with its three dates and its amount due (RazemDoZaplaty). A host that
// offers no DobDokument2 gives its values empty (0 for the amounts), as does a recipient's value whose call fails.
// `dates`, when given, stand in place of the document's own in the identity and the dates returned: the identity the
// document would have with those dates. None when another host call fails or the positions go on past
// `mostPositions`. Pozycje is walked twice (counted, then read): no other reader may walk it meanwhile.
std::optional<dob::schemas::receipt::HandedOver> handedOver(DobDokument& document,
                                                            const std::optional<DocumentDates>& dates = std::nullopt,
                                                            long mostPositions = kMostPositions);

// A date as "YYYY-MM-DD"; the number itself when it is no date of the calendar.
std::string dateText(DATE date);

}  // namespace dob::documents
