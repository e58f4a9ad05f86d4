#!/usr/bin/env bash
# A host prints a fiscal receipt and the daily fiscal report on a simulated POSNET THERMAL printer and opens its cash
# drawer, through the direct fiscal-printer driver (in-process, Thermal), which speaks the printer's protocol itself
# over a pseudo-terminal; on the way it tests the connection and has the printer check the host's goods.
source "$(dirname "$0")/lib.sh"
part thermal "POSNET THERMAL: host -> direct fiscal-printer driver -> simulated printer"
needs "drivers/directprinter.drx|the direct fiscal-printer driver" \
  "drivers/directprinterconfig.cfx|its configuration library" \
  "bin/sim-thermal|the simulated POSNET THERMAL printer" \
  "bin/dobhost|the host application" \
  "bin/dobregsvr|the registration tool of in-process drivers" \
  "bin/dobreg|the registry tool"

paper=$work/paragony.txt

step "Starting the simulated POSNET THERMAL"
start_on_port COM11 thermal sim-thermal --printout "$paper"

step "Registering the direct fiscal-printer driver (its models: POSNET THERMAL 2001, INNOVA PROFIT, INNOVA MARKET, POSNET temo)"
register_library directprinter.drx '^  Thermal |POSNET THERMAL|INNOVA|POSNET temo'

# The printer's VAT rates are letters: the host's rates 1 to 5 go to A to E (the device position is the letter's
# code). The driver maps the rates itself and asks for the drawer to be opened after each receipt only when told.
step "Configuring the device"
"$stage/bin/dobhost" configure --store "$store" --name "Drukarka Thermal" --model "POSNET THERMAL 2001" \
  --driver Thermal --medium COM11 --data "$work/data" --vat-map 65:1,66:2,67:3,68:4,69:5 || exit 1

test_connection

# The document file: beer, bread and smoked salmon by weight; paid by card. The driver reads the whole document,
# maps the host's VAT ids to the printer's rate letters and prints the receipt line by line.
step "Printing a receipt (document file paragon.txt)"
cat >"$work/paragon.txt" <<'DOC'
[document]
number = PA 21/2024
cashier = Anna Nowak
paidCard = 21.27
[positions]
Nazwa;Typ;VAT;JM;Ilosc;Cena
Piwo jasne;1;1;szt.;4;3.49
Chleb żytni;1;2;szt.;1;4.99
Łosoś wędzony;1;2;kg;0.04;57.90
DOC
counted host print --document "$work/paragon.txt"

# The printer keeps each name under the rate it was first sold with; the check tells which goods it would refuse.
step "Having the printer check the host's goods (goods file towary.csv)"
cat >"$work/towary.csv" <<'GOODS'
Id;Nazwa;VAT;Ceny
1;Piwo jasne;1;1:3.49
2;Chleb żytni;2;1:4.99
GOODS
counted host check-goods --goods "$work/towary.csv"

drawer_report_paper

echo
echo "Files: $work (devices.ini, paragon.txt, towary.csv, paragony.txt with the printer's paper, thermal.journal with"
echo "every byte the printer received and sent)."
finish
