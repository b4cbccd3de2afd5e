#!/usr/bin/env bash
# Speed and memory benchmarks of the update engine (vantorel-update) against command-line
# peers working on the same data, served by `kitforge serve` on 127.0.0.1:
#
#   memory  peak RSS of a run fetching one large file against one fetching a 1 MiB file;
#           target: at most 16 MiB more
#   check   `vantorel-update --full-check` of a current, page-cached installation against
#           md5sum on every core over the same files; target: throughput >= 0.9 x md5sum
#   stream  one large file fetched, decoded, digested and written, against
#           `curl -s URL | bzip2 -dc | tee FILE | md5sum` (target: throughput >= 0.9 x) and
#           `curl -s URL | lbzip2 -n2 -dc | tee FILE | md5sum` (target: >= 0.85 x)
#   batch   a fresh installation of many small files (batch requests) against one curl
#           process per file (GET of the .bz2 only, no decoding); target: >= 5 x faster.
#           One curl process fetching every URL is shown as well.
#   sign    verifying the signature of a signed 10,000-entry update list (what a launcher
#           with a release key adds to a run) against reading that list and its MD5;
#           target: under 2 ms
#
# Each timed step runs --runs times, the engine and its peer taking turns; times are the
# best of the runs (medians shown too), RSS values the median. Everything lives in one
# temporary folder that is removed at the end, servers included.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

usage() {
    cat <<'EOF'
usage: bench/engine/run.sh [options]
  --only NAME       run one bench: memory, check, stream, batch or sign (repeatable)
  --small           smaller data: large file 256 MiB, check 256 MiB, batch 500 files
  --runs N          timed runs per side (default 3)
  --large-mib N     size of the large file for memory and stream (default 1024)
  --check-mib N     data under the deep check (default 1536)
  --batch-files N   number of small files for batch (default 2000)
  --build DIR       build folder (default $VANTOREL_BUILD_DIR or /tmp/build-bench)
  --no-build        use the binaries already in the build folder
  --keep            keep the temporary folder (its path is printed)
EOF
}

build=${VANTOREL_BUILD_DIR:-/tmp/build-bench}
runs=3
large_mib=1024
check_mib=1536
batch_files=2000
do_build=1
keep=0
only=()

while [ $# -gt 0 ]; do
    case "$1" in
    --only) only+=("$2"); shift 2 ;;
    --small) large_mib=256; check_mib=256; batch_files=500; shift ;;
    --runs) runs=$2; shift 2 ;;
    --large-mib) large_mib=$2; shift 2 ;;
    --check-mib) check_mib=$2; shift 2 ;;
    --batch-files) batch_files=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --keep) keep=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done
[ ${#only[@]} -gt 0 ] || only=(memory check stream batch sign)
for b in "${only[@]}"; do
    case "$b" in memory | check | stream | batch | sign) ;; *) echo "unknown bench: $b" >&2; exit 2 ;; esac
done
[ "$runs" -ge 1 ] || { echo "--runs must be at least 1" >&2; exit 2; }

source "$here/common.sh"
need "apt-get install curl bzip2 coreutils findutils time" curl bzip2 md5sum xargs /usr/bin/time
build_targets vantorel-update kitforge engine_bench_data engine_signature_bench
for exe in "$updater" "$kitforge" "$datagen"; do
    [ -x "$exe" ] || { echo "not built: $exe" >&2; exit 1; }
done
cores=$(nproc)
make_work engine

results=()
report() {
    printf '%s\n' "$1"
    results+=("$1")
}

# --- helpers ------------------------------------------------------------------------------

# serve DIR: starts a server for DIR; sets $url.
serve() {
    start_and_wait "$1.serve.log" "$kitforge" serve "$1" --bind 127.0.0.1 --port 0
}

# publish SRC OUT
publish() {
    local t0=$EPOCHREALTIME
    "$kitforge" publish "$1" "$2" >"$2.publish.log" 2>&1 || { cat "$2.publish.log" >&2; exit 1; }
    note "  published $(du -sm "$1" | cut -f1) MiB as $(du -sm "$2" | cut -f1) MiB in $(since "$t0") s"
}

# An installation folder holding only the updater.
fresh_install() {
    rm -rf "$1"
    mkdir -p "$1"
    cp "$updater" "$1/vantorel-update"
}

# Empties an installation back to the updater alone.
empty_install() {
    find "$1" -mindepth 1 -maxdepth 1 ! -name vantorel-update -exec rm -rf {} +
}

# update DIR ARGS...: one update run in DIR against $url; fails the bench on a failed run.
update() {
    local dir=$1
    shift
    if ! (cd "$dir" && ./vantorel-update --base-url "$url" "$@" >"$dir.update.log" 2>&1); then
        tail -n 20 "$dir.update.log" >&2
        echo "vantorel-update failed in $dir" >&2
        exit 1
    fi
}

since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'; }

# timed VAR CMD...: runs CMD, appends its wall time in seconds to the array VAR.
timed() {
    local -n into=$1
    shift
    local t0=$EPOCHREALTIME
    "$@"
    into+=("$(since "$t0")")
}

best() { printf '%s\n' "$@" | sort -g | head -n 1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v v="$1" -v t="$2" -v dir="$3" 'BEGIN { ok = (dir == ">=") ? v >= t : v <= t; print ok ? "PASS" : "MISS" }'; }
settle() { sync; }

# --- the large file (memory, stream) ------------------------------------------------------

large_ready=0
large_release() {
    [ "$large_ready" = 1 ] && return
    note "== preparing a ${large_mib} MiB file and a 1 MiB file"
    mkdir -p "$work/large-src" "$work/small-src"
    "$datagen" file "$work/large-src/big.bin" $((large_mib << 20)) 7 16
    "$datagen" file "$work/small-src/big.bin" $((1 << 20)) 7 16
    large_md5=$(md5sum <"$work/large-src/big.bin" | cut -d' ' -f1)
    publish "$work/large-src" "$work/large-rel"
    publish "$work/small-src" "$work/small-rel"
    rm -rf "$work/large-src" "$work/small-src"
    serve "$work/large-rel"
    large_url=$url
    serve "$work/small-rel"
    small_url=$url
    cat "$work/large-rel/big.bin.bz2" >/dev/null
    large_ready=1
}

bench_memory() {
    large_release
    note "== memory: peak RSS of vantorel-update, ${large_mib} MiB file against 1 MiB file, $runs runs each"
    local big=() small=() r rss
    fresh_install "$work/mem"
    for r in $(seq 1 "$runs"); do
        for which in small big; do
            empty_install "$work/mem"
            settle
            if [ "$which" = big ]; then url=$large_url; else url=$small_url; fi
            (cd "$work/mem" && /usr/bin/time -f %M -o "$work/mem.rss" ./vantorel-update --base-url "$url" \
                >"$work/mem.update.log" 2>&1) || { tail -n 20 "$work/mem.update.log" >&2; exit 1; }
            rss=$(tail -n 1 "$work/mem.rss")
            if [ "$which" = big ]; then big+=("$rss"); else small+=("$rss"); fi
            note "  run $r, $which: $rss KiB"
        done
    done
    local mb ms growth
    mb=$(median "${big[@]}")
    ms=$(median "${small[@]}")
    growth=$(awk -v a="$mb" -v b="$ms" 'BEGIN { printf "%.1f", (a - b) / 1024 }')
    report "memory: peak RSS fetching a ${large_mib} MiB file $(awk -v k="$mb" 'BEGIN { printf "%.1f", k / 1024 }') MiB, a 1 MiB file $(awk -v k="$ms" 'BEGIN { printf "%.1f", k / 1024 }') MiB, growth $growth MiB (target <= 16 MiB) $(verdict "$growth" 16 "<=") [median of $runs runs]"
    rm -rf "$work/mem"
}

bench_stream() {
    large_release
    url=$large_url
    note "== stream: one ${large_mib} MiB file, vantorel-update against curl | bzip2 -dc | tee | md5sum and curl | lbzip2 -n2 -dc | tee | md5sum, $runs runs each"
    local ours=() peer=() lbz=() r got
    fresh_install "$work/stream"
    mkdir -p "$work/stream-peer"
    pipeline() {
        curl -sSf "${url}big.bin.bz2" | bzip2 -dc | tee "$work/stream-peer/big.bin" | md5sum | cut -d' ' -f1 >"$work/stream-peer.md5"
    }
    pipeline_lbzip2() {
        curl -sSf "${url}big.bin.bz2" | lbzip2 -n2 -dc | tee "$work/stream-peer/big.bin" | md5sum | cut -d' ' -f1 >"$work/stream-peer.md5"
    }
    for r in $(seq 1 "$runs"); do
        empty_install "$work/stream"
        settle
        timed ours update "$work/stream"
        rm -f "$work/stream-peer/big.bin"
        settle
        timed peer pipeline
        got=$(cat "$work/stream-peer.md5")
        [ "$got" = "$large_md5" ] || { echo "the curl pipeline produced a wrong file" >&2; exit 1; }
        rm -f "$work/stream-peer/big.bin"
        settle
        timed lbz pipeline_lbzip2
        got=$(cat "$work/stream-peer.md5")
        [ "$got" = "$large_md5" ] || { echo "the lbzip2 pipeline produced a wrong file" >&2; exit 1; }
        note "  run $r: vantorel ${ours[-1]} s, curl|bzip2 ${peer[-1]} s, curl|lbzip2 -n2 ${lbz[-1]} s"
    done
    [ -f "$work/stream/big.bin" ] || { echo "vantorel-update wrote no big.bin" >&2; exit 1; }
    local bo bp rt
    bo=$(best "${ours[@]}")
    bp=$(best "${peer[@]}")
    rt=$(ratio "$bp" "$bo")
    report "stream: ${large_mib} MiB file, vantorel $bo s, curl|bzip2 -dc|tee|md5sum $bp s, ratio $rt (target >= 0.9) $(verdict "$rt" 0.9 ">=") [best of $runs runs; medians $(median "${ours[@]}") s / $(median "${peer[@]}") s]"
    local bl rl
    bl=$(best "${lbz[@]}")
    rl=$(ratio "$bl" "$bo")
    report "stream: ${large_mib} MiB file, vantorel $bo s, curl|lbzip2 -n2 -dc|tee|md5sum $bl s, ratio $rl (target >= 0.85) $(verdict "$rl" 0.85 ">=") [best of $runs runs; median $(median "${lbz[@]}") s]"
    rm -rf "$work/stream" "$work/stream-peer"
}

bench_check() {
    note "== check: ${check_mib} MiB of mixed files, vantorel-update --full-check against md5sum x$cores, $runs runs each"
    local src="$work/check-src" total=$((check_mib << 20)) size count share seed=11
    # [share in percent]:[average file size]
    for class in 25:$((128 << 20)) 25:$((32 << 20)) 25:$((4 << 20)) 15:$((512 << 10)) 10:$((32 << 10)); do
        share=${class%%:*}
        size=${class#*:}
        [ "$size" -le $((total * share / 100)) ] || size=$((total * share / 100))
        count=$((total * share / 100 / size))
        "$datagen" files "$src/s$size" "$count" $((size / 2)) $((size * 3 / 2)) "$seed" 64
        seed=$((seed + 1))
    done
    local nfiles mib
    nfiles=$(find "$src" -type f | wc -l)
    mib=$(du -sm "$src" | cut -f1)
    publish "$src" "$work/check-rel"
    serve "$work/check-rel"
    fresh_install "$work/check"
    cp -r "$src/." "$work/check/"
    rm -rf "$src"
    touch "$work/check.copied"
    # The first run finds every file current, writes data.dat and leaves the files in the page
    # cache; nothing may download.
    update "$work/check"
    local fetched
    fetched=$(find "$work/check" -type f -newer "$work/check.copied" ! -name data.dat ! -name .vantorel.lock ! -name .vantorel.digests | head -n 1)
    [ -z "$fetched" ] || { echo "the installation was not current: $fetched was fetched" >&2; exit 1; }
    md5all() {
        find "$work/check" -type f ! -name vantorel-update ! -name data.dat ! -name ".vantorel.*" -print0 |
            xargs -0 -P"$cores" -n 8 md5sum >/dev/null
    }
    # The same work spread evenly: the files dealt out largest first to the emptiest of one
    # list per core, one md5sum process per list.
    (cd "$work/check" && find . -type f ! -name vantorel-update ! -name data.dat ! -name ".vantorel.*" -printf '%s %p\n') |
        sort -rn | awk -v n="$cores" -v out="$work/check.share" '
            { k = 0; for (i = 1; i < n; i++) if (load[i] < load[k]) k = i
              load[k] += $1; sub(/^[0-9]+ /, ""); print > (out k) }'
    md5even() {
        local k pids=()
        for k in $(seq 0 $((cores - 1))); do
            [ -s "$work/check.share$k" ] || continue
            (cd "$work/check" && xargs -d '\n' md5sum <"$work/check.share$k" >/dev/null) &
            pids+=($!)
        done
        for k in "${pids[@]}"; do wait "$k"; done
    }
    md5all
    local ours=() peer=() balanced=() r
    for r in $(seq 1 "$runs"); do
        timed ours update "$work/check" --full-check
        timed peer md5all
        timed balanced md5even
        note "  run $r: vantorel ${ours[-1]} s, md5sum x$cores ${peer[-1]} s, evenly shared ${balanced[-1]} s"
    done
    local bo bp rt
    bo=$(best "${ours[@]}")
    bp=$(best "${peer[@]}")
    rt=$(ratio "$bp" "$bo")
    local bb
    bb=$(best "${balanced[@]}")
    report "deep check: $mib MiB in $nfiles files, vantorel $bo s, md5sum x$cores $bp s, ratio $rt (target >= 0.9) $(verdict "$rt" 0.9 ">=") [best of $runs runs; medians $(median "${ours[@]}") s / $(median "${peer[@]}") s]"
    report "deep check (for comparison): md5sum x$cores over evenly shared lists $bb s, ratio $(ratio "$bb" "$bo") [best of $runs runs]"
    rm -rf "$work/check" "$work/check-rel"
}

bench_batch() {
    note "== batch: $batch_files small files, vantorel-update against curl per file, $runs runs each"
    local src="$work/batch-src"
    "$datagen" files "$src" "$batch_files" 512 16384 23 8
    (cd "$src" && find . -type f | sed 's|^\./||' | sort) >"$work/batch.list"
    local mib
    mib=$(du -sm "$src" | cut -f1)
    publish "$src" "$work/batch-rel"
    rm -rf "$src"
    serve "$work/batch-rel"
    # One curl process per file, and one curl process fetching them all. The latter asks for
    # a new connection per file: on a reused connection every response of kitforge serve
    # waits about 40 ms for the client's delayed ACK.
    local peerdir="$work/batch-peer"
    per_file() {
        local path
        while IFS= read -r path; do
            curl -sSf --create-dirs -o "$peerdir/$path.bz2" "$url$path.bz2"
        done <"$work/batch.list"
    }
    awk -v u="$url" -v d="$peerdir" '{ printf "url = \"%s%s.bz2\"\noutput = \"%s/%s.bz2\"\n", u, $0, d, $0 }' \
        "$work/batch.list" >"$work/batch.curlrc"
    one_curl() { curl -sSf --create-dirs -H 'Connection: close' -K "$work/batch.curlrc"; }
    fresh_install "$work/batch"
    local ours=() loop=() single=() r n
    for r in $(seq 1 "$runs"); do
        empty_install "$work/batch"
        settle
        timed ours update "$work/batch"
        rm -rf "$peerdir"
        settle
        timed loop per_file
        n=$(find "$peerdir" -type f | wc -l)
        [ "$n" = "$batch_files" ] || { echo "curl per file fetched $n of $batch_files files" >&2; exit 1; }
        rm -rf "$peerdir"
        settle
        timed single one_curl
        note "  run $r: vantorel ${ours[-1]} s, curl per file ${loop[-1]} s, one curl ${single[-1]} s"
    done
    n=$(find "$work/batch" -type f -name '*.dat' ! -name data.dat | wc -l)
    [ "$n" = "$batch_files" ] || { echo "vantorel-update installed $n of $batch_files files" >&2; exit 1; }
    local bo bl bs rt rs
    bo=$(best "${ours[@]}")
    bl=$(best "${loop[@]}")
    bs=$(best "${single[@]}")
    rt=$(ratio "$bl" "$bo")
    rs=$(ratio "$bs" "$bo")
    report "batch: $batch_files files ($mib MiB), vantorel $bo s, one curl process per file $bl s, speed-up $rt (target >= 5) $(verdict "$rt" 5 ">=") [best of $runs runs; medians $(median "${ours[@]}") s / $(median "${loop[@]}") s]"
    report "batch (for comparison): one curl process, $batch_files URLs, a connection each $bs s, speed-up $rs [best of $runs runs]"
    rm -rf "$work/batch" "$work/batch-peer" "$work/batch-rel"
}

bench_sign() {
    note "sign: a signed list of 10,000 entries"
    report "$("$build/bench/engine/engine_signature_bench" 10000 "$((runs * 20))")"
}

note "engine benchmarks in $work ($cores cores, $runs runs per side)"
for b in "${only[@]}"; do
    "bench_$b"
done
echo
echo "summary:"
printf '  %s\n' "${results[@]}"
