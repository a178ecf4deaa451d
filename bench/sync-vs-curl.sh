#!/usr/bin/env bash
# Times 'vlr receipts sync' over RECEIPTS task receipts (a tenth of their envelopes completed,
# each with a small signed PDF) against curl sending the same requests over one kept-alive
# connection (a status request per receipt, a PDF request per completed one), the two taking
# turns against attestra-sim. The difference of the medians, divided by the receipts, is the
# client's own time per receipt beyond the simulator's; the peak RSS of vlr with all receipts
# and with a quarter of them shows whether memory grows with their number.
#
#   bench/sync-vs-curl.sh [path/to/bin]       (default: build/bin: vlr, vlrProxy, attestra-sim)
#   RECEIPTS=1000 RUNS=5 bench/sync-vs-curl.sh
#
# The receipts are made as a user makes them: a broadcast of one small PDF to RECEIPTS targets
# (the agent without a window), its receipt documents imported. Before each vlr run the mailbox
# is put back as it was, so that every run attaches the same signed copies.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
bin=$(cd "${1:-$here/build/bin}" && pwd)
receipts=${RECEIPTS:-1000}
runs=${RUNS:-5}
completed=$((receipts / 10))
vlr=$bin/vlr
sim=$bin/attestra-sim
bench_need "$vlr" "$bin/vlrProxy" "$sim" /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/tmp}/vlr-sync-bench.XXXXXX")
trap bench_cleanup EXIT
mkdir -p "$work/home" "$work/tmp" "$work/requests"

bench_start_sim "$sim" "$email" "$password" "$account" --control
base=http://127.0.0.1:$sim_port

bench_vlr_home "$vlr" "$email" "$password"
export VLR_UNATTENDED=1

echo "making $receipts receipts (a broadcast and its import) ..."
pdf=$work/Lease.pdf
bench_small_pdf "$pdf"
to=()
for i in $(seq "$receipts"); do to+=(--to "Target $i <t$i@x.test>"); done
mail=$("$vlr" mail new "${to[@]}" --subject Lease --body 'Please sign.' --attach "$pdf")
mail=${mail%%$'\n'*}
directive=$("$vlr" send --item "$mail" --broadcast --yes | sed -n 's/^Directive: //p')
while [ -e "$directive" ]; do sleep 0.1; done
"$vlr" receipts import >"$work/imported"
[ "$(grep -c '^Receipt: ' "$work/imported")" = "$receipts" ] || { echo "the import made no $receipts receipts" >&2; exit 1; }

echo "signing $completed envelopes ..."
envelopes=$(curl -sS "$base/_control/envelopes" | grep -o '"envelope_id":"[^"]*"' | cut -d'"' -f4)
[ "$(echo "$envelopes" | wc -l)" = "$receipts" ] || { echo "the service holds no $receipts envelopes" >&2; exit 1; }
# (no `echo | head` under pipefail: the echo killed by head's early exit would end the script)
sed -n "1,${completed}p" <<<"$envelopes" | while read -r id; do
  token=$(curl -sS "$base/_control/signing_links?id=$id" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
  curl -sS --fail-with-body -o /dev/null --data "token=$token" "$base/_control/sign"
done
profile=$(find "$work/home" -name '*.profile' -print -quit)
cp "$profile" "$work/pristine.profile"
quarter=()
for id in $(sed -n 's/^Receipt: //p' "$work/imported" | sed -n "1,$((receipts / 4))p"); do quarter+=(--item "$id"); done

# curl's requests: the same operations, each written with a fresh nonce before its run.
url=$base/api/3.0/api.asmx
write_requests() {
  local i=0 id op
  : >"$work/curl.cfg"
  for id in $envelopes; do
    i=$((i + 1))
    for op in RequestStatus $([ "$i" -le "$completed" ] && echo RequestPDF); do
      {
        bench_soap_head "$op" "$sim_port" "$email" "$password" "$account"
        printf '<%s xmlns="%s">\n<EnvelopeID>%s</EnvelopeID>\n</%s>\n' "$op" "$bench_ns" "$id" "$op"
        bench_soap_tail
      } >"$work/requests/$op-$i.xml"
      printf 'url = "%s"\nheader = "Content-Type: text/xml; charset=utf-8"\nheader = "SOAPAction: \\"http://api.attestra.net/api/3.0/%s\\""\ndata-binary = "@%s"\noutput = "/dev/null"\nfail\nnext\n' \
        "$url" "$op" "$work/requests/$op-$i.xml" >>"$work/curl.cfg"
    done
  done
  sed -i '$d' "$work/curl.cfg"  # no "next" after the last request
}
restore() { cp "$work/pristine.profile" "$profile"; }

: >"$work/results"
for i in $(seq "$runs"); do
  echo "pair $i of $runs ..."
  restore
  bench_once sync "$vlr" receipts sync
  grep -q "^Receipts: $receipts, updated $receipts, completed $completed, declined 0, voided 0, failed 0$" "$work/out" ||
    { echo "the sync did not update every receipt:" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
  write_requests
  bench_once curl curl -sS -K "$work/curl.cfg"
done
for i in $(seq 3); do
  restore
  bench_once quarter "$vlr" receipts sync "${quarter[@]}"
done
leftover=$(find "$work/tmp" -type f | wc -l)

awk -v n="$receipts" -v c="$completed" -v runs="$runs" -v v="$(bench_median sync)" -v k="$(bench_median curl)" \
    -v r="$(bench_pair_ratio sync curl)" -v vm="$(bench_maxrss sync)" -v km="$(bench_maxrss curl)" \
    -v qm="$(bench_maxrss quarter)" -v left="$leftover" 'BEGIN {
  printf "%d receipts, %d of them completed (a signed copy each); %d pairs against attestra-sim\n", n, c, runs
  printf "  vlr receipts sync   median %7.2f s   peak RSS %6.1f MiB (%.1f MiB with %d receipts)\n", v / 1e9, vm / 1024, qm / 1024, n / 4
  printf "  curl, same requests median %7.2f s   peak RSS %6.1f MiB\n", k / 1e9, km / 1024
  printf "  ratio vlr/curl, median of the pairs: %.2f\n", r
  printf "  client time beyond the service: %.2f ms a receipt (goal: at most 0.4; ratio at most 1.5)\n", (v - k) / 1e6 / n
  printf "  files left in the temporary folder: %d\n", left
}'
