// The receipt journal: the file paragon.stan in a device configuration's data folder, through which a fiscal-
// printer driver and its device plug-in know whether a receipt was registered in the printer, also when the
// device program was killed or its report was lost. One definition for the drivers and the plug-ins.
//
// Lines of text (code page 1250), each made durable before the step it announces (platform/os/linejournal.h);
// the last state line holds:
//   dokument <identity>  the driver, before it starts the device program of a print: the document (a hash of its
//                        elements in the data file, 16 hexadecimal digits); the file starts anew with it
//   druk                 the plug-in, before the first line of a receipt: a receipt may be open in the printer
//   zaplata              the plug-in, before it sends the payment that closes the receipt
//   zarejestrowany       the plug-in, once the printer took the payment: the receipt is registered
//   anulowany            the plug-in, once an open receipt was cancelled in the printer (or none was open)
//   potwierdzony         the driver, once the host was told the outcome
// "druk" and "zaplata" as the last state are unresolved: the plug-in resolves them when it is next loaded, by
// asking the printer whether a document is still open.
#pragma once

namespace dob::schemas::receipt {

inline constexpr const char* kJournalFile = "paragon.stan";
inline constexpr const char* kDocument = "dokument";
inline constexpr const char* kPrinting = "druk";
inline constexpr const char* kPaying = "zaplata";
inline constexpr const char* kRegistered = "zarejestrowany";
inline constexpr const char* kCancelled = "anulowany";
inline constexpr const char* kConfirmed = "potwierdzony";

}  // namespace dob::schemas::receipt
