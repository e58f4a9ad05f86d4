#!/usr/bin/env bash
# A host configures a simulated Novitus PS3000 register, tests the connection, sends, re-prices and deletes goods,
# imports the register's goods, receives its sales into fiscal documents and deletes them, through the
# cash-register driver server, the device program and the Novitus plug-in, over a pseudo-terminal.
source "$(dirname "$0")/lib.sh"
part novitus "Novitus PS3000: host -> cash-register driver -> device program -> plug-in -> simulated register"
needs_device_program registerserver "the cash-register driver server" \
  "drivers/Uni/libplugnovitus.so|the Novitus PS3000 plug-in" \
  "bin/sim-novitus|the simulated PS3000 register"

# The simulated register answers on a pseudo-terminal; COM1 is mapped to it in the private registry.
step "Starting the simulated Novitus PS3000 (a few goods and sales already in it)"
start_on_port COM1 ps3000 sim-novitus --stocked

step "Registering the cash-register driver"
register_server registerserver 'VidUZ|PS3000'

step "Configuring the device"
configure_device "Kasa 1" "Novitus PS3000|Dobmar" COM1 --vat-map 1:1,2:2,3:3,4:4,5:5 --price-map 1:1

# The plug-in's own configuration without a display: the fields of its configuration form, set by name and listed.
step "Setting the plug-in's port (its configuration form, without a display)"
plugin_config --set port=COM1 --set speed=19200

test_connection

# A few dozen goods with Polish names; the last one has no PLU code, which the driver's validation rejects.
names=("Chleb żytni" "Łosoś wędzony" "Masło extra" "Jabłka Szampion" "Woda źródlana 1,5l" "Żurek śląski"
  "Ser żółty gouda" "Kiełbasa krakowska" "Pączek z różą" "Śledź w oleju" "Ćwikła z chrzanem" "Grzyby suszone"
  "Miód wielokwiatowy" "Kawa ziarnista" "Herbata czarna" "Sok jabłkowy" "Piwo jasne" "Mleko 3,2%"
  "Jogurt naturalny" "Kefir" "Twaróg półtłusty" "Jajka wiejskie" "Mąka pszenna" "Cukier biały" "Sól kamienna"
  "Olej rzepakowy" "Makaron świderki" "Ryż długoziarnisty" "Czekolada gorzka" "Pierniki toruńskie")
goods="$work/towary.csv"
{
  echo "Id;KodPLU;Nazwa;VAT;JM;Ceny;Grupy"
  for i in "${!names[@]}"; do
    n=$((i + 1))
    printf '%d;%d;%s;%d;szt.;1:%d.%02d;1\n' "$n" $((100 + n)) "${names[$i]}" $((1 + n % 3)) $((1 + n % 20)) $((n * 7 % 100))
  done
  echo "99;;Towar bez kodu PLU;1;szt.;1:1.00;1"
} >"$goods"

step "Sending $(lines "$goods") goods (one of them without a PLU code)"
echo "Expect two refusals: the driver rejects the goods without a PLU code, and the register refuses \"Piwo jasne\""
echo "because it already holds goods of that name under another PLU code."
counted host send --goods "$goods"

step "Changing the prices of the first five goods"
reprice="$work/ceny.csv"
goods_rows "$goods" 2,6 | sed -E 's/;1:([0-9]+)\.([0-9]+);1$/;1:\1.99;1/' >"$reprice"
counted host reprice --goods "$reprice"

step "Deleting two goods"
goods_rows "$goods" 30,31 >"$work/usun.csv"
counted host delete --goods "$work/usun.csv"

step "Importing the register's goods into a goods file"
echo "Expect one refusal: the register holds a packaging with VAT rate G, which this device's VAT map leaves out."
import_goods "$goods"

step "Receiving the sales recorded by the register"
receive_sales

step "Deleting the sales in the register"
counted host special --number 36 --yes

echo
echo "Files: $work (devices.ini, towary.csv, import.csv with the imported goods, sprzedaz/ with the fiscal"
echo "documents and their turnover lines, data/1 with the exchange files, ps3000.journal with every byte the"
echo "register received and sent)."
finish
