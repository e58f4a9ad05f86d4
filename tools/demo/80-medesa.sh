#!/usr/bin/env bash
# A host configures a Medesa Eco LABEL label scale on the serial port COM10 as scale number 7, tests the connection,
# sends goods (names with Polish letters, weighed goods) and sees one goods refused by the scale, through the scale
# driver server, the device program and the Medesa plug-in. The plug-in speaks to the scale through the maker's
# component EpelDLL; here that is the stand-in libEpelDLL.so, registered in the demo's private registry, whose
# simulated scale lives in the device's data folder.
source "$(dirname "$0")/lib.sh"
part medesa "Medesa Eco LABEL: host -> scale driver -> device program -> plug-in -> EpelDLL stand-in -> simulated scale"
needs_device_program scaleserver "the scale driver server" \
  "drivers/Uni/libplugmedesa.so|the Medesa plug-in" \
  "drivers/Uni/libEpelDLL.so|the EpelDLL stand-in" \
  "bin/sim-medesa|the tool of the simulated Medesa scale"

scale="$work/data/1"

step "Registering the scale driver and the scale component (the EpelDLL stand-in)"
"$stage/drivers/scaleserver" -RegServer || exit 1
"$stage/bin/sim-medesa" --register "$stage/drivers/Uni/libEpelDLL.so" || exit 1
"$stage/bin/dobhost" drivers | grep -E 'DodAZ|Medesa'

# The Medesa models have one price, at the scale's position 0.
step "Configuring the device"
configure_device "Waga Medesa" "Medesa Eco LABEL|Dobmar" COM10 --driver DodAZ --price-map 0:1

# The plug-in's configuration form, without a display: port COM10 (its fourth character is the port digit), 2400
# bit/s, scale number 7, RS-232. The component reaches the scale by the text "107".
step "Pointing the plug-in at scale 7 on COM10"
plugin_config --set port=COM10 --set "Numer wagi=7"

# The stand-in keeps the scale in the data folder (medesa-scale.txt) and journals every call (medesa-journal.txt).
step "The simulated Eco LABEL (in $scale): scale number 7 on port 1, a few goods already in it"
"$stage/bin/sim-medesa" --folder "$scale" --scale ecolabel 107 --stocked --show || exit 1

test_connection

# The Eco LABEL writes capital letters, with signs of its own for the Polish ones; a goods holding a sign it lacks is refused.
goods="$work/towary.csv"
{
  echo "Id;KodPLU;Nazwa;VAT;JM;Wagowy;Ceny"
  echo "1;11;Schab wędzony;1;kg;1;1:24.99"
  echo "2;12;Ser żółty gouda;1;kg;1;1:32.50"
  echo "3;13;Żurek śląski 0,5 l;1;szt.;0;1:6.49"
  echo "4;14;Pączek z różą nr 1;1;szt.;0;1:2.20"
} >"$goods"

step "Sending $(lines "$goods") goods"
counted host send --goods "$goods"
"$stage/bin/sim-medesa" --folder "$scale" --show

step "Sending again while the scale refuses one goods"
echo "Expect one error from the component (1002, data out of range); the other goods are taken, and the host counts"
echo "the refused one as not sent."
"$stage/bin/sim-medesa" --folder "$scale" --script "plu 1002" || exit 1
host send --goods "$goods"
[ $? -eq 1 ] || failures=$((failures + 1))

echo
echo "Files: $work (devices.ini, towary.csv, data/1 with the exchange files, medesa-scale.txt with the scale's goods and"
echo "medesa-journal.txt with every call the component got)."
finish
