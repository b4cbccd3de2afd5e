#!/usr/bin/env bash
# The digest cache: bytes of unchanged files that `vantorel-update` reads when a newer list
# changes one file of many (10,000 by default), against the same run without a cache (every
# file hashed, as a launcher without one does) and against `md5sum` of every file.
# Reads are counted with strace on the installation's files (the cache itself and the
# changed file left out). Target: at most 1 % of the unchanged files' bytes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

usage() {
    cat <<'USAGE'
usage: bench/engine/digests.sh [options]
  --files N       files in the installation (default 10000)
  --min-kib N     smallest file (default 8)
  --max-kib N     largest file (default 56)
  --build DIR     build folder (default $VANTOREL_BUILD_DIR or /tmp/build-bench)
  --no-build      use the binaries already in the build folder
  --keep          keep the temporary folder (its path is printed)
USAGE
}

build=${VANTOREL_BUILD_DIR:-/tmp/build-bench}
files=10000
min_kib=8
max_kib=56
do_build=1
keep=0
while [ $# -gt 0 ]; do
    case "$1" in
    --files) files=$2; shift 2 ;;
    --min-kib) min_kib=$2; shift 2 ;;
    --max-kib) max_kib=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --keep) keep=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done
source "$here/common.sh"
need "apt-get install strace coreutils python3" strace md5sum python3
build_targets vantorel-update kitforge engine_bench_data
make_work digests

note "== $files files of $min_kib-$max_kib KiB"
"$datagen" files "$work/src" "$files" $((min_kib << 10)) $((max_kib << 10)) 31 64
"$kitforge" publish "$work/src" "$work/rel" >"$work/publish.log" 2>&1 || { cat "$work/publish.log" >&2; exit 1; }
start_and_wait "$work/serve.log" "$kitforge" serve "$work/rel" --bind 127.0.0.1 --port 0

mkdir -p "$work/ours"
cp "$updater" "$work/ours/vantorel-update"
update() { (cd "$1" && shift && ./vantorel-update --base-url "$url" --game-path game "$@" >>"$work/update.log" 2>&1); }
note "== fresh installation"
update "$work/ours"
sleep 1

# A newer list that changes one file (its size too).
changed="d00/f00000.dat"
"$datagen" file "$work/src/$changed" $((min_kib << 10)) 97 64
sleep 1 # the list's timestamp is newer
"$kitforge" publish "$work/src" "$work/rel" >>"$work/publish.log" 2>&1
# The same installation without a cache: what every file costs today.
cp -a "$work/ours" "$work/nocache"
rm -f "$work/nocache/.vantorel.digests"

# traced DIR: one update run in DIR under strace (one trace per thread); prints the bytes
# read from DIR's files other than the cache, data.dat and the changed file.
traced() {
    local dir=$1
    (cd "$dir" && rm -f "$work"/trace.* && strace -ff -qq -s 0 -y -e trace=read,pread64 -o "$work/trace" \
        ./vantorel-update --base-url "$url" --game-path game >>"$work/update.log" 2>&1)
    python3 - "$work" "$(cd "$dir" && pwd)/" "$changed" <<'PY'
import glob, re, sys
work, root, changed = sys.argv[1], sys.argv[2], sys.argv[3]
pattern = re.compile(r'(?:read|pread64)\(\d+<([^>]*)>.*\)\s+=\s+(\d+)')
total = 0
lines = (line for trace in glob.glob(work + '/trace.*') for line in open(trace, errors='replace'))
for line in lines:
    m = pattern.search(line)
    if not m:
        continue
    path = m.group(1)
    if not path.startswith(root):
        continue
    rel = path[len(root):]
    if rel in ('.vantorel.digests', changed, 'vantorel-update', 'data.dat') or rel.startswith('.vantorel-'):
        continue
    total += int(m.group(2))
print(total)
PY
}
unchanged=$(cd "$work/ours" && find . -type f ! -name vantorel-update ! -name data.dat ! -name '.vantorel*' \
    ! -path "./$changed" -printf '%s\n' | awk '{ s += $1 } END { print s }')
cache_bytes=$(stat -c %s "$work/ours/.vantorel.digests")

note "== newer list, one file changed: without a cache, then with it"
without=$(traced "$work/nocache")
with=$(traced "$work/ours")
cmp -s "$work/ours/$changed" "$work/src/$changed" || { echo "the changed file was not updated" >&2; exit 1; }
t0=$EPOCHREALTIME
(cd "$work/ours" && find . -type f ! -name vantorel-update ! -name '.vantorel*' -print0 | xargs -0 md5sum >/dev/null)
md5_seconds=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')

pct() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? 100 * a / b : 0) }'; }
share=$(pct "$with" "$unchanged")
verdict=$(awk -v v="$share" 'BEGIN { print (v <= 1.0 ? "PASS" : "MISS") }')
printf 'digests  unchanged files %s bytes (%s files); read with the cache %s bytes (%s %%), without %s bytes (%s %%), md5sum of all %s s; cache file %s bytes; target <= 1 %%: %s\n' \
    "$unchanged" "$((files - 1))" "$with" "$share" "$without" "$(pct "$without" "$unchanged")" "$md5_seconds" \
    "$cache_bytes" "$verdict"
