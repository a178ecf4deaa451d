# Shared by the benchmark scripts (sourced, not run): the work folder, attestra-sim, a large
# PDF, the SOAP envelope a request is wrapped in, and runs timed in turn with their medians.
#
# The caller sets `work` (a fresh folder; bench_cleanup removes it) before using these.

sim_pid=
# Stops a server of the bench. A killed child's wait says 143: under set -e, in an EXIT trap, that
# would end the clean-up before it removed anything, so neither may fail.
bench_stop() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Stops attestra-sim and removes the work folder; scripts add their own steps before it.
bench_cleanup() {
  bench_stop "$sim_pid"
  rm -rf "$work"
}

bench_need() {
  local p
  for p in "$@"; do [ -x "$p" ] || { echo "missing $p (build it, or scripts/install-deps)" >&2; exit 2; }; done
  command -v curl >/dev/null || { echo "curl is missing (scripts/install-deps)" >&2; exit 2; }
}

# Waits for the first line (a port) of a server's output file and prints it.
bench_port_of() {
  local _
  for _ in $(seq 200); do
    [ -s "$1" ] && break
    sleep 0.05
  done
  head -n 1 "$1"
}

# The account every bench logs in with.
email=bench@example.com
password=bench-pass
account=4242

# bench_start_sim SIM EMAIL PASSWORD ACCOUNT [more options]: attestra-sim on loopback, its data
# in $work/data; sets sim_pid and sim_port.
bench_start_sim() {
  local sim=$1 email=$2 password=$3 account=$4
  shift 4
  mkdir -p "$work/data"
  "$sim" --port 0 --data "$work/data" --account "$email:$password:$account:Bench:u-bench" "$@" \
    >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  sim_port=$(bench_port_of "$work/sim.out")
  [ -n "$sim_port" ] || { echo "attestra-sim did not start:" >&2; cat "$work/sim.err" >&2; exit 1; }
}

# bench_vlr_home VLR EMAIL PASSWORD: vlr's home and temporary folder in $work (home, tmp), no
# proxy, the login in the environment (kept off command lines), and the settings pointing at
# attestra-sim over plain HTTP (after bench_start_sim).
bench_vlr_home() {
  local vlr=$1
  export VLR_HOME=$work/home TMPDIR=$work/tmp
  unset http_proxy https_proxy all_proxy
  export VLR_EMAIL=$2 VLR_PASSWORD=$3
  "$vlr" config set Host "127.0.0.1:$sim_port" >/dev/null
  "$vlr" config set SSL 0 >/dev/null
}

# bench_small_pdf FILE: a one-page PDF of a few hundred bytes.
bench_small_pdf() {
  {
    printf '%%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n'
    printf '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n'
    printf '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n'
    printf 'trailer << /Root 1 0 R >>\n%%%%EOF\n'
  } >"$1"
}

# bench_pdf FILE MIB: a valid PDF of a little over MIB MiB: one page that shows a grey image
# of random bytes (1024 pixels a row), and a cross-reference table with the true offsets.
bench_pdf() {
  local pdf=$1 filler=$(($2 * 1024 * 1024))
  local draw='q 468 0 0 600 72 96 cm /Im1 Do Q'
  local objects=(
    $'<< /Type /Catalog /Pages 2 0 R >>'
    $'<< /Type /Pages /Kids [3 0 R] /Count 1 >>'
    $'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>'
    $'<< /Length '"${#draw}"$' >>\nstream\n'"$draw"$'\nendstream'
  )
  local image_head=$'5 0 obj\n<< /Type /XObject /Subtype /Image /Width 1024 /Height '"$((filler / 1024))"$' /ColorSpace /DeviceGray /BitsPerComponent 8 /Length '"$filler"$' >>\nstream\n'
  local image_tail=$'\nendstream\nendobj\n'
  local at=9 offsets=() i text
  {
    printf '%%PDF-1.4\n'
    for i in "${!objects[@]}"; do
      text="$((i + 1)) 0 obj"$'\n'"${objects[$i]}"$'\nendobj\n'
      offsets+=("$at")
      printf '%s' "$text"
      at=$((at + ${#text}))
    done
    offsets+=("$at")
    printf '%s' "$image_head"
    head -c "$filler" /dev/urandom
    printf '%s' "$image_tail"
    printf 'xref\n0 6\n0000000000 65535 f \n'
    printf '%010d 00000 n \n' "${offsets[@]}"
    printf 'trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' "$((at + ${#image_head} + filler + ${#image_tail}))"
  } >"$pdf"
}

bench_ns=http://api.attestra.net/API/3.0
# bench_soap_head OPERATION PORT EMAIL PASSWORD ACCOUNT: the envelope's start up to the
# Body's opening tag, with the security header vlr sends (a fresh timestamp and nonce).
bench_soap_head() {
  local action=http://api.attestra.net/api/3.0/$1 port=$2 email=$3 password=$4 account=$5
  local created expires nonce
  created=$(date -u +%Y-%m-%dT%H:%M:%SZ)
  expires=$(date -u -d '+300 seconds' +%Y-%m-%dT%H:%M:%SZ)
  nonce=$(head -c 16 /dev/urandom | base64)
  printf '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:wsse="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd" xmlns:wsu="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd" xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/03/addressing">\n'
  printf '<SOAP-ENV:Header>\n<wsa:Action>%s</wsa:Action>\n<wsa:MessageID>uuid:%s</wsa:MessageID>\n' "$action" "$(cat /proc/sys/kernel/random/uuid)"
  printf '<wsa:ReplyTo>\n<wsa:Address>http://schemas.xmlsoap.org/ws/2004/03/addressing/role/anonymous</wsa:Address>\n</wsa:ReplyTo>\n'
  printf '<wsa:To>https://127.0.0.1:%s/api/3.0/api.asmx</wsa:To>\n' "$port"
  printf '<wsse:Security SOAP-ENV:mustUnderstand="1">\n<wsu:Timestamp wsu:Id="Timestamp-%s">\n' "$(cat /proc/sys/kernel/random/uuid)"
  printf '<wsu:Created>%s</wsu:Created>\n<wsu:Expires>%s</wsu:Expires>\n</wsu:Timestamp>\n' "$created" "$expires"
  printf '<wsse:UsernameToken xmlns:wsu="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd" wsu:Id="SecurityToken-%s">\n' "$(cat /proc/sys/kernel/random/uuid)"
  printf '<wsse:Username>[QKTZ-5e7d9c41-8a2b-4f63-b1d0-2c4e6a8f9b17]%s</wsse:Username>\n' "$email"
  printf '<wsse:Password Type="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText">%s</wsse:Password>\n' "$password"
  printf '<wsse:Nonce>%s</wsse:Nonce>\n<wsu:Created>%s</wsu:Created>\n<AccountId>%s</AccountId>\n' "$nonce" "$created" "$account"
  printf '</wsse:UsernameToken>\n</wsse:Security>\n</SOAP-ENV:Header>\n<SOAP-ENV:Body>\n'
}
bench_soap_tail() { printf '</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n'; }

# Timed runs: `bench_once LABEL COMMAND...` runs the command with its output in $work/out and
# appends "LABEL wall_ns max_rss_kb" to $work/results; a failing command ends the script.
# What the earlier runs wrote is flushed to disk first, untimed: on two cores the kernel writing
# back one run's hundreds of megabytes would otherwise land in the time of whichever run follows.
bench_once() {
  local label=$1
  shift
  local t0 t1 kb
  sync
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/usage" "$@" >"$work/out" 2>"$work/err" || {
    echo "$label failed:" >&2
    cat "$work/err" "$work/out" >&2
    exit 1
  }
  t1=$(date +%s%N)
  kb=$(tail -n 1 "$work/usage")
  echo "$label $((t1 - t0)) $kb" >>"$work/results"
}
bench_median_of() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
bench_median() { grep "^$1 " "$work/results" | awk '{ print $2 }' | bench_median_of; }
bench_maxrss() { grep "^$1 " "$work/results" | awk '{ print $3 }' | sort -n | tail -n 1; }
# The median of the ratios of the runs of LABEL1 and LABEL2 taken in turn.
bench_pair_ratio() {
  paste <(grep "^$1 " "$work/results" | awk '{ print $2 }') <(grep "^$2 " "$work/results" | awk '{ print $2 }') |
    awk '{ printf "%.4f\n", $1 / $2 }' | bench_median_of
}

# The peak resident size of a running process in KiB, and its reset (so that a phase of the
# process's life can be measured by itself).
bench_peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
bench_reset_peak() { echo 5 >"/proc/$1/clear_refs"; }
