# Helpers for the parts of the demo (sourced by each demo/<NN>-<device>.sh).
# The stage, the demo's work folder and its private registry come from demo.sh.
set -uo pipefail
stage=$DOB_DEMO_STAGE
failures=0
simulators=()
trap 'for p in "${simulators[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done' EXIT

# part NAME TITLE: starts the part; its files go to $work (the demo's folder NAME).
part() {
  work=$DOB_DEMO_WORK/$1
  store=$work/devices.ini
  mkdir -p "$work/data"
  echo
  echo "##### $2"
}

# needs "path|what" ...: every path must exist in the stage; otherwise the part says what is missing and ends.
needs() {
  local missing=0 step path what
  for step in "$@"; do
    IFS='|' read -r path what <<<"$step"
    if [ -e "$stage/$path" ]; then
      echo "  built:     $what ($path)"
    else
      echo "  not built: $what ($path)"
      missing=$((missing + 1))
    fi
  done
  if [ "$missing" -gt 0 ]; then
    echo "This part cannot run: $missing piece(s) of its road are not built. Nothing was sent to the device."
    exit 1
  fi
}

step() {
  echo
  echo "=== $1"
}

# start_simulator NAME PROGRAM [ARGS...]: runs bin/PROGRAM with its pseudo-terminal linked at $work/NAME and its
# journal in $work/NAME.journal; waits for the link.
start_simulator() {
  local name=$1 program=$2
  shift 2
  "$stage/bin/$program" --link "$work/$name" --journal "$work/$name.journal" "$@" &
  simulators+=($!)
  for _ in $(seq 50); do
    [ -L "$work/$name" ] && return 0
    sleep 0.1
  done
  echo "The simulated device $program did not start."
  exit 1
}

# map_port COMn TARGET: maps a port name to a device path in the private registry.
map_port() {
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Dobmar\\Ports]\n"%s"="%s"\n' \
    "$1" "$2" >"$work/ports-$1.reg"
  "$stage/bin/dobreg" import "$work/ports-$1.reg" || exit 1
  echo "$1 is $(readlink "$2" 2>/dev/null || echo "$2")"
}

# host COMMAND [OPTIONS...]: dobhost on this part's device.
host() {
  "$stage/bin/dobhost" "$@" --store "$store" --device 1
}

# counted COMMAND...: runs a step and counts its failure.
counted() {
  "$@" || failures=$((failures + 1))
}

# finish: ends the part with its result.
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures step(s) of this part ended with an error."
    exit 1
  fi
  exit 0
}
