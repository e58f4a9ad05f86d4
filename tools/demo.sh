#!/usr/bin/env bash
# The main job on simulated devices. Each device's part of the demo stands in demo/<NN>-<device>.sh and runs in
# order, in a shell of its own, with the helpers of demo/lib.sh: it checks that the parts of its road were built,
# starts its simulated device, drives it with dobhost as a user would and says what it did. The demo exits 0 only
# when every part ran and every step ended without an error.
set -uo pipefail
stage=$1
shift || true
here=$(cd "$(dirname "$0")" && pwd)

export DOB_DEMO_STAGE=$stage
export DOB_DEMO_WORK
DOB_DEMO_WORK=$(cd "$stage/.." && pwd)/demo
rm -rf "$DOB_DEMO_WORK"
mkdir -p "$DOB_DEMO_WORK"
export DOBMAR_REGISTRY="$DOB_DEMO_WORK/registry.db"

failed=()
for part in "$here"/demo/[0-9]*.sh; do
  bash "$part"
  status=$?
  [ "$status" -eq 0 ] || failed+=("$(basename "$part" .sh)")
done

echo
echo "Files of every part: $DOB_DEMO_WORK (one folder per device, with its devices.ini, goods and exchange files,"
echo "and the journal of every byte its simulated device received and sent)."
if [ ${#failed[@]} -gt 0 ]; then
  echo "Parts with a step that ended with an error or could not run: ${failed[*]}"
  exit 1
fi
echo "Every step of every part ended without an error."
