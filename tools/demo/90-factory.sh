#!/usr/bin/env bash
# Two host runs take the cash-register driver from the driver factory (kuznia) on this computer instead of starting
# it themselves, and test the connection to a simulated Novitus PS3000 register through it.
source "$(dirname "$0")/lib.sh"
part factory "Driver factory: host -> kuznia -> cash-register driver -> device program -> plug-in -> simulated register"
needs "drivers/kuznia|the driver factory" \
  "drivers/registerserver|the cash-register driver server" \
  "drivers/Uni/devbase.exe|the device program" \
  "drivers/Uni/libplugnovitus.so|the Novitus PS3000 plug-in" \
  "bin/sim-novitus|the simulated PS3000 register" \
  "bin/dobhost|the host application" \
  "bin/dobreg|the registry tool"

step "Starting the simulated Novitus PS3000 on COM9"
start_simulator ps3000 sim-novitus
map_port COM9 "$work/ps3000"

step "Registering the cash-register driver and the driver factory"
"$stage/drivers/registerserver" -RegServer || exit 1
"$stage/drivers/kuznia" -RegServer || exit 1

step "Configuring the device"
"$stage/bin/dobhost" configure --store "$store" --name "Kasa z fabryki" --model "Novitus PS3000|Dobmar" --medium COM9 \
  --data "$work/data" --driver-folder "$stage/drivers" --vat-map 1:1,2:2,3:3,4:4,5:5 --price-map 1:1 || exit 1
# The plug-in's configuration form, without a display: COM9 at 19200 bit/s, no multiplexer, no fast sales reading,
# no dump.
host plugin-config --set port=COM9 || exit 1

# Each run asks the factory for the item named by the driver's CLSID. The factory runs while it has clients and
# empties its cache with its last one, so two runs one after the other each get a driver object of their own; runs
# that overlap get the one object the factory holds.
for run in 1 2; do
  step "Run $run: testing the connection with the driver taken from the factory (--factory)"
  counted host test --factory
done

echo
echo "Both runs reached the driver through the factory, one after the other, so each had a driver object of its own."
echo "Hosts whose runs overlap share the factory's one driver object, one operation at a time: the driver keeps one"
echo "sink per connection point, so a second host's operation meanwhile is refused with 80040201."
echo "Files: $work (devices.ini, prog_kom.cfg, ps3000.journal with every byte the register received and sent)."
finish
