#!/usr/bin/env bash
# A host prints the configuration of a direct fiscal printer with its driver's own printout (the direct printer's
# dialog library, reached through the card of the printer's installed model) into a PDF file, with no display and
# no print dialog.
source "$(dirname "$0")/lib.sh"
part thermaldialogs "Direct printer's configuration printout: host -> directprinterdialogs -> PDF file"
needs "drivers/directprinter.drx|the direct fiscal-printer driver" \
  "drivers/directprinterdialogs.so|its dialog library" \
  "lib/libdob_ui_qt.so|the graphical layer (printing)" \
  "bin/dobhost|the host application" \
  "bin/dobregsvr|the registration tool of in-process libraries"

step "Registering the direct-printer driver and its dialog library"
"$stage/bin/dobregsvr" "$stage/drivers/directprinter.drx" || exit 1
"$stage/bin/dobregsvr" "$stage/drivers/directprinterdialogs.so" || exit 1

step "Configuring a POSNET THERMAL 2001 with two VAT rates mapped"
"$stage/bin/dobhost" configure --store "$store" --name "Drukarka przy kasie" --model "POSNET THERMAL 2001" \
  --driver Thermal --medium COM1 --data "$work/data" --vat-map 65:1,66:2 || exit 1

print_config_pdf

echo
echo "The direct printer's configuration printout: $pdf"
finish
