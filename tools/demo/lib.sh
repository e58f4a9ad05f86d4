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

# needs_device_program SERVER "WHAT" "path|what" ...: the road of a device program's plug-in: the driver
# (drivers/SERVER, which is WHAT), the device program and its library, the given pieces, the host and the registry tool.
needs_device_program() {
  local server=$1 what=$2
  shift 2
  needs "drivers/$server|$what" \
    "drivers/Uni/devbase.exe|the device program" \
    "drivers/Uni/libdevbase.so|the device program library" \
    "$@" \
    "bin/dobhost|the host application" \
    "bin/dobreg|the registry tool"
}

# start_on_port COMn NAME PROGRAM [ARGS...]: start_simulator NAME PROGRAM ARGS, with COMn mapped to its link.
start_on_port() {
  local port=$1
  shift
  start_simulator "$@"
  map_port "$port" "$work/$1"
}

# register_server SERVER PATTERN: registers the out-of-process driver drivers/SERVER and lists the installed
# drivers that match PATTERN.
register_server() {
  "$stage/drivers/$1" -RegServer || exit 1
  "$stage/bin/dobhost" drivers | grep -E "$2"
}

# register_library LIBRARY PATTERN: registers the in-process driver drivers/LIBRARY and lists the installed drivers
# that match PATTERN.
register_library() {
  "$stage/bin/dobregsvr" "$stage/drivers/$1" || exit 1
  "$stage/bin/dobhost" drivers | grep -E "$2"
}

# configure_device NAME MODEL MEDIUM [OPTIONS...]: the part's device, its data in $work/data, its plug-ins in the
# stage's driver folder.
configure_device() {
  local name=$1 model=$2 medium=$3
  shift 3
  "$stage/bin/dobhost" configure --store "$store" --name "$name" --model "$model" --medium "$medium" \
    --data "$work/data" --driver-folder "$stage/drivers" "$@" || exit 1
}

# plugin_config OPTIONS...: sets fields of the plug-in's configuration form by name (no display).
plugin_config() {
  host plugin-config "$@" || exit 1
}

# test_connection [NOTE...]: the connection test, each NOTE a line said before it.
test_connection() {
  step "Testing the connection"
  local note
  for note in "$@"; do
    echo "$note"
  done
  counted host test
}

# lines FILE: how many records a file with a header line holds.
lines() {
  echo $(($(wc -l <"$1") - 1))
}

# goods_rows GOODS RANGE: the header of the goods file GOODS and its lines RANGE (a sed address, "2,6").
goods_rows() {
  sed -n "1p;$2p" "$1"
}

# import_goods GOODS [WHAT]: imports the device's goods into $work/import.csv, a copy of GOODS, and says how many
# goods (or WHAT) it lists.
import_goods() {
  imported="$work/import.csv"
  cp "$1" "$imported"
  counted host import --goods "$imported" --mode both
  echo "$imported now lists $(lines "$imported") ${2:-goods}."
}

# receive_sales [OPTIONS...]: receives the device's sales into $work/sprzedaz and says how many lines each file holds.
receive_sales() {
  local file
  mkdir -p "$work/sprzedaz"
  counted host sales --out "$work/sprzedaz" "$@"
  for file in dokumenty.csv obroty.csv; do
    [ -f "$work/sprzedaz/$file" ] && echo "$work/sprzedaz/$file: $(lines "$work/sprzedaz/$file") line(s)"
  done
}

# drawer_report_paper: opens the printer's drawer, prints the daily report and shows the printer's paper ($paper).
drawer_report_paper() {
  step "Opening the cash drawer"
  counted host special --number 38
  step "Printing the daily fiscal report"
  counted host report
  step "What the printer printed"
  cat "$paper"
}

# print_config_pdf: prints the configuration of the part's device into $work/konfiguracja.pdf ($pdf) and shows its
# text where pdftotext is at hand.
print_config_pdf() {
  step "Printing the configuration into a PDF file"
  pdf="$work/konfiguracja.pdf"
  counted host print-config --pdf "$pdf" 2> >(grep -v '^QStandardPaths' >&2)
  if [ -f "$pdf" ] && command -v pdftotext >/dev/null; then
    echo "The text of $pdf:"
    pdftotext -layout "$pdf" - | sed -e 's/^/  | /' -e 's/[[:space:]]*$//' | grep -v '^  | *$'
  fi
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
