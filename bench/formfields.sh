#!/usr/bin/env bash
# The form fields of a large PDF form (PAGES pages, default 2000; FIELDS fields, default 5000:
# text fields, check boxes and radio groups of two buttons) read as the Blueprint Editor reads
# them, against qpdf listing the same form as JSON (the peer) and qpdf only opening the file
# (the floor), taken in turn. Reports the median wall time and peak RSS of each, the median of
# the pairs' ratios, and the editor's own search time.
# Goal: the fields of a 2000-page form with 5000 fields listed in under a second.
#
#   bench/formfields.sh [path/to/build]          (default: build)
#   RUNS=7 PAGES=2000 FIELDS=5000 bench/formfields.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${1:-$here/build}
runs=${RUNS:-7}
pages=${PAGES:-2000}
fields=${FIELDS:-5000}
ours=$build/bench/vlr-form-fields
bench_need "$ours" /usr/bin/time /usr/bin/qpdf

work=$(mktemp -d "${TMPDIR:-/tmp}/vlr-form-bench.XXXXXX")
trap bench_cleanup EXIT
form=$work/form.pdf

echo "writing a form of $pages pages and $fields fields ..."
python3 - "$pages" "$fields" "$form" <<'PY'
import sys
pages, fields, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
objs = {}
n = [0]
def new(body=None):
    n[0] += 1
    objs[n[0]] = body
    return n[0]
catalog, tree, font, form = new(), new(), new(), new()
page_ids, annots = [], {}
for p in range(pages):
    content = new("<< /Length 44 >>\nstream\nBT /F1 12 Tf 72 720 Td (Page %05d) Tj ET\nendstream" % (p + 1))
    page_ids.append((new(), content))
top = []
for f in range(fields):
    p = f % pages
    page = page_ids[p][0]
    y = 700 - 40 * (f // pages % 15)
    rect = "/Rect [72 %d 300 %d]" % (y - 20, y)
    kind = f % 10
    if kind == 9:  # a radio group: two widgets
        field = new()
        kids = [new("<< /Type /Annot /Subtype /Widget /Parent %d 0 R /P %d 0 R %s /AS /Off >>" % (field, page, rect)) for _ in range(2)]
        objs[field] = "<< /FT /Btn /Ff 32768 /T (group%d) /V /Off /Kids [%s] >>" % (f, " ".join("%d 0 R" % k for k in kids))
        annots.setdefault(p, []).extend(kids)
    else:
        ft = "/FT /Btn /V /Off" if kind == 8 else "/FT /Tx /V (value %d)" % f
        field = new("<< %s /T (field%d) /Type /Annot /Subtype /Widget /P %d 0 R %s >>" % (ft, f, page, rect))
        annots.setdefault(p, []).append(field)
    top.append(field)
for p, (page, content) in enumerate(page_ids):
    a = " /Annots [%s]" % " ".join("%d 0 R" % k for k in annots.get(p, [])) if p in annots else ""
    objs[page] = "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources << /Font << /F1 %d 0 R >> >>%s >>" % (tree, content, font, a)
objs[catalog] = "<< /Type /Catalog /Pages %d 0 R /AcroForm %d 0 R >>" % (tree, form)
objs[tree] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % p for p, _ in page_ids), pages)
objs[font] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
objs[form] = "<< /Fields [%s] >>" % " ".join("%d 0 R" % k for k in top)
data = bytearray(b"%PDF-1.4\n")
at = {}
for i in range(1, n[0] + 1):
    at[i] = len(data)
    data += ("%d 0 obj\n%s\nendobj\n" % (i, objs[i])).encode()
xref = len(data)
data += ("xref\n0 %d\n0000000000 65535 f \n" % (n[0] + 1)).encode()
for i in range(1, n[0] + 1):
    data += ("%010d 00000 n \n" % at[i]).encode()
data += ("trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (n[0] + 1, catalog, xref)).encode()
open(out, "wb").write(data)
PY
listed=$("$ours" "$form")
listed=${listed%%$'\n'*}
echo "the editor lists: $listed (a radio group once)"

# One run: wall milliseconds and peak RSS into the results.
once() {
  local label=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/usage" "$@" >"$work/out" 2>"$work/err" || {
    echo "$label failed:" >&2
    cat "$work/err" >&2
    exit 1
  }
  read -r seconds kb <"$work/usage"
  echo "$label $(awk -v s="$seconds" 'BEGIN { print s * 1000 }') $kb" >>"$work/results"
  [ "$label" = ours ] && tail -n 1 "$work/out" >>"$work/search"
  return 0
}
: >"$work/results"
: >"$work/search"
"$ours" "$form" >/dev/null  # warm the page cache
for i in $(seq "$runs"); do
  echo "round $i of $runs ..."
  once ours "$ours" "$form"
  once peer qpdf --json --json-key=acroform "$form"
  once floor qpdf --show-npages "$form"
done
awk -v runs="$runs" -v p="$pages" -v f="$fields" -v o="$(bench_median ours)" -v q="$(bench_median peer)" \
    -v fl="$(bench_median floor)" -v om="$(bench_maxrss ours)" -v qm="$(bench_maxrss peer)" -v fm="$(bench_maxrss floor)" \
    -v rp="$(bench_pair_ratio ours peer)" -v rf="$(bench_pair_ratio ours floor)" -v s="$(bench_median_of <"$work/search")" 'BEGIN {
  printf "form fields of %d pages and %d fields, %d rounds:\n", p, f, runs
  printf "  vlr-form-fields        median %7.1f ms   peak RSS %6.1f MiB   (search %.1f ms; goal: under 1000 ms)\n", o, om / 1024, s
  printf "  qpdf --json acroform   median %7.1f ms   peak RSS %6.1f MiB   (the peer)\n", q, qm / 1024
  printf "  qpdf --show-npages     median %7.1f ms   peak RSS %6.1f MiB   (the floor: the file opened)\n", fl, fm / 1024
  printf "  ours/peer, median of the rounds: %.2f; ours/floor: %.2f\n", rp, rf
}'
