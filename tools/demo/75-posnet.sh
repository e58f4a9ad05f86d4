#!/usr/bin/env bash
# A host configures a simulated POSNET NEO register, tests the connection, sends goods and returnable packaging with
# extra bar codes, re-prices and deletes goods, imports the register's goods, receives its sales into fiscal
# documents (the register's statistics are cleared once they are safe in the result file), clears them and deletes
# every goods, through the cash-register driver server, the device program, the POSNET plug-in and the stand-ins for
# the register maker's two libraries, whose simulated register keeps its state in the device's data folder.
source "$(dirname "$0")/lib.sh"
part posnet "POSNET NEO: host -> cash-register driver -> device program -> plug-in -> libposnet/libhlapi -> simulated register"
needs_device_program registerserver "the cash-register driver server" \
  "drivers/Uni/libplugposnet.so|the POSNET plug-in" \
  "drivers/Uni/libposnet.so|the stand-in transport library of the POSNET registers" \
  "drivers/Uni/libhlapi.so|the stand-in command library of the POSNET registers" \
  "bin/sim-posnet|the simulated POSNET register"

# The register lives in its state file in the device's data folder (data/1), where the libraries find it; its serial
# port is a pseudo-terminal, which the library opens as COM8.
data="$work/data/1"
step "Starting the simulated POSNET register (two packages, four goods, sales and a user logged in) and its serial port"
start_on_port COM8 posnet sim-posnet --data "$data" --stocked
"$stage/bin/sim-posnet" --data "$data" --show

step "Registering the cash-register driver"
register_server registerserver 'VidUZ|POSNET'

# The register numbers its VAT rates 0 to 6 and its units 0 (pieces) to 3.
step "Configuring the device (the plug-in's record names COM8 and switches its diagnostic log on)"
configure_device "Kasa POSNET" "POSNET NEO|Dobmar" COM8 --vat-map 0:1,1:2,2:3 --unit-map 0:1,1:2 --price-map 1:1
# The plug-in's configuration form, without a display: COM8, with 9600 bit/s, 8 data bits, no parity, one stop
# bit, no multiplexer and RS-232 as they are, and the diagnostic log on.
plugin_config --set port=COM8 --set "Szczegółowy zapis transmisji=1"

test_connection \
  "The diagnostic log's warning goes through the prompt service: without a display it is a line on standard error" \
  "(\"devbase: UWAGA! ...\") and the run goes on."

goods="$work/towary.csv"
cat >"$goods" <<'CSV'
Id;Typ;KodPLU;KodPask;Nazwa;VAT;JM;Ceny;Grupy;KodOpak;CenaOtwarta;KodyDodatkowe
1;4;1;;Butelka zwrotna;1;szt.;1:0.50;1;;0;
2;4;2;;Skrzynka;1;szt.;1:12.00;1;;0;
3;1;11;5900000000055;Chleb żytni razowy;3;szt.;1:4.49;1;;0;
4;1;4;5900000000062;Łosoś wędzony;2;kg;1:89.90;2;;0;5900000000079|5900000000086
5;1;13;5900000000093;Piwo jasne;1;szt.;1:3.49;1;2;0;
6;1;14;;Woda źródlana 1,5l;1;szt.;1:1.99;1;;0;
7;1;15;;Ser żółty gouda;3;kg;1:29.90;1;;1;
8;1;16;;Kawa ziarnista;1;szt.;1:24.99;25;;0;
9;1;1;;Chleb żytni;3;szt.;1:4.50;1;;0;
10;1;5000;;Ciastko;1;szt.;1:1.00;1;;0;
CSV

step "Sending $(lines "$goods") goods and packaging"
echo "Expect the register's refusals, listed by the plug-in: \"Butelka zwrotna\" (PLU 1) and \"Chleb żytni\" (PLU 1)"
echo "already have sales, \"Piwo jasne\" is a name the register holds under PLU 2, group 25 is not programmed, and"
echo "PLU 5000 lies beyond the register's 4000. \"Łosoś wędzony\" gets its two extra bar codes. Before and after, the"
echo "NEO register's user is logged out (posnet-journal.txt shows the status reads)."
counted host send --goods "$goods"

step "Changing the prices of two goods and of one the register does not have"
{
  echo "Id;Typ;KodPLU;Nazwa;VAT;JM;Ceny"
  echo "3;1;11;Chleb żytni razowy;3;szt.;1:4.99"
  echo "6;1;14;Woda źródlana 1,5l;1;szt.;1:2.19"
  echo "11;1;99;Sok pomarańczowy;1;szt.;1:5.49"
} >"$work/ceny.csv"
counted host reprice --goods "$work/ceny.csv"

step "Deleting two goods"
echo "Expect one refusal: \"Ser żółty\" (PLU 3) has sales in the register."
{
  echo "Id;Typ;KodPLU;Nazwa;VAT;JM;Ceny"
  echo "6;1;14;Woda źródlana 1,5l;1;szt.;1:2.19"
  echo "12;1;3;Ser żółty;1;kg;1:29.90"
} >"$work/usun.csv"
counted host delete --goods "$work/usun.csv"

step "Importing the register's goods into a goods file"
import_goods "$goods"

step "Receiving the sales recorded by the register"
echo "The plug-in clears the register's statistics once the sales read are safe in the result file."
receive_sales

step "Clearing the sales in the register"
counted host special --number 36 --yes

step "The register now"
"$stage/bin/sim-posnet" --data "$data" --show

step "Deleting every goods and package of the register"
counted host special --number 37 --yes
"$stage/bin/sim-posnet" --data "$data" --show

echo
echo "Files: $work (devices.ini, towary.csv, import.csv with the imported goods, sprzedaz/ with the fiscal"
echo "documents and their turnover lines, data/1 with the exchange files, the register's state posnet-register.txt,"
echo "posnet-journal.txt with every call of the libraries and the diagnostic logs *.dmp, posnet.journal with what"
echo "reached the serial port)."
finish
