#!/usr/bin/env bash
# Runs the launcher window as a player would see it, on a private X server: starts Xvfb
# with xcompmgr (translucent windows), serves RELEASE with `kitforge serve` on 127.0.0.1,
# brands a copy of vantorel in INSTALL with `kitforge settings`, starts it from another
# folder, waits for its update run to end, and can take a screenshot and press Start.
# Everything it started is stopped on exit.
#
# usage: launcher-session.sh [options] BUILD_DIR RELEASE INSTALL
#   --game-path PATH    the game client, relative to INSTALL (default: client.sh)
#   --screenshot FILE   save the window (with a 24-pixel margin of desktop) once the run ended
#   --press-start       then press Start and wait for the launcher to end; fails unless it
#                       ends with 0
#   --timeout SECONDS   how long to wait for the run (default: 60)
#   --hold              leave everything running until interrupted (to look at it)
#
# Exit status: 0 when every step did what it should; 1 otherwise, with the reason on stderr.
set -euo pipefail

game_path=client.sh
screenshot=""
press_start=0
timeout=60
hold=0
while [ $# -gt 0 ]; do
  case "$1" in
    --game-path) game_path=$2; shift 2 ;;
    --screenshot) screenshot=$2; shift 2 ;;
    --press-start) press_start=1; shift ;;
    --timeout) timeout=$2; shift 2 ;;
    --hold) hold=1; shift ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "launcher-session: unknown option $1" >&2; exit 1 ;;
    *) break ;;
  esac
done
[ $# -eq 3 ] || { echo "usage: launcher-session.sh [options] BUILD_DIR RELEASE INSTALL" >&2; exit 1; }
build=$(cd "$1" && pwd)
release=$(cd "$2" && pwd)
mkdir -p "$3"
install=$(cd "$3" && pwd)
kitforge=$build/tools/kitforge/kitforge
vantorel=$build/app/vantorel
for tool in Xvfb xcompmgr xdotool xdpyinfo import "$kitforge" "$vantorel"; do
  command -v "$tool" >/dev/null || { echo "launcher-session: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vantorel-session-XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "launcher-session: $*" >&2; exit 1; }

# A display number that no other server holds.
n=$((150 + $$ % 300))
while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 1280x900x24 -nolisten tcp +extension Composite >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start on $DISPLAY"
xcompmgr >/dev/null 2>&1 &
pids+=($!)

"$kitforge" serve "$release" --bind 127.0.0.1 --port 0 >"$work/serve.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^listening on ' "$work/serve.log" && break; sleep 0.1; done
base_url=$(sed -n 's/^listening on \(.*\)$/\1/p' "$work/serve.log" | head -1)
[ -n "$base_url" ] || fail "kitforge serve did not start: $(cat "$work/serve.log")"
case "$base_url" in */) ;; *) base_url=$base_url/ ;; esac

cp "$vantorel" "$install/vantorel"
"$kitforge" settings "$install/vantorel" --base-url "$base_url" --game-path "$game_path" >/dev/null

# Started from another folder: the launcher works in its own.
(cd "$work" && exec env -u QT_QPA_PLATFORM HOME="$work" "$install/vantorel") >"$work/vantorel.log" 2>&1 &
launcher=$!
pids+=($launcher)
window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --name '^Vantorel$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no launcher window appeared: $(cat "$work/vantorel.log")"
echo "launcher window $window on $DISPLAY, serving $base_url"

# The run has ended when data.dat (beside the game client) appears.
case "$game_path" in */*) data_dat=$install/${game_path%/*}/data.dat ;; *) data_dat=$install/data.dat ;; esac
for _ in $(seq $((timeout * 10))); do
  [ -e "$data_dat" ] && break
  kill -0 "$launcher" 2>/dev/null || fail "the launcher ended during its run"
  sleep 0.1
done
[ -e "$data_dat" ] || fail "the update run did not end within $timeout s"
sleep 0.7 # the closing steps, and a frame or two of the Start button

eval "$(xdotool getwindowgeometry --shell "$window")"
if [ -n "$screenshot" ]; then
  margin=24
  import -window root -crop "$((WIDTH + 2 * margin))x$((HEIGHT + 2 * margin))+$((X - margin))+$((Y - margin))" \
    +repage "$screenshot"
  echo "screenshot: $screenshot"
fi

if [ "$press_start" = 1 ]; then
  # Start: 201 x 40 at (340, 406) of the window.
  xdotool mousemove $((X + 440)) $((Y + 426)) sleep 0.1 mousedown 1 sleep 0.1 mouseup 1
  for _ in $(seq 100); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$launcher" 2>/dev/null && fail "Start did not end the launcher"
  status=0
  wait "$launcher" || status=$?
  [ "$status" = 0 ] || fail "the launcher ended with $status"
  echo "Start pressed: the launcher ended with 0"
fi

if [ "$hold" = 1 ]; then
  echo "holding on $DISPLAY; interrupt to stop"
  while kill -0 "${pids[0]}" 2>/dev/null; do sleep 1; done
fi
