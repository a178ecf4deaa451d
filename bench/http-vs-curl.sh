#!/usr/bin/env bash
# Posts one large request body to attestra-sim through the operation engine in file mode
# (vlr-http-post, a whole process) and with curl to the same endpoint, the clients taking turns
# run by run (engine, curl --data-binary, curl -T, ...) so that a drift of the machine's speed
# touches all alike; reports the median wall time of each, the median of the pairs' ratios and
# the peak RSS of each.
#
#   bench/http-vs-curl.sh [build folder]              (default: build)
#   SIZES="50 200" RUNS=5 STEPPED=1 bench/http-vs-curl.sh build-transport
#
# The body is random bytes, so the simulator spools it, finds it is no XML and answers with a
# SOAP fault at once; both clients read that answer. curl reads an @file body into memory
# before sending; 'curl -T' (streamed) is timed as well for comparison. Peak RSS comes from
# /usr/bin/time (package "time").
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${1:-$here/build}
sizes=${SIZES:-"50 200"}
runs=${RUNS:-5}
post=$build/bench/vlr-http-post
sim=$build/bin/attestra-sim
vlr=$build/bin/vlr
bench_need "$post" "$sim" "$vlr" /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/tmp}/vlr-http-bench.XXXXXX")
trap bench_cleanup EXIT
mkdir -p "$work/home" "$work/tmp"
bench_start_sim "$sim" "$email" "$password" "$account"

export VLR_HOME=$work/home TMPDIR=$work/tmp
unset http_proxy https_proxy all_proxy
"$vlr" config set Host "127.0.0.1:$sim_port" >/dev/null
"$vlr" config set SSL 0 >/dev/null
url=http://127.0.0.1:$sim_port/api/3.0/api.asmx

clients=(engine curl-data-binary curl-T)
[ -n "${STEPPED:-}" ] && clients+=(engine-stepped)
printf '%-6s %-18s %10s %14s %22s\n' "MiB" "client" "median s" "peak RSS MiB" "engine/client (pairs)"
for size in $sizes; do
  body=$work/body-$size.bin
  head -c $((size * 1024 * 1024)) /dev/urandom >"$body"
  : >"$work/results"
  for _ in $(seq "$runs"); do
    for client in "${clients[@]}"; do
      case $client in
        # The engine removes the file it posts: it gets a link of its own each time.
        engine) ln -f "$body" "$work/tmp/post.bin"; bench_once "$client" "$post" "$url" "$work/tmp/post.bin" ;;
        engine-stepped) ln -f "$body" "$work/tmp/post.bin"; bench_once "$client" "$post" "$url" "$work/tmp/post.bin" --stepped ;;
        curl-data-binary) bench_once "$client" curl -s -o /dev/null -H 'Content-Type: text/xml; charset=utf-8' --data-binary "@$body" "$url" ;;
        curl-T) bench_once "$client" curl -s -o /dev/null -X POST -H 'Content-Type: text/xml; charset=utf-8' -T "$body" "$url" ;;
      esac
    done
  done
  for client in "${clients[@]}"; do
    ratio=-
    [ "$client" != engine ] && ratio=$(bench_pair_ratio engine "$client")
    awk -v size="$size" -v c="$client" -v t="$(bench_median "$client")" -v m="$(bench_maxrss "$client")" -v r="$ratio" \
      'BEGIN { printf "%-6s %-18s %10.2f %14.1f %22s\n", size, c, t / 1e9, m / 1024, r }'
  done
  rm -f "$body"
done
