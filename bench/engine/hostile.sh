#!/usr/bin/env bash
# How long a hostile server can hold one run of vantorel-update, with the real limits (30 s
# to connect, 60 s stall, Retry-After up to 30 s, the list's 5 minutes, eight retries in a
# run, no retry later than 90 s after the last progress). Each row runs against its own
# hostile_server.py; the rows run side by side, so the whole takes about as long as the
# longest row (about ten minutes).
#
#   silent          accepts and never answers                 (target: under 150 s)
#   drip-list       the list dripped at 2 KiB/s               (target: under 5 min)
#   one-then-cut    one file per batch, then a cut            (nine batches)
#   one-then-503    as above, every other batch a 503 asking for 30 s
#   one-then-stall  one file per batch, then a held connection
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${VANTOREL_BUILD_DIR:-$root/build}
updater="$build/tools/update/vantorel-update"
kitforge="$build/tools/kitforge/kitforge"
[ -x "$updater" ] && [ -x "$kitforge" ] || { echo "build vantorel-update and kitforge in $build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/hostile-bench.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/game"
for i in $(seq 1 30); do head -c 3000 /dev/urandom >"$work/game/file$i.bin"; done
"$kitforge" publish "$work/game" "$work/release" >/dev/null

row() {
    local mode=$1 dir="$work/$1"
    mkdir -p "$dir/inst"
    cp "$updater" "$dir/inst/"
    python3 "$here/hostile_server.py" "$mode" "$work/release" --port-file "$dir/port" --lifetime 1500 &
    pids+=($!)
    while [ ! -s "$dir/port" ]; do sleep 0.1; done
    (
        start=$(date +%s.%N)
        set +e
        (cd "$dir/inst" && ./vantorel-update --base-url "http://127.0.0.1:$(cat "$dir/port")/" --game-path game.bin \
            --decode-threads 1 >"$dir/log" 2>&1)
        code=$?
        end=$(date +%s.%N)
        installed=$(find "$dir/inst" -name 'file*.bin' | wc -l)
        printf '%-15s exit %d after %6.1f s, %2d of 30 files installed\n' "$mode" "$code" \
            "$(echo "$end - $start" | bc)" "$installed" >"$dir/result"
    ) &
    pids+=($!)
}
for mode in silent drip-list one-then-cut one-then-503 one-then-stall; do row "$mode"; done
for mode in silent drip-list one-then-cut one-then-503 one-then-stall; do
    while [ ! -s "$work/$mode/result" ]; do sleep 1; done
    cat "$work/$mode/result"
done
