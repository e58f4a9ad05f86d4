#!/usr/bin/env bash
# A host configures a simulated Sharp ER-A227P register, tests the connection, sends goods and returnable
# packaging, re-prices and deletes goods, imports the register's goods, receives its sales into fiscal documents
# and deletes them, through the cash-register driver server, the device program and the Sharp plug-in, over a
# pseudo-terminal.
source "$(dirname "$0")/lib.sh"
part sharp "Sharp ER-A227P: host -> cash-register driver -> device program -> plug-in -> simulated register"
needs_device_program registerserver "the cash-register driver server" \
  "drivers/Uni/libplugsharp.so|the Sharp ER-A227P plug-in" \
  "bin/sim-sharp|the simulated ER-A227P register"

# The simulated register answers on a pseudo-terminal; COM3 is mapped to it in the private registry.
step "Starting the simulated Sharp ER-A227P (departments 1 to 5, a few goods, a packaging and sales already in it)"
start_on_port COM3 era227p sim-sharp --stocked

step "Registering the cash-register driver"
register_server registerserver 'VidUZ|ER-A227P'

# The register sells every goods in a department; the host's VAT rates 1 to 5 go to departments 1, 2, 3, 6 and 5.
step "Configuring the device"
configure_device "Kasa Sharp" "Sharp ER-A227P|Dobmar" COM3 --vat-map 1:1,2:2,3:3,6:4,5:5 --price-map 1:1

# The plug-in opens the port its own configuration names (PROG_KOM.CFG, which "Konfiguracja" fills from its form).
# Without a display the form is filled by name: COM3, with the other fields as they are: 19200 bit/s, 8 data bits,
# odd parity, one stop bit, no multiplexer, returnable packaging handled, no transmission dump.
step "Pointing the plug-in at COM3"
plugin_config --set port=COM3

test_connection

# Names fit the register's 16 characters; the goods with VAT rate 4 lands in department 6, which has no VAT rate in
# the register; the last one has no PLU code, which the driver's validation rejects.
names=("Chleb żytni" "Łosoś wędzony" "Masło extra" "Jabłka Szampion" "Woda źródlana" "Żurek śląski"
  "Ser żółty gouda" "Kiełbasa krak." "Pączek z różą" "Śledź w oleju" "Ćwikła buraczana" "Grzyby suszone"
  "Miód lipowy" "Kawa ziarnista" "Herbata czarna" "Sok jabłkowy" "Mleko 3,2%" "Jogurt naturalny")
goods="$work/towary.csv"
{
  echo "Id;Typ;KodPLU;Nazwa;VAT;JM;Ceny;Grupy"
  echo "1;4;2;Skrzynka;1;szt.;1:12.00;1"
  echo "2;4;100;Paleta;1;szt.;1:50.00;1"
  for i in "${!names[@]}"; do
    n=$((i + 3))
    printf '%d;1;%d;%s;%d;szt.;1:%d.%02d;1\n' "$n" $((100 + n)) "${names[$i]}" $((1 + n % 3)) $((1 + n % 20)) \
      $((n * 7 % 100))
  done
  echo "50;1;150;Woda gazowana;4;szt.;1:1.99;1"
  echo "99;1;;Towar bez kodu PLU;1;szt.;1:1.00;1"
} >"$goods"

step "Sending $(lines "$goods") goods and packaging"
echo "Expect refusals: the driver rejects the packaging with PLU 100 (above 99) and the goods without a PLU code, and"
echo "the plug-in leaves out \"Woda gazowana\", whose department the register has no VAT rate for."
counted host send --goods "$goods"

step "Changing the prices of the first five goods"
echo "Expect one warning: the price change reads the register's goods first, and one of them has a 13-digit bar code"
echo "for its code, which a device that identifies goods by PLU code cannot take in."
reprice="$work/ceny.csv"
goods_rows "$goods" 4,8 | sed -E 's/;1:([0-9]+)\.([0-9]+);1$/;1:\1.99;1/' >"$reprice"
counted host reprice --goods "$reprice"

step "Deleting two goods"
goods_rows "$goods" 19,20 >"$work/usun.csv"
counted host delete --goods "$work/usun.csv"

step "Importing the register's goods into a goods file"
echo "Expect the same warning about the goods with a 13-digit bar code."
import_goods "$goods"

step "Receiving the sales recorded by the register"
echo "The register clears its goods counters after the sales are read; its packaging counters wait for a \"Z\" report."
echo "Expect a warning naming the packaging sales: this data folder holds no record yet of packaging handed over"
echo "before, so the read cannot tell whether they went over already."
receive_sales

step "Deleting the sales in the register"
counted host special --number 36 --yes

echo
echo "Files: $work (devices.ini, towary.csv, import.csv with the imported goods, sprzedaz/ with the fiscal"
echo "documents and their turnover lines, data/1 with the exchange files, era227p.journal with every byte the"
echo "register received and sent)."
finish
