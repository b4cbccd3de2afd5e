#!/usr/bin/env bash
# Patches against whole files, on the synthetic game archive of make_archive.py (302 MB,
# then a content update to 320 MB, then a ~1 MB hotfix), published with kitforge publish
# and fetched by vantorel-update through engine_relay, which counts the bytes:
#
#   content  bytes fetched for the content update; target <= 35 MB (whole .bz2 beside it)
#   hotfix   bytes fetched for the hotfix; target <= 1 MB
#   apply    applying the content update's patch to the 320 MB file (engine_patch_apply, as
#            the launcher does): time against decoding the whole .bz2 with lbzip2 on two
#            cores in the same run, target <= 0.25 x; peak RSS, target <= 64 MiB
#
# The `zstd` command beside each: its patch size (--patch-from, --long=31) at levels 3 and
# 19, and its apply time and peak RSS.
#
# --apply-only [--apply-level N] runs the apply row alone, on a patch that engine_patch_apply
# makes at level N (3 by default) as kitforge publish does at each of its levels: the strong
# level takes many minutes on a busy machine, and the row measures applying, not making.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${VANTOREL_BUILD_DIR:-/tmp/build-bench}
scale=1
do_build=1
keep=0
apply_only=0
apply_level=3
while [ $# -gt 0 ]; do
    case "$1" in
    --scale) scale=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --keep) keep=1; shift ;;
    --apply-only) apply_only=1; shift ;;
    --apply-level) apply_level=$2; shift 2 ;;
    -h | --help) echo "usage: bench/engine/deltas.sh [--scale S] [--build DIR] [--no-build] [--keep] [--apply-only [--apply-level N]]"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
source "$here/common.sh"
need "apt-get install zstd lbzip2 python3 time" zstd lbzip2 python3 md5sum /usr/bin/time
build_targets vantorel-update kitforge engine_relay engine_patch_apply
make_work deltas
mb() { awk -v b="$1" 'BEGIN { printf "%.2f MB", b / 1e6 }'; }
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'; }


note "== the archive (scale $scale)"
mkdir -p "$work/arch" "$work/src" "$work/inst"
python3 "$here/make_archive.py" "$work/arch" --scale "$scale"
if [ "$apply_only" = 0 ]; then
publish() {
    local t0=$EPOCHREALTIME
    cp "$work/arch/$1.pak" "$work/src/game.pak"
    "$kitforge" publish "$work/src" "$work/rel" --versions "$work/versions" | sed 's/^/   /' >&2
    note "   published $1 in $(since "$t0") s"
}
publish v1
start_and_wait "$work/serve.log" "$kitforge" serve "$work/rel" --bind 127.0.0.1 --port 0
upstream=${url#http://}
upstream=${upstream%/}
cp "$updater" "$work/inst/vantorel-update"
# update: one run through a fresh relay; sets $fetched.
update() {
    local stats="$work/relay.stats"
    start_and_wait "$work/relay.log" "$relay" "$upstream" "$stats"
    (cd "$work/inst" && ./vantorel-update --base-url "$url" --game-path game >>"$work/update.log" 2>&1) ||
        { tail "$work/update.log" >&2; exit 1; }
    sleep 0.3
    fetched=$(sed -n 's/^bytes //p' "$stats")
    stop_last
}
update
sleep 1

# row NAME OLD NEW TARGET_MB
row() {
    local name=$1 old=$2 new=$3 target=$4
    publish "$new"
    update
    cmp -s "$work/inst/game.pak" "$work/arch/$new.pak" || { echo "$name: the installation is not $new" >&2; exit 1; }
    local whole z3 z19
    whole=$(stat -c %s "$work/rel/game.pak.bz2")
    z3=$(zstd -q -3 --long=31 --patch-from="$work/arch/$old.pak" "$work/arch/$new.pak" -c 2>/dev/null | wc -c)
    z19=$(zstd -q -19 --long=31 --patch-from="$work/arch/$old.pak" "$work/arch/$new.pak" -c 2>/dev/null | wc -c)
    local verdict
    verdict=$(awk -v v="$fetched" -v t="$target" 'BEGIN { print (v <= t * 1e6 ? "PASS" : "MISS") }')
    printf '%-8s fetched %s (list, index and patch) against %s whole .bz2 (%.3f x); zstd command: %s at 3, %s at 19; target <= %s MB: %s\n' \
        "$name" "$(mb "$fetched")" "$(mb "$whole")" "$(awk -v a="$fetched" -v b="$whole" 'BEGIN { print a / b }')" \
        "$(mb "$z3")" "$(mb "$z19")" "$target" "$verdict"
    sleep 1
}
row content v1 v2 35
# The content update's patch, for the apply row (the hotfix's publish takes it out of the release).
cp "$(find "$work/rel/deltas" -name "$(md5sum <"$work/arch/v1.pak" | cut -d' ' -f1).zst" | head -n 1)" "$work/content.zst"
row hotfix v2 v3 1
zlevel=19
else
    t0=$EPOCHREALTIME
    "$apply" --make "$apply_level" "$work/arch/v1.pak" "$work/arch/v2.pak" "$work/content.zst"
    note "   the content update's patch at level $apply_level: $(mb "$(stat -c %s "$work/content.zst")") in $(since "$t0") s"
    zlevel=$apply_level
fi

note "== applying the content update's patch to the 320 MB file"
v2md5=$(md5sum <"$work/arch/v2.pak" | cut -d' ' -f1)
zstd -q -"$zlevel" --long=31 --patch-from="$work/arch/v1.pak" "$work/arch/v2.pak" -o "$work/zstd.patch" 2>/dev/null
patch="$work/content.zst"
length=$(stat -c %s "$work/arch/v2.pak")
sync
cat "$work/arch/v1.pak" "$patch" >/dev/null # page cache warm for what the patch is applied from
/usr/bin/time -f '%e %M' -o "$work/apply.time" "$apply" "$work/arch/v1.pak" "$patch" "$work/out.pak" "$length" >"$work/apply.md5"
[ "$(cat "$work/apply.md5")" = "$v2md5" ] || { echo "the patch did not make v2" >&2; exit 1; }
# The whole file of the same size, decoded on two cores: v2's .bz2 made again.
lbzip2 -n2 -9 -c "$work/arch/v2.pak" >"$work/v2.pak.bz2"
/usr/bin/time -f '%e %M' -o "$work/bz2.time" lbzip2 -n2 -dc "$work/v2.pak.bz2" >/dev/null
/usr/bin/time -f '%e %M' -o "$work/zstd.time" zstd -q -d --long=31 --patch-from="$work/arch/v1.pak" "$work/zstd.patch" -o "$work/out2.pak" -f
read -r ours_s ours_kb <"$work/apply.time"
read -r bz2_s _ <"$work/bz2.time"
read -r zstd_s zstd_kb <"$work/zstd.time"
ratio=$(awk -v a="$ours_s" -v b="$bz2_s" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
verdict=$(awk -v r="$ratio" -v m="$ours_kb" 'BEGIN { print (r <= 0.25 && m <= 65536 ? "PASS" : "MISS") }')
printf 'apply    %.2f s, peak RSS %d KiB (a %s patch) against lbzip2 -n2 -dc of the whole .bz2 %.2f s (%s x); zstd command (level %s) %.2f s, %d KiB; target <= 0.25 x and <= 64 MiB: %s\n' \
    "$ours_s" "$ours_kb" "$(mb "$(stat -c %s "$patch")")" "$bz2_s" "$ratio" "$zlevel" "$zstd_s" "$zstd_kb" "$verdict"
