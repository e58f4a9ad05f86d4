/*
 * Fills the price and department maps on their first sizing through CMapaThermal::sizeWith, naming
 * each device position from the library's string table.
 */
#include "configlibs/directprinterconfig/adapter/maps.h"

#include "platform/os/resources.h"
#include "platform/text/format.h"

namespace thermal {

namespace {

constexpr unsigned kStrCenaWUrzadzeniu = 703;

}  // namespace

bool CCzCena::Wymiaruj() {
  return sizeWith(1, [](CListaPozycji& positions) {
    positions.SetItemText(0, kPozycja, dob::os::resourceString(kStrCenaWUrzadzeniu));
  });
}

bool CCzDzial::Wymiaruj() {
  return sizeWith(static_cast<int32_t>(m_positions), [this](CListaPozycji& positions) {
    const std::string format = dob::os::resourceString(ItemTextId());
    for (int32_t i = 0; i < positions.Count(); ++i) {
      // The format is read once; position i gets id i + 1 and that number put into the format, so
      // i = 0 gives id 1 formatted with 1.
      positions.SetItemText(i, i + 1, dob::text::format(format.c_str(), static_cast<unsigned long>(i + 1)));
    }
  });
}

}  // namespace thermal
