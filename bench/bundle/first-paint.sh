#!/usr/bin/env bash
# The bundled launcher's start against the system build's: the time from process start to the
# window's first paint (the probe of tests/e2e, which is the launcher's own main and libraries
# plus an observer), ROUNDS times each, alternating, on a private Xvfb with xcompmgr:
#   system   the probe as built, with Debian's Qt and libraries from the system;
#   bundle   the probe assembled like the bundle (scripts/bundle/assemble.sh), on this machine;
#   minbase  the same bundle inside the minimal Debian of tests/bundle (when it has been made,
#            in MINBASE or build/minbase, and this runs as root).
# Prints each median and its ratio to the system build's. A first start of each, right after
# its files were written, warms up and is shown on its own line, not counted.
# usage: bash bench/bundle/first-paint.sh [ROUNDS]   (default 7; the build in VANTOREL_BUILD_DIR or build/)
set -euo pipefail
rounds=${1:-7}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VANTOREL_BUILD_DIR:-$root/build}
minbase=${MINBASE:-$build/minbase}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target kitforge vantorel_probe > /dev/null
kitforge="$build/tools/kitforge/kitforge"
probe="$build/tests/e2e/vantorel_probe"
qt_plugins=$(sed -n 's/^VANTOREL_QT_PLUGINS_DIR:PATH=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
inside=""
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2> /dev/null || true
    wait "${pids[i]}" 2> /dev/null || true
  done
  rm -rf "$work"
  [ -z "$inside" ] || rm -rf "$minbase$inside"
}
trap cleanup EXIT

bash "$root/scripts/bundle/assemble.sh" --out "$work/bundle" --qt-plugins "$qt_plugins" "$probe" > /dev/null
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work"
mkdir -p -m 1777 /tmp/.X11-unix
timeout 1200 Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> /dev/null &
pids+=($!)
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(tr -d '\n' < "$work/display")"
timeout 1200 xcompmgr > /dev/null 2>&1 &
pids+=($!)

bash "$root/scripts/sample-game.sh" "$work/game"
"$kitforge" publish "$work/game" "$work/release" > /dev/null
: > "$work/serve.log"
timeout 1200 "$kitforge" serve "$work/release" --bind 127.0.0.1 --port 0 > "$work/serve.log" 2>&1 &
pids+=($!)
url=""
for _ in $(seq 1 100); do
  url=$(sed -n 's/^listening on \(http[^ ]*\).*/\1/p' "$work/serve.log" | head -n 1)
  [ -n "$url" ] && break
  sleep 0.05
done

kinds=(system bundle)
if [ "$(id -u)" = 0 ] && [ -f "$minbase/.vantorel-minbase" ]; then
  kinds+=(minbase)
  inside=/opt/vantorel-bench-$$
  mkdir -p "$minbase$inside/home" "$minbase$inside/runtime"
  chmod 700 "$minbase$inside/runtime"
else
  echo "(no minimal system in $minbase, or not root: the minbase row is left out)"
fi

# One start of KIND into a fresh installation: prints ms from start to first paint.
start_once() {
  local kind=$1 dir out t0 pid
  case "$kind" in
    system)
      dir="$work/install-system"
      rm -rf "$dir" && mkdir -p "$dir" && cp "$probe" "$dir/vantorel_probe"
      ;;
    bundle)
      dir="$work/install-bundle"
      rm -rf "$dir" && mkdir -p "$dir" && cp -a "$work/bundle/." "$dir/"
      ;;
    minbase)
      dir="$minbase$inside/install"
      rm -rf "$dir" && mkdir -p "$dir" && cp -a "$work/bundle/." "$dir/"
      ;;
  esac
  "$kitforge" settings "$dir/vantorel_probe" --base-url "$url" --game-path game.sh > /dev/null
  out="$dir/probe.log"
  : > "$out"
  t0=$(date +%s%N)
  if [ "$kind" = minbase ]; then
    unshare --mount --propagation private -- /bin/sh -c '
      m=$1; shift
      mount -t proc proc "$m/proc" && mount --bind /tmp/.X11-unix "$m/tmp/.X11-unix" && exec chroot "$m" "$@"' \
      sh "$minbase" /usr/bin/env -i PATH=/usr/bin:/bin HOME="$inside/home" XDG_RUNTIME_DIR="$inside/runtime" \
      DISPLAY="$DISPLAY" VANTOREL_PROBE_OUT="$inside/install/probe.log" "$inside/install/vantorel_probe" > /dev/null 2>&1 &
  else
    VANTOREL_PROBE_OUT="$out" "$dir/vantorel_probe" > /dev/null 2>&1 &
  fi
  pid=$!
  for _ in $(seq 1 1000); do
    grep -q ' paint ' "$out" && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.01
  done
  kill "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  awk -v t0="$t0" '$2 == "paint" { printf "%.1f\n", ($1 - t0) / 1e6; exit }' "$out" | grep . || {
    echo "the $kind launcher did not paint" >&2
    exit 1
  }
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A all=()
for kind in "${kinds[@]}"; do
  printf '%-8s warm-up start: first paint %s ms (not counted)\n' "$kind" "$(start_once "$kind")"
done
for i in $(seq 1 "$rounds"); do
  line="round $i:"
  for kind in "${kinds[@]}"; do
    ms=$(start_once "$kind")
    all[$kind]+="$ms "
    line+=" $kind $ms ms"
  done
  echo "$line"
done
system=$(tr ' ' '\n' <<< "${all[system]}" | grep . | median)
for kind in "${kinds[@]}"; do
  m=$(tr ' ' '\n' <<< "${all[$kind]}" | grep . | median)
  awk -v k="$kind" -v m="$m" -v s="$system" 'BEGIN { printf "%-8s median first paint %6.1f ms  (%.2f x the system build)\n", k, m, m / s }'
done
