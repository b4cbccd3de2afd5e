#!/usr/bin/env bash
# Downloads that survive a bad network, measured through a cutting relay (engine_relay) on
# 127.0.0.1 in front of `kitforge serve`, side by side with curl:
#
#   cuts     one large file whose connection is cut once at 50 % and once at 90 %: the bytes
#            fetched by vantorel-update (target: within 2 MiB of the .bz2), by
#            `curl -C -` resuming the .bz2, and by curl fetching it again after each cut
#   killed   vantorel-update killed at 60 % of the same file and run again: the bytes the
#            second run fetches (target: the remaining 40 % plus at most 2 MiB), and curl -C -
#   limit    --max-rate 5M on a 50 MiB release: the mean rate (target: within 10 % of
#            5 MiB/s) and the busiest one-second window (target: at most 2 x 5 MiB/s)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${VANTOREL_BUILD_DIR:-/tmp/build-bench}
large_mib=160
limit_mib=50
do_build=1
while [ $# -gt 0 ]; do
    case "$1" in
    --large-mib) large_mib=$2; shift 2 ;;
    --limit-mib) limit_mib=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -h | --help) sed -n '2,12p' "$0"; echo "options: --large-mib N (160) --limit-mib N (50) --build DIR --no-build"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
keep=0
source "$here/common.sh"
need "apt-get install curl" curl
build_targets vantorel-update kitforge engine_bench_data engine_relay
make_work resume
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }

# relay NAME [--cut PATH=OFFSET]...: a relay in front of the server; sets $url and $stats.
relay_count=0
relay() {
    relay_count=$((relay_count + 1))
    stats="$work/relay$relay_count.stats"
    start_and_wait "$work/relay$relay_count.log" "$relay" "$upstream" "$stats" "$@"
}
stop_relay() {
    stop_last
}
relayed() { sed -n 's/^bytes //p' "$stats"; }

note "== a ${large_mib} MiB file and a ${limit_mib} MiB release"
mkdir -p "$work/src" "$work/src-limit"
"$datagen" file "$work/src/big.bin" $((large_mib << 20)) 7 16 >/dev/null
# Bytes bzip2 cannot shrink: the release's transfer is its full size.
"$datagen" file "$work/src-limit/big.bin" $((limit_mib << 20)) 9 1 >/dev/null
"$kitforge" publish "$work/src" "$work/rel" >/dev/null
"$kitforge" publish "$work/src-limit" "$work/rel-limit" >/dev/null
big_md5=$(md5sum <"$work/src/big.bin" | cut -d' ' -f1)
rm -rf "$work/src" "$work/src-limit"
bz2=$(stat -c %s "$work/rel/big.bin.bz2")
note "   .bz2: $(mib "$bz2")"
start_and_wait "$work/serve.log" "$kitforge" serve "$work/rel" --bind 127.0.0.1 --port 0
upstream=${url#http://}
upstream=${upstream%/}
start_and_wait "$work/serve-limit.log" "$kitforge" serve "$work/rel-limit" --bind 127.0.0.1 --port 0
upstream_limit=${url#http://}
upstream_limit=${upstream_limit%/}

install() { rm -rf "$work/inst"; mkdir -p "$work/inst"; cp "$updater" "$work/inst/vantorel-update"; }
check() { [ "$(md5sum <"$1" | cut -d' ' -f1)" = "$big_md5" ] || { echo "$1 is not the file" >&2; exit 1; }; }
cuts=(--cut "/big.bin.bz2=$((bz2 / 2))" --cut "/big.bin.bz2=$((bz2 * 9 / 10))")

# --- cuts at 50 % and 90 % -----------------------------------------------------------------
note "== cuts at 50 % and 90 %"
install
relay "${cuts[@]}"
(cd "$work/inst" && ./vantorel-update --base-url "$url" --game-path game >"$work/u1.log" 2>&1) ||
    { cat "$work/u1.log" >&2; echo "the run with two cuts failed" >&2; exit 1; }
check "$work/inst/big.bin"
sleep 0.3
ours=$(relayed)
stop_relay
relay "${cuts[@]}"
rm -f "$work/c.bz2"
for _ in 1 2 3 4 5; do curl -s -f -C - -o "$work/c.bz2" "${url}big.bin.bz2" && break; done
sleep 0.3
curl_resume=$(relayed)
stop_relay
relay "${cuts[@]}"
for _ in 1 2 3 4 5; do curl -s -f -o "$work/c.bz2" "${url}big.bin.bz2" && break; done
sleep 0.3
curl_again=$(relayed)
stop_relay
extra=$((ours - bz2))
printf 'cuts    vantorel-update %s (%+.1f MiB over the .bz2, target <= 2 MiB: %s) | curl -C - %s | curl again %s (%.2f x the .bz2)\n' \
    "$(mib "$ours")" "$(awk -v e=$extra 'BEGIN { print e / 1048576 }')" \
    "$([ $extra -le $((2 << 20)) ] && echo PASS || echo MISS)" "$(mib "$curl_resume")" "$(mib "$curl_again")" \
    "$(awk -v a="$curl_again" -v b="$bz2" 'BEGIN { print a / b }')"

# --- killed at 60 % ------------------------------------------------------------------------
note "== killed at 60 %, run again"
install
relay
(cd "$work/inst" && exec ./vantorel-update --base-url "$url" --game-path game >"$work/k1.log" 2>&1) &
victim=$!
# Killed once its staged part holds 60 % of the file (what the relay has passed on runs ahead
# of what the updater has read: the socket buffers hold megabytes).
while kill -0 "$victim" 2>/dev/null; do
    got=$(stat -c %s "$work"/inst/.vantorel~part~*~big.bin 2>/dev/null | head -n 1 || true)
    [ "${got:-0}" -ge $((large_mib * 1048576 * 6 / 10)) ] && break
    sleep 0.02
done
kill -KILL "$victim" 2>/dev/null || true
wait "$victim" 2>/dev/null || true
first=$(relayed)
stop_relay
relay
(cd "$work/inst" && ./vantorel-update --base-url "$url" --game-path game >"$work/k2.log" 2>&1) ||
    { cat "$work/k2.log" >&2; echo "the run after the kill failed" >&2; exit 1; }
check "$work/inst/big.bin"
sleep 0.3
second=$(relayed)
stop_relay
rest=$((bz2 * 4 / 10))
printf 'killed  first run: %s passed the relay before the kill at 60 %%; second run %s (target <= 40 %% of the .bz2, %s, + 2 MiB: %s) | curl -C - would fetch what it had not saved\n' \
    "$(mib "$first")" "$(mib "$second")" "$(mib "$rest")" \
    "$([ "$second" -le $((rest + (2 << 20))) ] && echo PASS || echo MISS)"

# --- --max-rate 5M -------------------------------------------------------------------------
note "== --max-rate 5M on ${limit_mib} MiB"
install
upstream=$upstream_limit
relay
t0=$EPOCHREALTIME
(cd "$work/inst" && ./vantorel-update --base-url "$url" --game-path game --max-rate 5M >"$work/l.log" 2>&1) ||
    { cat "$work/l.log" >&2; exit 1; }
secs=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
sleep 1.2
total=$(relayed)
busiest=$(sed -n 's/^second //p' "$stats" | sort -n | tail -n 1)
stop_relay
rate=$(awk -v t="$total" -v s="$secs" 'BEGIN { printf "%.2f", t / s / 1048576 }')
t0=$EPOCHREALTIME
curl -s --limit-rate 5M -o "$work/c.bz2" "http://$upstream_limit/big.bin.bz2"
curl_rate=$(awk -v a="$t0" -v b="$EPOCHREALTIME" -v t="$(stat -c %s "$work/c.bz2")" 'BEGIN { printf "%.2f", t / (b - a) / 1048576 }')
printf 'limit   mean %s MiB/s over %.1f s (target 4.5-5.5: %s), busiest second %s (target <= 10 MiB: %s) | curl --limit-rate 5M: %s MiB/s\n' \
    "$rate" "$secs" "$(awk -v r="$rate" 'BEGIN { print (r >= 4.5 && r <= 5.5) ? "PASS" : "MISS" }')" \
    "$(mib "$busiest")" "$([ "$busiest" -le $((10 << 20)) ] && echo PASS || echo MISS)" "$curl_rate"
