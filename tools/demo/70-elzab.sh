#!/usr/bin/env bash
# A host configures an Elzab register, tests the connection, sends goods with extra bar codes and a returnable
# packaging linked to a goods, re-prices and deletes goods, imports the register's goods, receives its sales into
# fiscal documents (which closes the register's sales period) and deletes every goods, through the cash-register
# driver server, the device program and the Elzab plug-in. The plug-in speaks to the register through the maker's
# WinIP library; here that is the stand-in libWinIP.so, whose simulated register lives in the device's data folder.
source "$(dirname "$0")/lib.sh"
part elzab "Elzab: host -> cash-register driver -> device program -> plug-in -> WinIP stand-in -> simulated register"
needs_device_program registerserver "the cash-register driver server" \
  "drivers/Uni/libplugelzab.so|the Elzab plug-in" \
  "drivers/Uni/libWinIP.so|the WinIP stand-in" \
  "bin/sim-elzab|the tool of the simulated Elzab register"

register="$work/data/1"

step "Registering the cash-register driver"
register_server registerserver 'VidUZ|Elzab'

# The register numbers its VAT rates 0 to 6 and its units 0 to 3 (szt., kg, l, m).
step "Configuring the device"
configure_device "Kasa Elzab" "Elzab|Dobmar" COM2 --vat-map 0:1,1:2,2:3,3:4 --price-map 1:1 --unit-map 0:1,1:2
# The plug-in's configuration form, without a display: COM2 at 19200 bit/s, with the other fields as they are:
# time-out 3, no multiplexer, register number 1, no modem (connectors 1 - 4).
plugin_config --set port=COM2 --set speed=19200

# WinIP works on files in the data folder; the stand-in keeps its register there too (elzab-register.txt).
step "The simulated Elzab register (in $register): a few goods, a linked packaging and sales already in it"
"$stage/bin/sim-elzab" --folder "$register" --stocked --show || exit 1

test_connection

goods="$work/towary.csv"
cat >"$goods" <<'CSV'
Id;Typ;KodPLU;KodPask;KodyDodatkowe;Nazwa;VAT;JM;Ceny;Grupy;KodOpak
1;4;90;;;Skrzynka na butelki;1;szt.;1:12.00;1;
2;1;21;5900000000017;2000000000022|123;Kiełbasa śląska;2;kg;1:24.90;3;
3;1;22;;;Piwo jasne pełne;1;szt.;1:3.49;2;90
4;1;23;;;Woda źródlana 1,5l;1;szt.;1:1.99;2;
5;1;24;;;Ser żółty;2;kg;1:31.90;3;
6;1;1;;;Chleb pszenny;3;szt.;1:3.99;1;
CSV

step "Sending $(lines "$goods") goods and packaging"
echo "Expect two warnings from the register: it already holds \"Ser żółty\" under PLU 3, and PLU 1 holds \"Chleb żytni\""
echo "with sales today, which it will not rename. The other goods go on, with their extra bar codes and the link of"
echo "\"Piwo jasne pełne\" to its crate."
counted host send --goods "$goods"

step "Changing the prices of three goods"
echo "Expect a warning: PLU 77 is not in the register, so its price is not sent."
{
  echo "Id;Typ;KodPLU;Nazwa;VAT;JM;Ceny"
  echo "2;1;21;Kiełbasa śląska;2;kg;1:26.50"
  echo "4;1;23;Woda źródlana 1,5l;1;szt.;1:2.19"
  echo "7;1;77;Sok jabłkowy;1;szt.;1:4.99"
} >"$work/ceny.csv"
counted host reprice --goods "$work/ceny.csv"

step "Deleting a goods"
{
  echo "Id;Typ;KodPLU;Nazwa;VAT;JM;Ceny"
  echo "4;1;23;Woda źródlana 1,5l;1;szt.;1:2.19"
} >"$work/usun.csv"
counted host delete --goods "$work/usun.csv"

step "Importing the register's goods (with their linked packaging and extra bar codes) into a goods file"
import_goods "$goods"

step "Receiving the sales recorded by the register"
echo "The register's sales period is closed only once the sales are safely in the driver's result file."
receive_sales

step "The register now: its goods as sent, re-priced and deleted, its counters zero in the next sales period"
"$stage/bin/sim-elzab" --folder "$register" --show

step "Deleting every goods of the register"
counted host special --number 37 --yes
"$stage/bin/sim-elzab" --folder "$register" --show

echo
echo "Files: $work (devices.ini, towary.csv, import.csv with the imported goods, sprzedaz/ with the fiscal"
echo "documents and their turnover lines, data/1 with the exchange files, the register (elzab-register.txt) and"
echo "elzab-journal.txt with every WinIP call and its status)."
finish
