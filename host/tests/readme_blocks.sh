#!/usr/bin/env bash
# Pastes every command block of a README (a block fenced as ```sh) into one shell, in order, as a user would, on a
# fresh installed layout: each block must run to its end without a failing command.
#
#   readme_blocks.sh CMAKE BUILD_DIR README
#
# The layout is installed from BUILD_DIR into a folder of this run alone, which stands as build/default/stage of a
# source tree of its own (the first block takes the stage from there); the blocks get a home, a registry and a
# rendezvous folder of their own, and DOB_SLEEP_SCALE shortens the programs' fixed pauses.
set -uo pipefail
cmake=$1
build=$2
readme=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/dob-readme-XXXXXX")
shell_pid=
cleanup() {
  # What a block left running (a simulated device) ends with the run.
  [ -n "$shell_pid" ] && kill -TERM -- "-$shell_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/tree/build/default" "$work/home" "$work/run"
chmod 700 "$work/run"
if ! "$cmake" --install "$build" --prefix "$work/tree/build/default/stage" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "readme_blocks: the layout could not be installed from $build" >&2
  exit 1
fi

# The blocks, each behind a line that names it, with errexit on within a block so that its first failing command
# ends the run.
script=$work/blocks.sh
awk -v readme="$readme" '
  /^```sh[[:space:]]*$/ { inside = 1; block++; first = NR + 1;
                          printf "echo \"=== %s, block %d (line %d)\"\nset -e\n", readme, block, first; next }
  /^```/ && inside      { inside = 0; print "set +e"; next }
  inside                { print }
  END                   { if (inside) { print "echo \"unterminated block\" >&2; exit 1" } printf "echo \"=== %d blocks ran\"\n", block }
' "$readme" >"$script"
if ! grep -q '^echo "=== .*block 1 ' "$script"; then
  echo "readme_blocks: $readme has no command block" >&2
  exit 1
fi

cd "$work/tree"
env -u DOBMAR_REGISTRY -u DOBHOST_STORE -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  DOB_SLEEP_SCALE=0.01 setsid bash "$script" </dev/null &
shell_pid=$!
wait "$shell_pid"
status=$?
if [ "$status" -ne 0 ]; then
  echo "readme_blocks: the last block named above ended with status $status" >&2
  exit 1
fi
