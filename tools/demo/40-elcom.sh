#!/usr/bin/env bash
# A host configures a simulated Elcom Euro 2100 TX27 register, tests the connection, sends goods and returnable
# packaging, re-prices and deletes goods, imports the register's goods, receives its sales into fiscal documents,
# clears them and deletes every goods, through the cash-register driver server, the device program and the Elcom
# plug-in, over a pseudo-terminal.
source "$(dirname "$0")/lib.sh"
part elcom "Elcom Euro 2100 TX27: host -> cash-register driver -> device program -> plug-in -> simulated register"
needs_device_program registerserver "the cash-register driver server" \
  "drivers/Uni/libplugelcom.so|the Elcom Euro plug-in" \
  "bin/sim-elcom|the simulated Elcom Euro register"

step "Starting the simulated Elcom Euro 2100 TX27 (a few goods, a packaging price and sales already in it)"
start_on_port COM4 euro sim-elcom --model 7 --stocked

step "Registering the cash-register driver"
register_server registerserver 'VidUZ|Elcom'

step "Configuring the device: COM4, and the register's goods database taken as 200 PLU codes"
configure_device "Kasa Elcom" "Elcom Euro 2100 TX27|Dobmar" COM4 \
  --vat-map 1:1,2:2,3:3,4:4,5:5 --price-map 1:1 --unit-map 1:1,2:2
# The plug-in's configuration form, without a display: COM4 at 9600 bit/s, the register's highest PLU code 200.
plugin_config --set port=COM4 --set speed=9600 --set "Maksymalny kod PLU=200"

test_connection \
  "Expect an information: the register reports 27000 PLU codes where the configuration holds 200."

goods="$work/towary.csv"
cat >"$goods" <<'CSV'
Id;Typ;KodPLU;KodPask;Nazwa;VAT;JM;Ceny;KodOpak;CenaOtwarta
1;4;1;;Butelka zwrotna;1;szt.;1:0.50;;0
2;4;2;;Skrzynka na butelki;1;szt.;1:12.00;;0
3;1;11;5900000000017;Chleb żytni razowy;3;szt.;1:4.49;;0
4;1;12;;Łosoś wędzony;2;kg;1:89.90;;0
5;1;13;;Piwo jasne;1;szt.;1:3.49;1;0
6;1;14;;Woda źródlana 1,5l;1;szt.;1:1.99;;0
7;1;15;;Żurek śląski;3;szt.;1:6.50;;0
8;1;16;;Ser żółty gouda;3;kg;1:29.90;;0
9;1;17;;Kawa ziarnista 1kg;1;szt.;1:0;;1
10;1;18;;Herbata czarna;1;szt.;1:0;;0
CSV

step "Sending $(lines "$goods") goods and packaging"
echo "Expect two refusals: the driver rejects \"Herbata czarna\" (a zero price without an open price), and the register"
echo "refuses \"Piwo jasne\" because it already holds goods of that name under another PLU code."
counted host send --goods "$goods"

step "Changing the prices of three goods"
{
  echo "Id;Typ;KodPLU;Nazwa;VAT;JM;Ceny;CenaOtwarta"
  echo "3;1;11;Chleb żytni razowy;3;szt.;1:4.99;0"
  echo "6;1;14;Woda źródlana 1,5l;1;szt.;1:2.19;0"
  echo "8;1;16;Ser żółty gouda;3;kg;1:31.90;0"
} >"$work/ceny.csv"
counted host reprice --goods "$work/ceny.csv"

step "Deleting two goods"
{
  echo "Id;Typ;KodPLU;Nazwa;VAT;JM;Ceny"
  echo "7;1;15;Żurek śląski;3;szt.;1:6.50"
  echo "8;1;16;Ser żółty gouda;3;kg;1:31.90"
} >"$work/usun.csv"
counted host delete --goods "$work/usun.csv"

step "Importing the register's goods into a goods file"
import_goods "$goods"

step "Receiving the sales recorded by the register"
echo "The register clears its goods sales once they are read; it keeps its packaging sales and says so."
echo "Expect a warning naming the packaging sales: this data folder holds no record yet of packaging handed over"
echo "before, so the read cannot tell whether they went over already."
receive_sales

step "Clearing the sales in the register"
counted host special --number 36 --yes

step "Deleting every goods of the register"
counted host special --number 37 --yes

echo
echo "Files: $work (devices.ini, towary.csv, import.csv with the imported goods, sprzedaz/ with the fiscal"
echo "documents and their turnover lines, data/1 with the exchange files, euro.journal with every byte the"
echo "register received and sent)."
finish
