#!/usr/bin/env bash
# The mail client's start-up, as a whole process, to a drawn main window and out again
# (vlrMail --headless --quit-after 0): with the add-in registered against the same mail client
# without add-ins, taken in turn (with, without, with, ...) so that a drift of the machine's speed
# touches both alike. It reports the median wall time of each, the median of the pairs'
# differences and ratios, and the peak RSS of each. Goal: the add-in adds under 50 ms.
# Then the memory of the mail client over an Inbox of ITEMS mails (default 10 000), shown.
#
#   bench/mail-startup.sh [path/to/build]        (default: build)
#   RUNS=7 ITEMS=10000 bench/mail-startup.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${1:-$here/build}
runs=${RUNS:-7}
items=${ITEMS:-10000}
mail=$build/bin/vlrMail
vlr=$build/bin/vlr
addin=$build/bin/vlrAddin.so
fill=$build/bench/vlr-fill-profile
bench_need "$mail" "$vlr" "$fill" /usr/bin/time
[ -f "$addin" ] || { echo "missing $addin" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vlr-mail-bench.XXXXXX")
trap bench_cleanup EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work
for home in with without big; do
  mkdir -p "$work/$home/tmp"
  VLR_HOME=$work/$home TMPDIR=$work/$home/tmp "$fill" 20 >/dev/null
done
VLR_HOME=$work/with "$vlr" regsvr "$addin"
VLR_HOME=$work/big "$vlr" regsvr "$addin"
echo "filling an Inbox with $items mails ..."
VLR_HOME=$work/big TMPDIR=$work/big/tmp "$fill" "$items"

# The mail client of one home, started and ended (a command /usr/bin/time can run).
start() { echo env "VLR_HOME=$work/$1" "TMPDIR=$work/$1/tmp" "$mail" --headless --quit-after 0; }
: >"$work/results"
$(start with) >/dev/null 2>&1; $(start without) >/dev/null 2>&1  # the first runs fill the page cache
for i in $(seq "$runs"); do
  echo "pair $i of $runs ..."
  bench_once with $(start with)
  bench_once without $(start without)
done
for i in $(seq 3); do bench_once big $(start big); done

diffs=$(paste <(grep '^with ' "$work/results" | awk '{ print $2 }') <(grep '^without ' "$work/results" | awk '{ print $2 }') |
  awk '{ print ($1 - $2) / 1e6 }' | bench_median_of)
awk -v runs="$runs" -v items="$items" -v w="$(bench_median with)" -v wo="$(bench_median without)" \
    -v r="$(bench_pair_ratio with without)" -v d="$diffs" -v wm="$(bench_maxrss with)" -v wom="$(bench_maxrss without)" \
    -v b="$(bench_median big)" -v bm="$(bench_maxrss big)" 'BEGIN {
  printf "vlrMail start-up to a drawn main window and out; %d pairs\n", runs
  printf "  with the add-in     median %7.1f ms   peak RSS %6.1f MiB\n", w / 1e6, wm / 1024
  printf "  without add-ins     median %7.1f ms   peak RSS %6.1f MiB\n", wo / 1e6, wom / 1024
  printf "  what the add-in adds, median of the pairs: %.1f ms (goal: under 50), ratio %.2f\n", d, r
  printf "an Inbox of %d mails, shown: median %.1f ms, peak RSS %.1f MiB\n", items, b / 1e6, bm / 1024
}'
