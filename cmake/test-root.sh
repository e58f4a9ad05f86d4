#!/bin/sh
# test-root.sh PROGRAM [ARGUMENT...]
# Runs one test process under a fresh temporary root of its own and removes the root when the process ends.
# Every folder the platform layer and the programs a test starts take from the environment points into the root:
#   TMPDIR                 <root>       (std::filesystem::temp_directory_path: the fixtures' mkdtemp folders;
#                                        the root itself, so that socket paths under them stay short)
#   XDG_RUNTIME_DIR        <root>/run   (the private temporary folder <root>/run/dobmar: rendezvous sockets,
#                                        activation locks, the drivers' fallback data folders)
#   DOBMAR_REGISTRY        <root>/registry.db
#   DOBMAR_SETTINGS_DIR    <root>/settings
#   HOME, XDG_*_HOME       <root>/home and folders under it
# Child processes (device programs, driver servers, simulators) inherit them, so two clones of the tree, or any
# ctest -j, never share a name. A test that sets one of these itself still wins for its own process.
# The exit status is the program's; a program ended by a signal ends this script by the same signal.
set -u

base=${TMPDIR:-/tmp}
case $base in /*) ;; *) base=/tmp ;; esac
root=$(mktemp -d "$base/dobtest.XXXXXX") || exit 125
chmod 700 "$root"
mkdir -m 700 "$root/run" "$root/home" "$root/settings" || exit 125

export TMPDIR="$root"
export XDG_RUNTIME_DIR="$root/run"
export DOBMAR_REGISTRY="$root/registry.db"
export DOBMAR_SETTINGS_DIR="$root/settings"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/home/.config"
export XDG_CACHE_HOME="$root/home/.cache"
export XDG_DATA_HOME="$root/home/.local/share"
export XDG_STATE_HOME="$root/home/.local/state"

"$@"
status=$?

# A server the test started may still be ending and writing; a second pass removes what it left.
rm -rf "$root" 2>/dev/null || { sleep 1; rm -rf "$root" 2>/dev/null; }

if [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then
  signal=$((status - 128))
  trap - "$signal" 2>/dev/null
  kill -s "$(kill -l "$signal")" $$ 2>/dev/null
fi
exit "$status"
