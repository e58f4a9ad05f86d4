#!/usr/bin/env bash
# A host configures a simulated Dataprocess DSP-585 label scale, tests the connection, sends goods (names with Polish
# letters, units, bar codes, descriptions), deletes two of them and deletes all goods but the protected PLU 1 and 2,
# through the scale driver server, the device program and the Dataprocess plug-in, over a pseudo-terminal.
source "$(dirname "$0")/lib.sh"
part scale "Dataprocess DSP-585: host -> scale driver -> device program -> plug-in -> simulated label scale"
needs_device_program scaleserver "the scale driver server" \
  "drivers/Uni/libplugdsp585.so|the Dataprocess DSP-585 plug-in" \
  "bin/sim-dsp585|the simulated DSP-585 scale"

# The simulated scale answers on a pseudo-terminal as scale number 1; COM6 is mapped to it in the private registry.
step "Starting the simulated DSP-585 (three goods already in its memory, PLU 1 among them)"
start_on_port COM6 dsp585 sim-dsp585 --stocked

step "Registering the scale driver"
register_server scaleserver 'DodAZ|DSP-585'

# The scale's units are 0 kg, 1 100 g, 2 pieces: the host's units 2 (kg) and 1 (szt.) go to positions 0 and 2.
step "Configuring the device"
configure_device "Waga DSP" "Dataprocess DSP-585|Dobmar" COM6 --driver DodAZ --price-map 1:1 --unit-map 0:2,2:1

# The plug-in's configuration form, without a display: COM6, with the other fields as they are: 9600 bit/s, 8 data
# bits, no parity, one stop bit, no multiplexer, scale number 1, PLU 1 and 2 left alone, no transmission dump.
step "Pointing the plug-in at COM6"
plugin_config --set port=COM6

test_connection

# Names fit the scale's 20 characters; the scale writes each Polish letter, small or capital, with one sign and
# gives it back as a small letter. PLU 1 is protected by the plug-in's record.
goods="$work/towary.csv"
{
  echo "Id;KodPLU;KodPask;Nazwa;VAT;JM;Wagowy;Ceny;Grupy;Opis"
  echo "1;1;2000001;Tara pojemnika;1;szt.;0;1:0.01;1;"
  echo "2;11;2000011;Schab wędzony;1;kg;1;1:24.99;1;Skład: mięso wieprzowe, sól"
  echo "3;12;2000012;Ser żółty gouda;1;kg;1;1:32.50;1;"
  echo "4;13;2000013;Żurek śląski 0,5 l;1;szt.;0;1:6.49;2;"
  echo "5;14;2000014;Kiełbasa krakowska;1;kg;1;1:29.90;1;"
  echo "6;15;2000015;Pączek z różą;1;szt.;0;1:2.20;2;"
} >"$goods"

step "Sending $(lines "$goods") goods"
echo "Expect one information: the goods with PLU 1 are left alone, as the plug-in's record asks."
counted host send --goods "$goods"

step "Deleting two goods"
goods_rows "$goods" 6,7 >"$work/usun.csv"
counted host delete --goods "$work/usun.csv"

step "Deleting all goods in the scale (special function 37)"
echo "Expect one information: the plug-in walks the scale's memory and leaves PLU 1 alone (PLU 2 would stay too)."
counted host special --number 37 --yes

step "What a label scale does not do"
echo "A label scale takes new prices when goods are sent again and hands over neither goods nor sales: dobhost says so."
host import --goods "$goods" || true

echo
echo "Files: $work (devices.ini, towary.csv, data/1 with the exchange files, dsp585.journal with every byte the scale"
echo "received and sent)."
finish
