#!/usr/bin/env bash
# A host prints a fiscal receipt and the daily fiscal report on a simulated Elemis Giga printer, with a connection
# test, the clock set and the drawer opened on the way, through the fiscal-printer driver (in-process, ZovED), the
# device program and the Elemis plug-in, over a pseudo-terminal.
source "$(dirname "$0")/lib.sh"
part elemis "Elemis Giga: host -> fiscal-printer driver -> device program -> Elemis plug-in -> simulated printer"
needs_device_program printerdriver.drx "the fiscal-printer driver" \
  "drivers/printerconfig.cfx|its configuration library" \
  "drivers/Uni/libplugelemis.so|the Elemis Giga plug-in" \
  "bin/sim-elemis|the simulated Elemis Giga printer" \
  "bin/dobregsvr|the registration tool of in-process drivers"

paper=$work/paragony.txt

step "Starting the simulated Elemis Giga (a bottle of 0.50 for \"Piwo jasne\" already in its packaging memory)"
start_on_port COM5 giga sim-elemis --stocked --printout "$paper"

step "Registering the fiscal-printer driver (its built-in models include the Elemis Giga)"
register_library printerdriver.drx 'ZovED|Giga'

# The printer knows VAT ids 1 to 7; the host's rates A to E go to 1 to 5.
step "Configuring the device"
configure_device "Drukarka Giga" "Elemis Giga|Dobmar" COM5 --driver ZovED --vat-map 1:1,2:2,3:3,4:4,5:5

# The plug-in opens the port its own configuration names (PROG_KOM.CFG, which "Konfiguracja" fills from its form).
# Without a display the form is filled by name: COM5 at 9600 bit/s 8N1, no multiplexer, the document number printed
# as the system number, no dump, cashier 1 with the default password, a footer, packaging memory cleared on a price
# conflict, a printer of the 2007 certification.
step "Pointing the plug-in at COM5 (cashier 1, footer)"
plugin_config --set port=COM5 --set speed=9600 --set "Stopka paragonu=Dziekujemy za zakupy" \
  --set "Drukarka w wersji z homologacją 2007=1"

test_connection

step "Setting the printer's clock to the computer's"
counted host special --number 40

# The document file: beer with its bottles, bread, smoked salmon by weight, a crate returned; paid by card. The host
# works out the values, the driver maps the host's VAT ids to the printer's and hands the receipt to the plug-in.
# The card pays the receipt (26.56, the bottles on the beer's line); the printer gives the crate back (8.00) in a
# document of its own, in cash: the document's change.
step "Printing a receipt (document file paragon.txt)"
cat >"$work/paragon.txt" <<'DOC'
[document]
number = PA 15/2024
cashier = Anna Nowak
paidCard = 26.56
[positions]
Nazwa;Typ;VAT;JM;Ilosc;Cena
Piwo jasne;1;1;szt.;4;3.49
Butelka;4;1;szt.;4;0.60
Chleb żytni;1;2;szt.;1;4.99
Łosoś wędzony;1;2;kg;0.09;57.90
Skrzynka;4;1;szt.;-1;8.00
DOC
echo "The printer refuses the first beer line at first (its bottle price differs from the 0.50 it remembers): the"
echo "plug-in ends that receipt quietly, clears the printer's packaging memory and sends the receipt once more; the"
echo "journal (giga.journal) shows both tries, the paper only the receipt printed."
counted host print --document "$work/paragon.txt"

drawer_report_paper

echo
echo "Files: $work (devices.ini, paragon.txt, data/1/ with the last data file, settings and report, paragony.txt with"
echo "the printer's paper, giga.journal with every byte the printer received and sent)."
finish
