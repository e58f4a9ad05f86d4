#!/usr/bin/env bash
# A host configures a simulated Posnet Mobile register, tests the connection, sends goods and a packaging,
# re-prices and deletes goods, imports the register's goods, receives its sales into fiscal documents (the
# register's counters are cleared once they are safe in the result file), through the cash-register driver
# server, the device program and the Posnet Mobile plug-in, over a pseudo-terminal.
source "$(dirname "$0")/lib.sh"
part posnetmobile "Posnet Mobile: host -> cash-register driver -> device program -> plug-in -> simulated register"
needs_device_program registerserver "the cash-register driver server" \
  "drivers/Uni/libplugposnetmobile.so|the Posnet Mobile plug-in" \
  "bin/sim-posnetmobile|the simulated Posnet Mobile register"

step "Starting the simulated Posnet Mobile (four goods, two packaging records and sales already in it)"
start_on_port COM2 mobile sim-posnetmobile --stocked

step "Registering the cash-register driver"
register_server registerserver 'VidUZ|Posnet Mobile'

step "Configuring the device (the plug-in's configuration names COM2)"
configure_device "Kasa mobilna" "Posnet Mobile|Dobmar" COM2 --vat-map 0:1,1:2,2:3,3:4,4:5 --price-map 1:1
# The plug-in's configuration form, without a display: the register on COM2 at 19200 bit/s.
plugin_config --set port=COM2 --set speed=19200

test_connection

# A packaging, goods with Polish names and bar codes, a beer linked to the packaging, a name longer than the
# register's 16 characters and goods without a PLU code, both of which the driver's validation rejects.
names=("Chleb razowy" "Masło extra" "Jabłka Szampion" "Woda źródlana" "Żurek śląski" "Ser żółty gouda"
  "Kiełbasa" "Pączek z różą" "Śledź w oleju" "Ćwikła" "Miód lipowy" "Kawa ziarnista")
goods="$work/towary.csv"
{
  echo "Id;KodPLU;KodPask;Nazwa;Typ;VAT;JM;Ceny;Grupy;KodOpak"
  echo "1;1;;Butelka zwrotna;4;1;szt.;1:0.50;1;"
  for i in "${!names[@]}"; do
    n=$((i + 2))
    printf '%d;%d;590%010d;%s;1;%d;szt.;1:%d.%02d;1;\n' "$n" $((100 + n)) $((100 + n)) "${names[$i]}" $((1 + n % 3)) \
      $((1 + n % 20)) $((n * 7 % 100))
  done
  echo "20;120;5900000000120;Piwo jasne 0,5l;1;1;szt.;1:3.49;1;1"
  echo "21;121;;Kiełbasa krakowska podsuszana;1;1;kg;1:29.90;1;"
  echo "99;;;Towar bez kodu;1;1;szt.;1:1.00;1;"
} >"$goods"

step "Sending $(lines "$goods") goods and packaging"
echo "Expect two refusals by the driver: a name longer than the register's 16 characters, and goods without a"
echo "PLU code. The packaging replaces the register's packaging 1, whose sales counters it keeps."
counted host send --goods "$goods"

step "Changing the prices of the first five goods"
reprice="$work/ceny.csv"
goods_rows "$goods" 3,7 | sed -E 's/;1:([0-9]+)\.([0-9]+);1;$/;1:\1.99;1;/' >"$reprice"
counted host reprice --goods "$reprice"

step "Deleting two goods"
goods_rows "$goods" 12,13 >"$work/usun.csv"
counted host delete --goods "$work/usun.csv"

step "Importing the register's goods into a goods file"
import_goods "$goods"

step "Receiving the sales recorded by the register"
echo "The register clears its sales counters once the sales are safe in the result file; the final status says so."
receive_sales --goods "$imported"

step "Receiving the sales again: nothing is counted twice"
counted host sales --out "$work/sprzedaz"

echo
echo "Files: $work (devices.ini, towary.csv, import.csv with the imported goods, sprzedaz/ with the fiscal"
echo "documents and their turnover lines, data/1 with the exchange files, mobile.journal with every byte the"
echo "register received and sent)."
finish
