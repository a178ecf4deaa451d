#!/usr/bin/env bash
# The mail-item road against the file road with one large attachment: 'vlr send --item' (the
# mail read from the mailbox, its attachment saved out, the envelope sent, the receipt made with
# the mail embedded) and 'vlr send FILE' (the same document read where it is), taking turns,
# against attestra-sim. Reports the median wall time of each, the median of the pairs' ratios,
# and the peak RSS of each; also the peak RSS of 'vlr mail new --attach' of the same file. The
# file road is the floor: memory must stay as flat on the item road, whatever the size.
#
#   bench/item-vs-file.sh [path/to/bin]        (default: build/bin)
#   SIZE_MB=200 RUNS=5 bench/item-vs-file.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
bin=${1:-$here/build/bin}
size_mb=${SIZE_MB:-200}
runs=${RUNS:-5}
vlr=$bin/vlr
sim=$bin/attestra-sim
bench_need "$vlr" "$sim" /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/tmp}/vlr-item-bench.XXXXXX")
trap bench_cleanup EXIT
mkdir -p "$work/home" "$work/tmp"
bench_start_sim "$sim" "$email" "$password" "$account"
bench_vlr_home "$vlr" "$email" "$password"

pdf=$work/big.pdf
bench_pdf "$pdf" "$size_mb"
: >"$work/results"
for _ in $(seq "$runs"); do
  bench_once new "$vlr" mail new --to 'Ann <ann@example.com>' --subject Big --attach "$pdf"
  item=$(head -n 1 "$work/out")
  bench_once item "$vlr" send --yes --item "$item"
  bench_once file "$vlr" send --to 'Ann <ann@example.com>' "$pdf"
done

ms() { echo "$(($1 / 1000000)) ms"; }
echo "document: $(stat -c %s "$pdf") bytes, $runs pairs"
echo "vlr mail new --attach: $(ms "$(bench_median new)"), peak $(bench_maxrss new) KiB"
echo "vlr send --item:       $(ms "$(bench_median item)"), peak $(bench_maxrss item) KiB"
echo "vlr send FILE (floor): $(ms "$(bench_median file)"), peak $(bench_maxrss file) KiB"
echo "median pair ratio item/file: $(bench_pair_ratio item file)"
