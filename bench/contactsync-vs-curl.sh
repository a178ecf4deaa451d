#!/usr/bin/env bash
# Times 'vlr contacts sync' over CONTACTS contacts (default 5000; a name, an address, two phones
# each) that the address book does not know yet, so that each is pushed, against curl sending
# the same requests over one kept-alive connection (the address book's read, then an update per
# contact), the two taking turns against attestra-sim. The difference of the medians, divided by
# the contacts, is the client's own time per contact beyond the simulator's; the peak RSS of vlr
# with all contacts and with a fifth of them shows whether memory grows with their number.
# Goal: under 1 ms a contact, memory flat.
#
#   bench/contactsync-vs-curl.sh [path/to/bin]      (default: build/bin: vlr, attestra-sim)
#   CONTACTS=5000 RUNS=5 bench/contactsync-vs-curl.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
bin=$(cd "${1:-$here/build/bin}" && pwd)
contacts=${CONTACTS:-5000}
runs=${RUNS:-5}
vlr=$bin/vlr
sim=$bin/attestra-sim
fill=$bin/../bench/vlr-fill-profile
bench_need "$vlr" "$sim" "$fill" /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/tmp}/vlr-contacts-bench.XXXXXX")
trap bench_cleanup EXIT
mkdir -p "$work/home" "$work/tmp" "$work/requests"

bench_start_sim "$sim" "$email" "$password" "$account" --control
base=http://127.0.0.1:$sim_port
bench_vlr_home "$vlr" "$email" "$password"

echo "making $contacts contacts, and a profile of a fifth as many ..."
"$fill" --contacts "$contacts" >/dev/null
profile=$(find "$work/home" -name '*.profile' -print -quit)
cp "$profile" "$work/all.profile"
rm "$profile"
"$fill" --contacts "$((contacts / 5))" >/dev/null
cp "$profile" "$work/fifth.profile"
use() { cp "$work/$1.profile" "$profile"; curl -sS -o /dev/null --data "account_id=$account&clear=1" "$base/_control/address_book"; }

# curl's requests: the read and one update per contact, as vlr writes them, each with a fresh nonce.
url=$base/api/3.0/api.asmx
write_requests() {
  local i
  : >"$work/curl.cfg"
  {
    bench_soap_head GetAddressBookItems "$sim_port" "$email" "$password" "$account"
    printf '<GetAddressBookItems xmlns="%s">\n<AccountID>%s</AccountID>\n</GetAddressBookItems>\n' "$bench_ns" "$account"
    bench_soap_tail
  } >"$work/requests/read.xml"
  printf 'url = "%s"\nheader = "Content-Type: text/xml; charset=utf-8"\nheader = "SOAPAction: \\"http://api.attestra.net/api/3.0/GetAddressBookItems\\""\ndata-binary = "@%s"\noutput = "/dev/null"\nfail\n' \
    "$url" "$work/requests/read.xml" >>"$work/curl.cfg"
  for i in $(seq 0 $((contacts - 1))); do
    {
      bench_soap_head UpdateAddressBookItems "$sim_port" "$email" "$password" "$account"
      printf '<UpdateAddressBookItems xmlns="%s">\n<ReturnAddressBook>false</ReturnAddressBook>\n<AddressBookItems>\n<AddressBookItem>\n<AddressBookID></AddressBookID>\n<AccountName>Bench</AccountName>\n<Shared>false</Shared>\n<Owner>true</Owner>\n<Email>person%d@example.com</Email>\n<UserName>Person %d</UserName>\n<Phone1>\n<PhoneNumber>+1 555 %d</PhoneNumber>\n<Designation>Work</Designation>\n</Phone1>\n<Phone2>\n<PhoneNumber>+1 777 %d</PhoneNumber>\n<Designation>Mobile</Designation>\n</Phone2>\n</AddressBookItem>\n</AddressBookItems>\n</UpdateAddressBookItems>\n' \
        "$bench_ns" "$i" "$i" "$i" "$i"
      bench_soap_tail
    } >"$work/requests/update-$i.xml"
    printf 'next\nurl = "%s"\nheader = "Content-Type: text/xml; charset=utf-8"\nheader = "SOAPAction: \\"http://api.attestra.net/api/3.0/UpdateAddressBookItems\\""\ndata-binary = "@%s"\noutput = "/dev/null"\nfail\n' \
      "$url" "$work/requests/update-$i.xml" >>"$work/curl.cfg"
  done
}

: >"$work/results"
for i in $(seq "$runs"); do
  echo "pair $i of $runs ..."
  use all
  bench_once sync "$vlr" contacts sync
  grep -q "^Contacts: $contacts, linked 0, created 0, updated 0, pushed $contacts, conflicts 0, failed 0$" "$work/out" ||
    { echo "the sync did not push every contact:" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
  use all
  write_requests
  bench_once curl curl -sS -K "$work/curl.cfg"
done
for i in $(seq 3); do
  use fifth
  bench_once fifth "$vlr" contacts sync
done
leftover=$(find "$work/tmp" -type f | wc -l)

awk -v n="$contacts" -v runs="$runs" -v v="$(bench_median sync)" -v k="$(bench_median curl)" \
    -v r="$(bench_pair_ratio sync curl)" -v vm="$(bench_maxrss sync)" -v km="$(bench_maxrss curl)" \
    -v fm="$(bench_maxrss fifth)" -v left="$leftover" 'BEGIN {
  printf "%d contacts pushed to an empty address book; %d pairs against attestra-sim\n", n, runs
  printf "  vlr contacts sync   median %7.2f s   peak RSS %6.1f MiB (%.1f MiB with %d contacts)\n", v / 1e9, vm / 1024, fm / 1024, n / 5
  printf "  curl, same requests median %7.2f s   peak RSS %6.1f MiB\n", k / 1e9, km / 1024
  printf "  ratio vlr/curl, median of the pairs: %.2f\n", r
  printf "  client time beyond the service: %.3f ms a contact (goal: under 1)\n", (v - k) / 1e6 / n
  printf "  files left in the temporary folder: %d\n", left
}'
