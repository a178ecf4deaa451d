#!/usr/bin/env bash
# The send wizard opening for a mail without attachments, with BLUEPRINTS blueprints in the
# library (default 500) and TEMPLATES templates on the service (default 1000), against the mail
# client opening a compose window: each measured inside a fresh process from the click to a
# drawn window the user can work in (the wizard's template page listing every blueprint and
# template), taken in turn (wizard, compose, wizard, ...). Reports the median of each, the
# median of the pairs' ratios and differences, and the peak RSS of each process.
# Goal: the wizard opens in under 200 ms.
#
#   bench/wizard-open.sh [path/to/build]          (default: build)
#   RUNS=7 BLUEPRINTS=500 TEMPLATES=1000 bench/wizard-open.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${1:-$here/build}
runs=${RUNS:-7}
blueprints=${BLUEPRINTS:-500}
templates=${TEMPLATES:-1000}
vlr=$build/bin/vlr
sim=$build/bin/attestra-sim
open=$build/bench/vlr-open-wizard
bench_need "$vlr" "$sim" "$open" /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/tmp}/vlr-wizard-bench.XXXXXX")
trap bench_cleanup EXIT
[ -n "${KEEP:-}" ] && trap - EXIT
mkdir -p "$work/home" "$work/tmp" "$work/blueprints"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work
bench_start_sim "$sim" "$email" "$password" "$account" --control
bench_vlr_home "$vlr" "$email" "$password"
"$vlr" config set BlueprintFolder "$work/blueprints" >/dev/null
"$build/bench/vlr-fill-profile" 20 >/dev/null  # the mail client's profile

echo "writing $blueprints blueprints and seeding $templates templates ..."
doc=$(printf '%%PDF-1.4\n%%%%EOF\n' | base64 -w0)
for i in $(seq "$blueprints"); do
  printf '<?xml version="1.0" encoding="UTF-8"?><vlrBlueprint><Name>Blueprint %04d</Name><Documents><Document><Key>Terms %d.pdf</Key><Name>Terms %d.pdf</Name><FileBytes>%s</FileBytes></Document></Documents><Signers><Signer><Name></Name><Email></Email><ID>1</ID><Role>Buyer</Role><Mode>Signer</Mode></Signer></Signers></vlrBlueprint>\n' \
    "$i" "$i" "$i" "$doc" >"$work/blueprints/Blueprint $i.xml"
done
envelope='<Subject>Terms</Subject><Documents><Document><ID>1</ID><Name>Terms.pdf</Name><PDFBytes/></Document></Documents><Recipients><Recipient><ID>1</ID><RoleName>Signer</RoleName><Type>Signer</Type></Recipient></Recipients>'
for i in $(seq "$templates"); do
  curl -sS --fail -o /dev/null "http://127.0.0.1:$sim_port/_control/template" \
    --data-urlencode "account_id=$account" --data-urlencode "name=Template $i" --data-urlencode "envelope=$envelope"
done
entries=$((blueprints + templates + 1))  # and the placeholder
export VLR_BENCH_ENTRIES=$entries

# One run: its milliseconds and peak RSS into the results.
once() {
  local label=$1 ms kb
  /usr/bin/time -f '%M' -o "$work/usage" "$open" "$label" >"$work/out" 2>"$work/err" || {
    echo "$label failed:" >&2
    cat "$work/err" "$work/out" >&2
    exit 1
  }
  ms=$(tail -n 1 "$work/out")
  kb=$(tail -n 1 "$work/usage")
  echo "$label $ms $kb" >>"$work/results"
}
: >"$work/results"
"$open" wizard >/dev/null 2>&1 || true; "$open" compose >/dev/null 2>&1 || true  # warm the page cache
for i in $(seq "$runs"); do
  echo "pair $i of $runs ..."
  once wizard
  once compose
done
ratio=$(paste <(grep '^wizard ' "$work/results" | awk '{ print $2 }') <(grep '^compose ' "$work/results" | awk '{ print $2 }') |
  awk '{ print $1 / $2 }' | bench_median_of)
diff=$(paste <(grep '^wizard ' "$work/results" | awk '{ print $2 }') <(grep '^compose ' "$work/results" | awk '{ print $2 }') |
  awk '{ print $1 - $2 }' | bench_median_of)
awk -v runs="$runs" -v b="$blueprints" -v t="$templates" -v w="$(bench_median wizard)" -v c="$(bench_median compose)" \
    -v wm="$(bench_maxrss wizard)" -v cm="$(bench_maxrss compose)" -v r="$ratio" -v d="$diff" 'BEGIN {
  printf "the wizard (template page) with %d blueprints and %d templates, %d pairs:\n", b, t, runs
  printf "  wizard          median %7.1f ms   peak RSS %6.1f MiB   (goal: under 200 ms)\n", w, wm / 1024
  printf "  compose window  median %7.1f ms   peak RSS %6.1f MiB\n", c, cm / 1024
  printf "  wizard/compose, median of the pairs: %.2f; difference %.1f ms\n", r, d
}'
