#!/usr/bin/env bash
# A host configures a simulated Dataprocess DSA 100S register, tests the connection, sends goods and returnable
# packages, re-prices and deletes goods, imports the register's goods, receives its sales into fiscal documents (the
# register clears them once they are safe in the result file) and deletes all goods, through the cash-register
# driver server, the device program and the Dataprocess plug-in, over a pseudo-terminal.
source "$(dirname "$0")/lib.sh"
part dsa100 "Dataprocess DSA 100S: host -> cash-register driver -> device program -> plug-in -> simulated register"
needs_device_program registerserver "the cash-register driver server" \
  "drivers/Uni/libplugdsa100.so|the Dataprocess DSA 100S plug-in" \
  "bin/sim-dsa100s|the simulated DSA 100S register"

# The simulated register answers on a pseudo-terminal; COM7 is mapped to it in the private registry.
step "Starting the simulated DSA 100S (500 PLU places, three goods, a returnable package and sales already in it)"
start_on_port COM7 dsa100s sim-dsa100s --stocked

step "Registering the cash-register driver"
register_server registerserver 'VidUZ|DSA 100S'

step "Configuring the device"
configure_device "Kasa DSA" "Dataprocess DSA 100S|Dobmar" COM7 --vat-map 1:1,2:2,3:3,4:4,5:5 --price-map 1:1

# The plug-in's configuration form, without a display: COM7 at 9600 bit/s, 8 data bits, odd parity, one stop bit, no
# multiplexer, PLU codes up to 100 (the import asks for no more), returnable packages handled, no dump.
step "Pointing the plug-in at COM7"
plugin_config --set port=COM7 --set speed=9600 --set "Maksymalny kod PLU=100" \
  --set "Obsługa opakowań zwrotnych=1"

test_connection

# Names fit the register's 16 characters; "Mleko" is a name the register already holds under PLU 2 (names are
# unique there); PLU 150 lies above the highest PLU code of the plug-in's record.
goods="$work/towary.csv"
{
  echo "Id;Typ;KodPLU;KodPask;Nazwa;VAT;JM;Ceny;Grupy"
  echo "1;4;5;;Skrzynka;1;szt.;1:12.00;1"
  echo "2;1;11;5900000000112;Łosoś wędzony;2;szt.;1:39.90;1"
  echo "3;1;12;;Żurek śląski;1;szt.;1:6.49;1"
  echo "4;1;13;;Pączek z różą;3;szt.;1:2.20;1"
  echo "5;1;14;;Mleko;1;szt.;1:2.79;1"
  echo "6;1;15;;Chleb żytni;1;szt.;1:4.50;1"
  echo "7;1;150;;Woda źródlana;1;szt.;1:1.99;1"
} >"$goods"

step "Sending $(lines "$goods") goods and packages"
echo "Expect two warnings: the register refuses \"Mleko\", whose name PLU 2 holds, and the plug-in leaves out PLU 150,"
echo "above the highest PLU code of its record. The driver notes each goods without a bar code; the register takes"
echo "goods without one."
counted host send --goods "$goods"

step "Changing the prices of two goods and the package"
{
  echo "Id;Typ;KodPLU;KodPask;Nazwa;VAT;JM;Ceny;Grupy"
  echo "1;4;5;;Skrzynka;1;szt.;1:15.00;1"
  echo "3;1;12;;Żurek śląski;1;szt.;1:6.99;1"
  echo "6;1;15;;Chleb żytni;1;szt.;1:4.79;1"
} >"$work/ceny.csv"
counted host reprice --goods "$work/ceny.csv"

step "Deleting one goods"
goods_rows "$goods" 5 >"$work/usun.csv"
counted host delete --goods "$work/usun.csv"

step "Importing the register's goods and packages into a goods file"
import_goods "$goods" "goods and packages"

step "Receiving the sales recorded by the register"
echo "The register clears its counters once the sales are safe in the result file; with returnable packages handled"
echo "the plug-in adds that their turnover is not on the receipts."
receive_sales

step "Deleting all goods in the register (special function 37)"
counted host special --number 37 --yes

echo
echo "Files: $work (devices.ini, towary.csv, import.csv with the imported goods, sprzedaz/ with the fiscal documents"
echo "and their turnover lines, data/1 with the exchange files, dsa100s.journal with every byte the register received"
echo "and sent)."
finish
