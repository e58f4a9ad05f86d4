#!/usr/bin/env bash
# A host prints the configuration of a cash register with its driver's printout (the cash-register driver's dialog
# library, reached through the card of the register's installed model) into a PDF file, with no display and no
# print dialog.
source "$(dirname "$0")/lib.sh"
part printout "Configuration printout: host -> dialog library of the cash-register driver -> PDF file"
needs "drivers/registerserver|the cash-register driver server" \
  "drivers/registerdialogs.so|its dialog library" \
  "lib/libdob_ui_qt.so|the graphical layer (printing)" \
  "bin/dobhost|the host application" \
  "bin/dobregsvr|the registration tool of in-process libraries"

step "Registering the cash-register driver and its dialog library"
"$stage/drivers/registerserver" -RegServer || exit 1
"$stage/bin/dobregsvr" "$stage/drivers/registerdialogs.so" || exit 1

step "Configuring a register with its VAT rates, price, group and unit mapped"
"$stage/bin/dobhost" configure --store "$store" --name "Kasa przy wejściu" --model "Elzab|Dobmar" --medium COM1 \
  --data "$work/data" --computer SKLEP-1 --vat-map 0:1,1:2,2:3,3:4,6:5 --price-map 1:1 --group-map 1:1:0,2:3:0 \
  --unit-map 0:1,1:2 || exit 1

print_config_pdf

echo
echo "The configuration printout: $pdf"
finish
