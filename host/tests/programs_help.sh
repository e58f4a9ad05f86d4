#!/usr/bin/env bash
# Every program of the installed layout answers --help: its usage on standard output and exit status 0, without a
# display and without touching a registry, and the usage's first line names the program as it is called. The
# simulators' options are asked in their own tests; here they show their names too.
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
  name=$(basename "$program")
  checked=$((checked + 1))
  env -u DISPLAY -u WAYLAND_DISPLAY DOBMAR_REGISTRY="$work/registry.db" HOME="$work" \
    timeout 20 "$program" --help </dev/null >"$work/out" 2>"$work/err"
  status=$?
  if [ "$status" -ne 0 ] || [ ! -s "$work/out" ]; then
    echo "${program#"$work/stage/"} --help: status $status, $(wc -c <"$work/out") bytes of help; stderr:" >&2
    cat "$work/err" >&2
    failed=1
  elif ! head -n 1 "$work/out" | grep -qF -- "$name"; then
    echo "${program#"$work/stage/"} --help: its first line does not name the program: $(head -n 1 "$work/out")" >&2
    failed=1
  fi
done < <(find "$work/stage" -type f -perm -u+x ! -name '*.so*' ! -name '*.cfx' ! -name '*.drx' | sort)
if [ -e "$work/registry.db" ]; then
  echo "programs_help: a --help wrote the registry" >&2
  failed=1
fi
if [ "$checked" -lt 20 ]; then
  echo "programs_help: only $checked programs found in the layout" >&2
  failed=1
fi
exit "$failed"
