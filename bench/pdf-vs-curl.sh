#!/usr/bin/env bash
# Times 'vlr pdf' (download a completed envelope's signed PDF), as a whole process, against
# what a shell user would do with curl: post the same request, save the answer with curl -o,
# cut the Base64 lines out of it and decode them with base64 -d. The two take turns (vlr, shell,
# vlr, shell, ...) so that a drift of the machine's speed touches both alike. It reports the
# median wall time of each, the median of the pairs' ratios, the peak RSS of each client and the
# simulator's peak RSS while it answered (it makes the PDF's Base64 from its file as it sends).
#
#   bench/pdf-vs-curl.sh [path/to/bin]        (default: build/bin, holding vlr and attestra-sim)
#   SIZE_MB=200 RUNS=5 bench/pdf-vs-curl.sh
#
# Then the floor: the same answer, saved once, served as it lies on disk by bench/discard-server
# (--answer), fetched by `vlr pdf` and by `curl -o /dev/null` in turn. That ratio is the client's
# own cost: parsing the answer and decoding it into the PDF, against only receiving it.
#
# The envelope: one PDF of SIZE_MB MiB of random content, sent with vlr and signed through the
# simulator's control interface, which makes the signed PDF (stamped, with a certificate page).
# Peak RSS of the clients comes from /usr/bin/time (package "time"), the simulator's from
# /proc (VmHWM, reset before the downloads).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
bin=${1:-$here/build/bin}
size_mb=${SIZE_MB:-200}
runs=${RUNS:-5}
vlr=$bin/vlr
sim=$bin/attestra-sim
discard=${DISCARD:-$bin/../bench/discard-server}
bench_need "$vlr" "$sim" "$discard" /usr/bin/time
command -v qpdf >/dev/null || { echo "qpdf is missing (scripts/install-deps)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vlr-pdf-bench.XXXXXX")
discard_pid=
cleanup() {
  bench_stop "$discard_pid"
  bench_cleanup
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/tmp"

bench_start_sim "$sim" "$email" "$password" "$account" --control
base=http://127.0.0.1:$sim_port

bench_vlr_home "$vlr" "$email" "$password"

echo "making a PDF of $size_mb MiB, sending it and signing it ..."
bench_pdf "$work/big.pdf" "$size_mb"
envelope=$("$vlr" send --to 'Ann <ann@example.com>' "$work/big.pdf" | sed -n 's/^EnvelopeID: //p')
[ -n "$envelope" ] || { echo "the envelope was not sent" >&2; exit 1; }
rm -f "$work/big.pdf"
token=$(curl -sS "$base/_control/signing_links?id=$envelope" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
[ -n "$token" ] || { echo "no signing link for $envelope" >&2; exit 1; }
t0=$(date +%s%N)
curl -sS --fail-with-body -o /dev/null --data "token=$token" "$base/_control/sign"
t1=$(date +%s%N)
sign_peak=$(bench_peak_kb "$sim_pid")

# The shell user's request: the same operation, written out once per run (its nonce is new).
url=$base/api/3.0/api.asmx
action=http://api.attestra.net/api/3.0/RequestPDF
build_request() {
  {
    bench_soap_head RequestPDF "$sim_port" "$email" "$password" "$account"
    printf '<RequestPDF xmlns="%s">\n<EnvelopeID>%s</EnvelopeID>\n</RequestPDF>\n' "$bench_ns" "$envelope"
    bench_soap_tail
  } >"$work/request.xml"
}
shell_pdf="curl -sS --fail-with-body -o '$work/answer.xml' -H 'Content-Type: text/xml; charset=utf-8' \
  -H 'SOAPAction: \"$action\"' --data-binary @'$work/request.xml' '$url' &&
  sed -n '/^<PDFBytes>\$/,/^<\\/PDFBytes>/{/PDFBytes>/!p}' '$work/answer.xml' | base64 -d >'$work/shell.pdf' &&
  rm '$work/answer.xml'"

: >"$work/results"
bench_reset_peak "$sim_pid"
for i in $(seq "$runs"); do
  echo "pair $i of $runs ..."
  rm -f "$work/vlr.pdf"
  bench_once pdf-vlr "$vlr" pdf --quiet -o "$work/vlr.pdf" "$envelope"
  build_request
  bench_once pdf-shell sh -c "$shell_pdf"
  cmp -s "$work/vlr.pdf" "$work/shell.pdf" || { echo "the two PDFs differ" >&2; exit 1; }
  rm -f "$work/shell.pdf"
done
sim_peak=$(bench_peak_kb "$sim_pid")

# The floor: the answer saved once, served from disk.
echo "the floor: the same answer from a server that sends a ready file ..."
build_request
curl -sS --fail-with-body -o "$work/ready.xml" -H 'Content-Type: text/xml; charset=utf-8' \
  -H "SOAPAction: \"$action\"" --data-binary @"$work/request.xml" "$url"
"$discard" --email "$email" --answer "$work/ready.xml" >"$work/discard.out" &
discard_pid=$!
discard_port=$(bench_port_of "$work/discard.out")
[ -n "$discard_port" ] || { echo "discard-server did not start" >&2; exit 1; }
"$vlr" config set Host "127.0.0.1:$discard_port" >/dev/null
ready_url=http://127.0.0.1:$discard_port/api/3.0/api.asmx
# The pairs first, vlr and curl -o /dev/null in turn and nothing else between them; then what
# writing the answer once costs, by itself (its 270 MB written between the pairs' runs would
# stay in the machine's memory and disk queue and weigh on the run after it).
for i in $(seq "$runs"); do
  rm -f "$work/floor.pdf"
  bench_once floor-vlr "$vlr" pdf --quiet -o "$work/floor.pdf" "$envelope"
  bench_once floor-curl curl -sS --fail-with-body -o /dev/null -H 'Content-Type: text/xml; charset=utf-8' \
    -H "SOAPAction: \"$action\"" --data-binary @"$work/request.xml" "$ready_url"
done
for i in $(seq "$runs"); do
  rm -f "$work/saved.xml"
  bench_once floor-file curl -sS --fail-with-body -o "$work/saved.xml" -H 'Content-Type: text/xml; charset=utf-8' \
    -H "SOAPAction: \"$action\"" --data-binary @"$work/request.xml" "$ready_url"
done
rm -f "$work/saved.xml"
cmp -s "$work/vlr.pdf" "$work/floor.pdf" || { echo "the PDF from the ready answer differs" >&2; exit 1; }
rm -f "$work/ready.xml" "$work/floor.pdf"
"$vlr" config set Host "127.0.0.1:$sim_port" >/dev/null
qpdf --check "$work/vlr.pdf" >/dev/null || { echo "the signed PDF does not pass qpdf --check" >&2; exit 1; }
pdf_bytes=$(stat -c %s "$work/vlr.pdf")
leftover=$(find "$work/tmp" -type f | wc -l)

awk -v bytes="$pdf_bytes" -v runs="$runs" -v sign_s="$(((t1 - t0) / 1000000))" -v sign_kb="$sign_peak" \
    -v v="$(bench_median pdf-vlr)" -v c="$(bench_median pdf-shell)" -v r="$(bench_pair_ratio pdf-vlr pdf-shell)" \
    -v vm="$(bench_maxrss pdf-vlr)" -v cm="$(bench_maxrss pdf-shell)" -v sm="$sim_peak" \
    -v fv="$(bench_median floor-vlr)" -v fc="$(bench_median floor-curl)" -v fr="$(bench_pair_ratio floor-vlr floor-curl)" \
    -v fvm="$(bench_maxrss floor-vlr)" -v fcm="$(bench_maxrss floor-curl)" -v ff="$(bench_median floor-file)" \
    -v ffm="$(bench_maxrss floor-file)" 'BEGIN {
  printf "Signed PDF: %d bytes; %d pairs\n", bytes, runs
  printf "  made by attestra-sim when the envelope completed: %.2f s, its peak RSS until then %.1f MiB\n", sign_s / 1000, sign_kb / 1024
  printf "  vlr pdf    median %7.2f s   peak RSS %7.1f MiB\n", v / 1e9, vm / 1024
  printf "  shell      median %7.2f s   peak RSS %7.1f MiB\n", c / 1e9, cm / 1024
  printf "  attestra-sim peak RSS while answering: %.1f MiB\n", sm / 1024
  printf "  ratio vlr/shell, median of the pairs: %.2f (goal: at most 1.2)\n", r
  printf "the floor, a server sending the ready answer from disk:\n"
  printf "  vlr pdf           median %7.2f s   peak RSS %7.1f MiB\n", fv / 1e9, fvm / 1024
  printf "  curl -o /dev/null median %7.2f s   peak RSS %7.1f MiB\n", fc / 1e9, fcm / 1024
  printf "  curl -o FILE      median %7.2f s   peak RSS %7.1f MiB   (what writing the answer once costs)\n", ff / 1e9, ffm / 1024
  printf "  ratio vlr/curl -o /dev/null, median of the pairs: %.2f (goal: at most 1.5)\n", fr
  printf "  ratio vlr/curl -o FILE, of the medians (run apart, not in pairs): %.2f\n", fv / ff
}'
echo "  (shell: curl -o ANSWER URL; sed (the PDFBytes lines) ANSWER | base64 -d >FILE; rm ANSWER,"
echo "   as vlr too removes what it stored on the way)"
echo "peak RSS goal: under 64 MiB each; temporary files left by vlr: $leftover"
