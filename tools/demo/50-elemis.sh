#!/usr/bin/env bash
# The Elemis Giga fiscal printer prints a receipt and a daily report on a simulated printer. For now the device
# program is driven directly, with the data files (ster_uni.xml) and the settings file (prog_kom.cfg) that the
# fiscal-printer driver will write for it: the driver is not part of this road yet.
source "$(dirname "$0")/lib.sh"
part elemis "Elemis Giga: data file -> device program -> Elemis plug-in -> simulated printer (without the driver)"
needs "drivers/Uni/devbase.exe|the device program" \
  "drivers/Uni/libdevbase.so|the device program library" \
  "drivers/Uni/libplugelemis.so|the Elemis Giga plug-in" \
  "bin/sim-elemis|the simulated Elemis Giga printer" \
  "bin/dobreg|the registry tool"

data=$work/data
paper=$work/paragony.txt

# run_device OPERATION [BODY]: writes the data file of an operation, runs the device program in the data folder
# and shows what its report says.
run_device() {
  {
    printf '<?xml version="1.0" encoding="windows-1250"?>\r\n'
    printf '<Dane xmlns="http://www.dobmar.pl/UF/Dane.xsd" operacja="%s" idModelu="devbase_Elemis_Giga" ' "$1"
    printf 'idTowaru="KodPLU">\r\n%s</Dane>\r\n' "${2:-}"
  } | iconv -f utf-8 -t cp1250 >"$data/ster_uni.xml" || return 1
  (cd "$data" && "$stage/drivers/Uni/devbase.exe" "") || return 1
  python3 - "$data/raport.xml" <<'PY'
import sys, xml.etree.ElementTree as tree
names = {"r": "http://www.dobmar.pl/UF/Raport.xsd"}
kinds = {"E": "error", "W": "warning", "I": "information"}
root = tree.parse(sys.argv[1]).getroot()
for message in root.findall("r:Komunikat", names):
    kind = message.findtext("r:Typ", namespaces=names)
    print("  %s: %s" % (kinds.get(kind, kind), message.findtext("r:Treść", namespaces=names)))
status = root.find("r:Status", names)
kind = status.findtext("r:Typ", namespaces=names)
print("  result: %s %s" % (kind, status.findtext("r:Treść", default="", namespaces=names)))
sys.exit(0 if kind in ("OK", "I", "W") else 1)
PY
}

step "Starting the simulated Elemis Giga (a bottle of 0.50 for \"Piwo jasne\" already in its packaging memory)"
start_simulator giga sim-elemis --stocked --printout "$paper"
map_port COM5 "$work/giga"

# The plug-in's settings as the driver will hand them over: port COM5, 9600 bit/s 8N1, no multiplexer, the document
# number printed as the system number, no dump, cashier 1 with the default password "000" (0x303030 as a
# little-endian number), a footer, packaging memory cleared on a price conflict, a printer of the 2007 certification.
step "Writing the printer's settings (prog_kom.cfg: COM5, cashier 1, footer)"
plugin_record "$data/prog_kom.cfg" COM5 "<IicxxxiiiIiiiB48sxxxii" 9600 8 N 1 0 1 1 1 0 $((0x303030)) 49 \
  "Dziekujemy za zakupy" 1 1 || exit 1

step "Testing the connection"
counted run_device "SprawdzeniePołączenia"

step "Setting the printer's clock to the computer's"
counted run_device "SynchronizacjaDatyICzasu"

step "Printing a receipt: beer with its bottles, bread, smoked salmon by weight; paid by card"
echo "The printer refuses the first beer line at first (its bottle price differs from the 0.50 it remembers): the"
echo "plug-in ends that receipt quietly, clears the printer's packaging memory and sends the receipt once more; the"
echo "journal (giga.journal) shows both tries, the paper only the receipt printed."
counted run_device "WydrukFiskalny" "<Nagłówek><Nu>PA 15/2024</Nu><ZG>0</ZG><ZK>26.56</ZK></Nagłówek>
<Pozycja><Id>1</Id><Ty>T</Ty><Na>Piwo jasne</Na><Va>1</Va><Il>4</Il><CB>3.49</CB><WB>13.96</WB></Pozycja>
<Pozycja><Id>2</Id><Ty>O</Ty><Na>Butelka</Na><Va>1</Va><Il>4</Il><CB>0.60</CB><WB>2.40</WB></Pozycja>
<Pozycja><Id>3</Id><Ty>T</Ty><Na>Chleb żytni</Na><Va>2</Va><Il>1</Il><CB>4.99</CB><WB>4.99</WB></Pozycja>
<Pozycja><Id>4</Id><Ty>T</Ty><Na>Łosoś wędzony</Na><Va>2</Va><Il>0.09</Il><CB>57.90</CB><WB>5.21</WB></Pozycja>
<Pozycja><Id>5</Id><Ty>O</Ty><Na>Skrzynka</Na><Va>1</Va><Il>-1</Il><CB>8.00</CB><WB>-8.00</WB></Pozycja>
"

step "Opening the cash drawer"
counted run_device "OtwieranieSzuflady"

step "Printing the daily fiscal report"
counted run_device "RaportFiskalny"

step "What the printer printed"
cat "$paper"

echo
echo "Files: $work (data/ with the data file, settings and report of the last run, paragony.txt with the printer's"
echo "paper, giga.journal with every byte the printer received and sent)."
finish
