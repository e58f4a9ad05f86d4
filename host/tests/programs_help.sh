#!/usr/bin/env bash
# Every program of the installed layout answers --help: its usage on standard output and exit status 0, without a
# display and without touching a registry. The simulators (sim-*, dob_sim_echo) answer theirs in their own tests.
#
#   programs_help.sh CMAKE BUILD_DIR
set -uo pipefail
cmake=$1
build=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/dob-help-XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! "$cmake" --install "$build" --prefix "$work/stage" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "programs_help: the layout could not be installed from $build" >&2
  exit 1
fi

failed=0
checked=0
while IFS= read -r program; do
  case "$(basename "$program")" in sim-* | dob_sim_echo) continue ;; esac
  checked=$((checked + 1))
  env -u DISPLAY -u WAYLAND_DISPLAY DOBMAR_REGISTRY="$work/registry.db" HOME="$work" \
    timeout 20 "$program" --help </dev/null >"$work/out" 2>"$work/err"
  status=$?
  if [ "$status" -ne 0 ] || [ ! -s "$work/out" ]; then
    echo "${program#"$work/stage/"} --help: status $status, $(wc -c <"$work/out") bytes of help; stderr:" >&2
    cat "$work/err" >&2
    failed=1
  fi
done < <(find "$work/stage" -type f -perm -u+x ! -name '*.so*' ! -name '*.cfx' ! -name '*.drx' | sort)
if [ -e "$work/registry.db" ]; then
  echo "programs_help: a --help wrote the registry" >&2
  failed=1
fi
if [ "$checked" -lt 8 ]; then
  echo "programs_help: only $checked programs found in the layout" >&2
  failed=1
fi
exit "$failed"
