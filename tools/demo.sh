#!/usr/bin/env bash
# The main job on simulated devices: a host sends goods to a simulated cash register, imports goods
# and sales back and prints what happened. Every step checks that the part it needs was built and
# says plainly when it was not; nothing is reported as done that did not run.
set -uo pipefail
stage=$1
shift || true

road=(
  "registerserver|drivers/registerserver|the cash-register driver server"
  "devprogram|drivers/Uni/devbase.exe|the device program"
  "devbase|drivers/Uni/libdevbase.so|the device program library"
  "plugnovitus|drivers/Uni/libplugnovitus.so|the Novitus PS3000 plug-in"
  "simulator|bin/sim-novitus|the simulated PS3000 register"
  "host|bin/dobhost|the host application"
)

missing=0
echo "The road of the demo: host -> cash-register driver -> device program -> plug-in -> simulated register"
for step in "${road[@]}"; do
  IFS='|' read -r name path what <<<"$step"
  if [ -e "$stage/$path" ]; then
    echo "  built:     $what ($path)"
  else
    echo "  not built: $what ($path)"
    missing=$((missing + 1))
  fi
done

if [ "$missing" -gt 0 ]; then
  echo
  echo "The demo cannot run: $missing part(s) of the road are not built yet. Nothing was sent to any device."
  exit 0
fi

exec "$stage/bin/dobhost" demo --stage "$stage" "$@"
