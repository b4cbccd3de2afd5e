#!/usr/bin/env bash
# The launcher window's benchmarks, run by hand (not by ctest): on a private Xvfb with
# xcompmgr, against `kitforge serve` on 127.0.0.1. It runs the launcher with the probe inside
# (tests/e2e/LauncherProbe.cpp: the launcher's own main and libraries, plus an observer on the
# window thread that reports paints, status changes, the buttons, the longest gap of a 10 ms
# timer and the peak RSS) and prints:
#  1. on the demo's sample release (45 files, 2.9 MB), a fresh install, ROUNDS times: the time
#     from process start to the window's first paint (target <= 150 ms), with the window
#     thread's processor time until then (what a busy machine does not inflate), to the run's
#     first status change, and the peak RSS over the complete update (target <= 80 MiB);
#  2. on a release of 2,000 small files, a fresh install, ROUNDS times each, alternating: the
#     window's longest timer gap (target <= 50 ms) and its run's time against vantorel-update
#     on the same release (target <= 1.1 x).
# usage: bash bench/window/run.sh [ROUNDS]   (default 5; the build in VANTOREL_BUILD_DIR or build/)
set -euo pipefail
rounds=${1:-5}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VANTOREL_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target kitforge vantorel-update vantorel_probe > /dev/null
kitforge="$build/tools/kitforge/kitforge"
probe="$build/tests/e2e/vantorel_probe"
update="$build/tools/update/vantorel-update"

work=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2> /dev/null || true
    wait "${pids[i]}" 2> /dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work" QT_QPA_PLATFORM=xcb
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> /dev/null &
pids+=($!)
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(tr -d '\n' < "$work/display")"
xcompmgr > /dev/null 2>&1 &
pids+=($!)

# Publishes game folder $1 as release $2 and serves it; sets $url.
serve() {
  "$kitforge" publish "$1" "$2" > /dev/null
  "$kitforge" serve "$2" --bind 127.0.0.1 --port 0 > "$2.log" 2>&1 &
  pids+=($!)
  url=""
  for _ in $(seq 1 100); do
    url=$(sed -n 's/^listening on \(http[^ ]*\).*/\1/p' "$2.log" | head -n 1)
    [ -n "$url" ] && break
    sleep 0.05
  done
  [ -n "$url" ] || {
    echo "kitforge serve did not start" >&2
    exit 1
  }
}

# A fresh install with the probed launcher: sets $t0 (ns, just before the start) and $log.
run_window() {
  local install="$work/install-window"
  rm -rf "$install"
  mkdir -p "$install"
  cp "$probe" "$install/vantorel"
  "$kitforge" settings "$install/vantorel" --base-url "$url" --game-path game.sh > /dev/null
  log="$work/probe.log"
  : > "$log"
  t0=$(date +%s%N)
  VANTOREL_PROBE_OUT="$log" "$install/vantorel" > /dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 1 12000); do
    grep -q ' buttons 1 1$' "$log" && grep -q ' rss ' "$log" && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.01
  done
  kill "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  grep -q ' buttons 1 1$' "$log" || {
    cat "$log" >&2
    echo "the window's run did not finish" >&2
    exit 1
  }
}

# Milliseconds from $t0 to the first probe line that begins with these words.
ms_to() { awk -v w="$*" -v t0="$t0" 'substr($0, index($0, " ") + 1) ~ "^" w { printf "%.1f", ($1 - t0) / 1e6; exit }' "$log"; }
# The run's first status change: message 8, "Downloading updates list".
first_status="status Downloading updates list"
# Milliseconds from $t0 to both buttons enabled.
ready_ms() { ms_to "buttons 1 1"; }
# The value on the last probe line of this kind.
last() { awk -v k="$1" '$2 == k { v = $3 } END { print v }' "$log"; }
# The window's run: from its first status change to both buttons enabled, in ms.
run_ms() { awk -v a="$(ms_to "$first_status")" -v b="$(ready_ms)" 'BEGIN { printf "%.1f", b - a }'; }
# The last status line (not empty) shown when the longest timer gap ended ("Downloading files"
# for any file).
gap_phase() {
  awk '$2 == "status" && NF > 2 { s = $0; sub(/^[^ ]+ status /, "", s); if (s ~ /^Downloading / && s != "Downloading updates list") s = "Downloading files" }
       $2 == "gap" && $3 > 20 && $3 > m { m = $3; p = s } END { print (p == "" ? "-" : p) }' "$log"
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "== 1. the demo's sample release: start-up and memory ($rounds fresh installs)"
bash "$root/scripts/sample-game.sh" "$work/sample"
serve "$work/sample" "$work/sample-release"
paints=() cpus=() firsts=() rss=()
for i in $(seq 1 "$rounds"); do
  run_window
  paints+=("$(ms_to paint)")
  cpus+=("$(last paint)")
  firsts+=("$(ms_to "$first_status")")
  rss+=("$(last rss)")
  printf '  run %d: first paint %s ms (window thread CPU %.1f ms), first status change %s ms, peak RSS %s KiB\n' \
    "$i" "${paints[-1]}" "${cpus[-1]}" "${firsts[-1]}" "${rss[-1]}"
done
paint=$(printf '%s\n' "${paints[@]}" | median)
cpu=$(printf '%s\n' "${cpus[@]}" | median)
first=$(printf '%s\n' "${firsts[@]}" | median)
peak=$(printf '%s\n' "${rss[@]}" | sort -n | tail -n 1)
awk -v p="$paint" -v c="$cpu" -v f="$first" -v r="$peak" 'BEGIN {
  printf "  median first paint: %.1f ms (target 150 ms: %.2f x the target); window thread CPU until then %.1f ms\n", p, p / 150, c
  printf "  median first status change: %.1f ms\n", f
  printf "  highest peak RSS: %.1f MiB (target 80 MiB: %.2f x the target)\n", r / 1024, r / 1024 / 80
}'

echo "== 2. 2,000 small files: responsiveness and run time against vantorel-update ($rounds rounds)"
mkdir -p "$work/many"
cp "$root/scripts/sample-client.sh" "$work/many/game.sh"
for d in $(seq 1 20); do
  mkdir -p "$work/many/d$d"
  for f in $(seq 1 100); do
    head -c $((500 + (d * 131 + f * 37) % 3500)) /dev/urandom > "$work/many/d$d/f$f.dat"
  done
done
serve "$work/many" "$work/many-release"
gaps=() windows=() wholes=() updates=()
for i in $(seq 1 "$rounds"); do
  rm -rf "$work/install-update"
  mkdir -p "$work/install-update"
  cp "$update" "$work/install-update/"
  "$kitforge" settings "$work/install-update/vantorel-update" --base-url "$url" --game-path game.sh > /dev/null
  a=$(date +%s%N)
  (cd "$work/install-update" && ./vantorel-update > /dev/null)
  b=$(date +%s%N)
  updates+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')")
  run_window
  gaps+=("$(last gap)")
  phase=$(gap_phase)
  windows+=("$(run_ms)")
  wholes+=("$(ready_ms)")
  printf '  round %d: vantorel-update %s ms; window run %s ms (%s ms from process start), longest timer gap %.1f ms (status: %s)\n' \
    "$i" "${updates[-1]}" "${windows[-1]}" "${wholes[-1]}" "${gaps[-1]}" "$phase"
done
gap=$(printf '%s\n' "${gaps[@]}" | sort -n | tail -n 1)
window=$(printf '%s\n' "${windows[@]}" | median)
whole=$(printf '%s\n' "${wholes[@]}" | median)
upd=$(printf '%s\n' "${updates[@]}" | median)
awk -v g="$gap" -v w="$window" -v h="$whole" -v u="$upd" 'BEGIN {
  printf "  longest timer gap over all rounds: %.1f ms (target 50 ms: %.2f x the target)\n", g, g / 50
  printf "  median run: window %.1f ms, vantorel-update %.1f ms: %.2f x vantorel-update (target 1.1 x)\n", w, u, w / u
  printf "  median from process start: window %.1f ms: %.2f x vantorel-update\n", h, h / u
}'
