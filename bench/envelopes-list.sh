#!/usr/bin/env bash
# Times 'vlr envelopes' over a mailbox of RECEIPTS task receipts (default 10000, as a sync leaves
# them: an envelope id, a status, who it waits for, a percentage) against sqlite3 reading the
# same rows from the profile's store (each receipt's subject, percentage, envelope id, status
# and who it waits for), taken in turn. Reports the medians, the median of the pairs' ratios
# and the peak RSS of each.
# Goal: the list of 10 000 receipts in under 200 ms.
#
#   bench/envelopes-list.sh [path/to/build]        (default: build)
#   RUNS=7 RECEIPTS=10000 bench/envelopes-list.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${1:-$here/build}
runs=${RUNS:-7}
receipts=${RECEIPTS:-10000}
vlr=$build/bin/vlr
fill=$build/bench/vlr-fill-profile
bench_need "$vlr" "$fill" /usr/bin/time /usr/bin/sqlite3

work=$(mktemp -d "${TMPDIR:-/tmp}/vlr-envelopes-bench.XXXXXX")
trap bench_cleanup EXIT
mkdir -p "$work/home" "$work/tmp"
export VLR_HOME=$work/home TMPDIR=$work/tmp
echo "making $receipts receipts ..."
"$fill" --receipts "$receipts"
profile=$(find "$work/home" -name '*.profile' -print -quit)
[ "$("$vlr" envelopes | wc -l)" = "$receipts" ] || { echo "vlr envelopes does not list $receipts receipts" >&2; exit 1; }
# The name tests are kept off the by-name indexes ("+"), which would make the query walk every
# receipt's property for each receipt.
query="SELECT i.entry_id, i.created,
  (SELECT value FROM item_props p WHERE p.item_id = i.id AND +p.name = 'Subject'),
  (SELECT value FROM item_props p WHERE p.item_id = i.id AND +p.name = 'PercentComplete'),
  (SELECT value FROM user_props u WHERE u.item_id = i.id AND +u.name = 'Attestra ID'),
  (SELECT value FROM user_props u WHERE u.item_id = i.id AND +u.name = 'Attestra Status'),
  (SELECT value FROM user_props u WHERE u.item_id = i.id AND +u.name = 'Attestra Waiting')
  FROM items i JOIN folders f ON f.id = i.folder_id WHERE f.default_folder = 13 ORDER BY i.created DESC;"
[ "$(sqlite3 "$profile" "$query" | wc -l)" = "$receipts" ] || { echo "sqlite3 does not read $receipts rows" >&2; exit 1; }

: >"$work/results"
for i in $(seq "$runs"); do
  echo "pair $i of $runs ..."
  bench_once vlr "$vlr" envelopes
  bench_once sqlite3 sqlite3 "$profile" "$query"
done
awk -v n="$receipts" -v runs="$runs" -v v="$(bench_median vlr)" -v s="$(bench_median sqlite3)" \
    -v r="$(bench_pair_ratio vlr sqlite3)" -v vm="$(bench_maxrss vlr)" -v sm="$(bench_maxrss sqlite3)" 'BEGIN {
  printf "%d receipts listed, %d pairs:\n", n, runs
  printf "  vlr envelopes  median %6.1f ms   peak RSS %6.1f MiB   (goal: under 200 ms)\n", v / 1e6, vm / 1024
  printf "  sqlite3        median %6.1f ms   peak RSS %6.1f MiB   (the same rows read from the store)\n", s / 1e6, sm / 1024
  printf "  ratio vlr/sqlite3, median of the pairs: %.2f\n", r
}'
