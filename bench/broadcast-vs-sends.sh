#!/usr/bin/env bash
# Times a broadcast of one small PDF to TARGETS recipients (each envelope with one common
# recipient too) against the same envelopes sent by TARGETS 'vlr send' runs in a row, the two
# taking turns (broadcast, loop, broadcast, loop, ...) against attestra-sim; it reports the
# median wall time of each, the median of the pairs' ratios, the agent's peak RSS and the most
# descriptors it held at once, and the agent's peak RSS for a broadcast of SMALL targets, so
# that memory growing with the number of targets shows. Then the same for the agent with its
# window (on Qt's offscreen platform) and SMALL targets against SMALL 'vlr send' runs.
#
#   bench/broadcast-vs-sends.sh [path/to/bin]   (default: build/bin: vlr, vlrProxy, attestra-sim)
#   TARGETS=200 SMALL=50 RUNS=5 bench/broadcast-vs-sends.sh
#
# The broadcast is timed as the user lives it: 'vlr send --item ID --broadcast --yes' writes
# the directive and starts the agent, and the run ends when the agent ends (without a window,
# VLR_UNATTENDED=1) or when its window shows the run finished and the directive is gone (with
# one; the agent is then ended as a user closing it would). To see the agent and measure it, vlr
# runs from a copy of the program folder in which vlrProxy is a small script that starts the
# real agent under /usr/bin/time, with at most 64 open descriptors, and samples its descriptors
# while it runs. The loop's runs send the file itself (no mail item, no receipt), so they do
# less than the agent does for each target.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
bin=$(cd "${1:-$here/build/bin}" && pwd)
targets=${TARGETS:-200}
small=${SMALL:-50}
runs=${RUNS:-5}
vlr=$bin/vlr
sim=$bin/attestra-sim
bench_need "$vlr" "$bin/vlrProxy" "$sim" /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/tmp}/vlr-broadcast-bench.XXXXXX")
trap bench_cleanup EXIT
mkdir -p "$work/home" "$work/tmp" "$work/bin"

bench_start_sim "$sim" "$email" "$password" "$account"

# vlr starts the agent that lies beside it: here, the measuring script.
cp "$vlr" "$bin/vlrDefaults.xml" "$work/bin/"
cat >"$work/bin/vlrProxy" <<EOF
#!/usr/bin/env bash
ulimit -n 64
/usr/bin/time -f '%M' -o '$work/agent.usage' '$bin/vlrProxy' "\$@" >'$work/agent.out' 2>'$work/agent.err' &
timer=\$!
most=0
while kill -0 \$timer 2>/dev/null; do
  for agent in \$(pgrep -P \$timer); do
    echo "\$agent" >'$work/agent.pid'
    open=\$(ls /proc/\$agent/fd 2>/dev/null | wc -l)
    [ "\$open" -gt "\$most" ] && most=\$open
  done
  sleep 0.02
done
wait \$timer && status=0 || status=\$?
echo "\$most" >'$work/agent.fds'
echo "\$status" >'$work/agent.done'
EOF
chmod +x "$work/bin/vlrProxy"

bench_vlr_home "$vlr" "$email" "$password"
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime  # Qt's, so that only the programs' own files are in $TMPDIR
export VLR_UNATTENDED=1
receipts=$work/home/data/Attestra/Receipts
pdf=$work/Lease.pdf
bench_small_pdf "$pdf"

# The mail of a broadcast to N targets and the common recipient; its entry id.
mail_of() {
  local to=() i made
  for i in $(seq "$1"); do to+=(--to "Target $i <t$i@x.test>"); done
  made=$("$vlr" mail new "${to[@]}" --to 'Cora Common <c@x.test>' --subject 'Lease' --body 'Please sign.' \
    --attach "$pdf")
  echo "${made%%$'\n'*}"  # the item's ID
}

# broadcast_once LABEL N [windowed]: one broadcast, timed to the agent's end (or, with its
# window, to the end of its run); its figures in results.
broadcast_once() {
  local label=$1 n=$2 windowed=${3:-} mail wait
  mail=$(mail_of "$n")
  rm -f "$work/agent.done" "$work/agent.pid"
  wait="while [ ! -e '$work/agent.done' ]; do sleep 0.01; done"
  [ -n "$windowed" ] && wait="directive=\$(sed -n 's/^Directive: //p' '$work/said') &&
    while [ -e \"\$directive\" ]; do sleep 0.01; done"
  bench_once "$label" env ${windowed:+VLR_UNATTENDED=0 QT_QPA_PLATFORM=offscreen} sh -c \
    "'$work/bin/vlr' send --item '$mail' --broadcast --common c@x.test --yes >'$work/said' && $wait"
  if [ -n "$windowed" ]; then
    while [ ! -s "$work/agent.pid" ]; do sleep 0.01; done
    kill -TERM "$(cat "$work/agent.pid")" 2>/dev/null || true  # a window may have been closed already
    while [ ! -e "$work/agent.done" ]; do sleep 0.01; done
    case "$(cat "$work/agent.done")" in
      0 | 143) ;;
      *) echo "$label: the agent with its window failed ($(cat "$work/agent.done")):" >&2; cat "$work/agent.err" >&2; exit 1 ;;
    esac
  elif [ "$(cat "$work/agent.done")" != 0 ]; then
    echo "$label: the agent failed:" >&2
    cat "$work/agent.err" >&2
    exit 1
  fi
  local made
  made=$(find "$receipts" -maxdepth 1 -name '*.xml' | wc -l)
  [ "$made" = "$n" ] || { echo "$label: $made receipt documents for $n targets" >&2; exit 1; }
  find "$receipts" -maxdepth 1 -name '*.xml' -delete
  echo "$label $(tail -n 1 "$work/agent.usage") $(cat "$work/agent.fds")" >>"$work/agent"
}

# loop_script FILE N: N vlr send runs in a row.
loop_script() {
  local i
  {
    echo 'set -e'
    for i in $(seq "$2"); do
      echo "'$vlr' send --quiet --to 'Target $i <t$i@x.test>' --to 'Cora Common <c@x.test>' --subject Lease '$pdf' >/dev/null"
    done
  } >"$1"
}
loop_script "$work/loop.sh" "$targets"
loop_script "$work/smallloop.sh" "$small"

: >"$work/results"
: >"$work/agent"
for _ in $(seq "$runs"); do
  broadcast_once broadcast "$targets"
  bench_once loop sh "$work/loop.sh"
done
for _ in $(seq 3); do broadcast_once small "$small"; done
for _ in $(seq "$runs"); do
  broadcast_once windowed "$small" windowed
  bench_once smallloop sh "$work/smallloop.sh"
done
leftover=$(find "$work/tmp" -mindepth 1 | wc -l)

agent_peak() { awk -v l="$1" '$1 == l { print $2 }' "$work/agent" | sort -n | tail -n 1; }
agent_fds() { awk -v l="$1" '$1 == l { print $3 }' "$work/agent" | sort -n | tail -n 1; }
awk -v n="$targets" -v s="$small" -v runs="$runs" -v b="$(bench_median broadcast)" -v l="$(bench_median loop)" \
    -v r="$(bench_pair_ratio broadcast loop)" -v ap="$(agent_peak broadcast)" -v af="$(agent_fds broadcast)" \
    -v sp="$(agent_peak small)" -v sf="$(agent_fds small)" -v vm="$(bench_maxrss broadcast)" \
    -v lm="$(bench_maxrss loop)" -v left="$leftover" \
    -v w="$(bench_median windowed)" -v sl="$(bench_median smallloop)" -v wr="$(bench_pair_ratio windowed smallloop)" \
    -v wp="$(agent_peak windowed)" 'BEGIN {
  printf "%d targets, one common recipient, a small PDF; %d pairs against attestra-sim\n", n, runs
  printf "  broadcast (vlr + agent)   median %7.2f s   (%.1f ms a target)\n", b / 1e9, b / 1e6 / n
  printf "  %d vlr send runs        median %7.2f s   (%.1f ms a target)\n", n, l / 1e9, l / 1e6 / n
  printf "  ratio broadcast/loop, median of the pairs: %.2f (goal: at most 1)\n", r
  printf "  agent: peak RSS %.1f MiB with %d targets, %.1f MiB with %d; at most %d descriptors open (%d with %d)\n", ap / 1024, n, sp / 1024, s, af, sf, s
  printf "  vlr send --broadcast peak RSS %.1f MiB; one vlr send peak RSS %.1f MiB\n", vm / 1024, lm / 1024
  printf "  with its window, %d targets: median %.2f s (%.1f ms a target); %d vlr send runs: median %.2f s (%.1f ms a target)\n", s, w / 1e9, w / 1e6 / s, s, sl / 1e9, sl / 1e6 / s
  printf "  ratio windowed/loop, median of the pairs: %.2f; peak RSS %.1f MiB\n", wr, wp / 1024
  printf "  files left in the temporary folder: %d\n", left
}'
