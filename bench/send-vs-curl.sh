#!/usr/bin/env bash
# Times 'vlr send' of one large PDF, as a whole process, against curl, in two settings, the
# two commands taking turns (vlr, curl, vlr, curl, ...) so that a drift of the machine's speed
# touches both alike; it reports the median wall time of each, the median of the pairs' ratios
# and the peak RSS of each.
#
#   1. against attestra-sim, which decodes and stores the document: curl streams a request body
#      built beforehand (not timed) with the same header and envelope around the same Base64
#      text in 64-character lines (curl -T FILE);
#   2. against a server that reads and discards (bench/discard-server), so that the client's own
#      cost shows: curl gets what a shell user would do with the same tools,
#      base64 -w 64 FILE | curl -T - URL, and (the floor) the body of 1., ready on disk.
#
#   bench/send-vs-curl.sh [path/to/bin]        (default: build/bin, holding vlr and attestra-sim;
#                                               discard-server is looked for in ../bench)
#   SIZE_MB=200 RUNS=5 bench/send-vs-curl.sh
#
# vlr logs in (one small request) and sends the request while it encodes the document from the
# user's file. Peak RSS comes from /usr/bin/time (package "time").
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

work=$(mktemp -d "${TMPDIR:-/tmp}/vlr-send-bench.XXXXXX")
discard_pid=
cleanup() {
  bench_stop "$discard_pid"
  bench_cleanup
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/tmp"

bench_start_sim "$sim" "$email" "$password" "$account"
port=$sim_port
"$discard" --email "$email" >"$work/discard.out" &
discard_pid=$!
discard_port=$(bench_port_of "$work/discard.out")
[ -n "$discard_port" ] || { echo "discard-server did not start" >&2; exit 1; }

export VLR_HOME=$work/home
export TMPDIR=$work/tmp
unset http_proxy https_proxy all_proxy
export VLR_EMAIL=$email VLR_PASSWORD=$password  # the login, kept off command lines
"$vlr" config set Host "127.0.0.1:$port" >/dev/null
"$vlr" config set SSL 0 >/dev/null

pdf=$work/big.pdf
bench_pdf "$pdf" "$size_mb"
pdf_bytes=$(stat -c %s "$pdf")

# The curl body: the same envelope as vlr's request, around the same Base64 lines.
base64 -w 64 "$pdf" >"$work/pdf.b64"
action=http://api.attestra.net/api/3.0/CreateAndSendEnvelope
build_body() {
  {
    bench_soap_head CreateAndSendEnvelope "$port" "$email" "$password" "$account"
    printf '<CreateAndSendEnvelope xmlns="%s">\n<Envelope>\n<AccountId>%s</AccountId>\n' "$bench_ns" "$account"
    printf '<Documents><Document>\n<ID>1</ID>\n<Name>big.pdf</Name>\n<FileExtension>pdf</FileExtension>\n<PDFBytes>\n'
    cat "$work/pdf.b64"
    printf '</PDFBytes></Document></Documents><Recipients><Recipient><ID>1</ID>\n<UserName>Ann</UserName>\n'
    printf '<Email>ann&#64;example.com</Email>\n<Type>Signer</Type>\n<DefaultRecipient>true</DefaultRecipient>\n'
    printf '<AccessCode></AccessCode>\n<RequireIDLookup>false</RequireIDLookup>\n</Recipient></Recipients>'
    printf '<Subject>no subject</Subject>\n<EmailBlurb></EmailBlurb>\n</Envelope>\n</CreateAndSendEnvelope>\n'
    bench_soap_tail
  } >"$work/body.xml"
}

: >"$work/results"
created() { grep -q 'EnvelopeID' "$work/out" || { echo "$1: no EnvelopeID in the answer" >&2; head -c 2000 "$work/out" >&2; exit 1; }; }

send() { "$vlr" config set Host "127.0.0.1:$1" >/dev/null; }
for _ in $(seq "$runs"); do
  send "$port"
  bench_once sim-vlr "$vlr" send --to 'Ann <ann@example.com>' "$pdf"
  created sim-vlr
  build_body
  body_bytes=$(stat -c %s "$work/body.xml")
  # Streamed from the file (--data-binary @file would first read it whole into memory).
  bench_once sim-curl curl -sS --fail-with-body -X POST -T "$work/body.xml" -H 'Expect:' \
    -H 'Content-Type: text/xml; charset=utf-8' -H "SOAPAction: \"$action\"" \
    "http://127.0.0.1:$port/api/3.0/api.asmx"
  created sim-curl

  send "$discard_port"
  bench_once discard-vlr "$vlr" send --to 'Ann <ann@example.com>' "$pdf"
  created discard-vlr
  # The floor: the same body, ready on disk, posted as it lies.
  bench_once discard-curl curl -sS --fail-with-body -X POST -T "$work/body.xml" -H 'Expect:' \
    -H 'Content-Type: text/xml; charset=utf-8' -H "SOAPAction: \"$action\"" \
    "http://127.0.0.1:$discard_port/api/3.0/api.asmx"
  created discard-curl
  rm -f "$work/body.xml"
  bench_once discard-shell sh -c "base64 -w 64 '$pdf' | curl -sS --fail-with-body -X POST -T - -H 'Expect:' \
    -H 'Content-Type: text/xml; charset=utf-8' http://127.0.0.1:$discard_port/api/3.0/api.asmx"
  created discard-shell
done
leftover=$(find "$work/tmp" -name 'ATg*' | wc -l)

report() {
  awk -v name="$1" -v peer="$2" -v v="$(bench_median "$3")" -v c="$(bench_median "$4")" -v r="$(bench_pair_ratio "$3" "$4")" \
      -v vm="$(bench_maxrss "$3")" -v cm="$(bench_maxrss "$4")" -v goal="$5" 'BEGIN {
    printf "%s\n", name
    printf "  vlr send   median %7.2f s   peak RSS %7.1f MiB\n", v / 1e9, vm / 1024
    printf "  %-9s  median %7.2f s   peak RSS %7.1f MiB\n", peer, c / 1e9, cm / 1024
    printf "  ratio vlr/%s, median of the pairs: %.2f (goal: at most %s)\n", peer, r, goal
  }'
}
echo "Document: $pdf_bytes bytes (PDF, ${size_mb} MiB of random content); request body: $body_bytes bytes; $runs pairs each"
report "against attestra-sim (decodes and stores):" "curl -T" sim-vlr sim-curl 1.2
report "against a server that discards:" "shell" discard-vlr discard-shell 1.0
echo "  (shell: base64 -w 64 FILE | curl -T - URL)"
report "the floor, the same server:" "curl -T" discard-vlr discard-curl 1.2
echo "  (curl -T: the request body, made beforehand, posted from disk as it lies)"
echo "peak RSS goal: under 64 MiB; temporary files left by vlr: $leftover"
