#!/usr/bin/env bash
# Times the start of a short vlr command (`vlr config list`: the settings, the registry hives
# and the defaults file read, a table printed) against `git --version`, taken in turn, and both
# against the floor of any program: /bin/true (the loader and the C library, nothing more).
# Each timed run is STARTS starts in a row (one start takes about a millisecond, less than the
# clock and the shell add around a single one); the ratios are the medians of the pairs'.
#
#   bench/startup-vs-git.sh [path/to/bin]       (default: build/bin)
#   RUNS=9 STARTS=300 bench/startup-vs-git.sh
#
# The home is a user's after the first run: the defaults file's values are cached by then.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
bin=$(cd "${1:-$here/build/bin}" && pwd)
runs=${RUNS:-7}
starts=${STARTS:-200}
vlr=$bin/vlr
bench_need "$vlr" /usr/bin/time
command -v git >/dev/null || { echo "git is missing (scripts/install-deps)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vlr-startup-bench.XXXXXX")
trap bench_cleanup EXIT
export VLR_HOME=$work/home TMPDIR=$work
"$vlr" config list >/dev/null

# starts LABEL COMMAND...: STARTS starts of the command, their time in ns appended to results.
starts() {
  local label=$1 i t0 t1
  shift
  t0=$(date +%s%N)
  for ((i = 0; i < starts; i++)); do "$@" >/dev/null; done
  t1=$(date +%s%N)
  echo "$label $((t1 - t0)) 0" >>"$work/results"
}

: >"$work/results"
for i in $(seq "$runs"); do
  starts vlr "$vlr" config list
  starts git git --version
  starts floor /bin/true
done
peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }

awk -v runs="$runs" -v n="$starts" -v v="$(bench_median vlr)" -v g="$(bench_median git)" -v f="$(bench_median floor)" \
    -v vg="$(bench_pair_ratio vlr git)" -v vf="$(bench_pair_ratio vlr floor)" -v gf="$(bench_pair_ratio git floor)" \
    -v vm="$(peak "$vlr" config list)" -v gm="$(peak git --version)" -v fm="$(peak /bin/true)" 'BEGIN {
  printf "start-up: %d pairs of %d starts each\n", runs, n
  printf "  vlr config list  median %6.2f ms a start   peak RSS %5.1f MiB\n", v / n / 1e6, vm / 1024
  printf "  git --version    median %6.2f ms a start   peak RSS %5.1f MiB\n", g / n / 1e6, gm / 1024
  printf "  /bin/true        median %6.2f ms a start   peak RSS %5.1f MiB   (the floor)\n", f / n / 1e6, fm / 1024
  printf "  ratio vlr/git, median of the pairs: %.2f (goal: at most 2)\n", vg
  printf "  ratio to the floor: vlr %.2f, git %.2f\n", vf, gf
}'
