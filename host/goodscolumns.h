// Which columns of a goods file reach a device. A column reaches the device when the goods field that carries it
// is one the device's model takes when goods of its sort are sent (its driver descriptor says which, modeldescriptor.h):
//
//   KodPLU  PLU code (0x2)      KodPask   bar code (0x8)          KodOpak   packaging code (0x4)   Nazwa (0x10)
//   Ceny    price (0x20)        CenaOtwarta (0x40)                VAT (0x80)    Grupy  department (0x100)
//   Kod     symbol (0x200)      JM  unit (0x400)                  Inne1 ... Inne9   own fields (0x800), each only
//   KodyDodatkowe (0x1000)      Wagowy (0x2000)   Opis (0x4000)   OkresWaznosci (0x8000)   Uwagi (0x10000)
//   DataWaznosci (0x20000)      SWW (0x40000)                     when the device's own-field map names it
//
// The other columns (Id, Typ, Waluta, CenaZakupuNetto, RabatProc, Stan, RabatTyp, PLUTandem, Tandem, TowarUF) are
// the host's own and reach no device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/goods.h"
#include "host/modeldescriptor.h"
#include "host/store.h"

namespace dob::host {

// A column filled in some goods that reaches nothing of the device.
struct ColumnReachingNothing {
  std::string column;  // "KodPask"
  size_t goods = 0;    // how many goods have it filled
  std::string hint;    // where the device takes what the column holds instead (UTF-8), or empty
};

// The columns of `goods` that reach nothing of the device (its model's description, its configuration), in the
// order of the table above.
std::vector<ColumnReachingNothing> columnsReachingNothing(const std::vector<GoodsRecord>& goods,
                                                          const ModelDescription& model,
                                                          const DeviceConfiguration& device);

// The columns that reach the device for goods of `kind` (4 packaging, any other goods), in the order of the table
// above; the own fields as "Inne1...Inne9" (each reaches when the own-field map names it).
std::vector<std::string> columnsReaching(const ModelDescription& model, uint8_t kind,
                                         const std::vector<uint8_t>& settings);

}  // namespace dob::host
