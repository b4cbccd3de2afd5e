#!/usr/bin/env bash
# The main job. Builds the tools and the launcher, makes a sample game with a small sample
# game client, makes a release key, publishes the game as a release signed with it, then its
# second version (a changed game archive) over it, keeping the first version's archive so the
# release carries a patch for it. The sample installation holds the first version of the
# archive, so the launcher fetches a patch for it and the rest whole. It serves the release
# on 127.0.0.1, brands a copy of the launcher `vantorel` with the server's address and the
# key's public half (so it reads only lists signed with the key) and opens its window:
#  - on your display when there is one: the launcher updates the sample installation, you
#    press Start, the sample game client runs;
#  - otherwise on a virtual display (Xvfb): the demo waits for the update to finish, saves a
#    screenshot to sample/launcher.png, presses Start and checks that the game client ran
#    and that the launcher ended with 0.
# `--terminal` instead brings the sample installation up to date with vantorel-update, twice
# (the second run finds nothing to do). Everything lands in sample/ (override with
# VANTOREL_SAMPLE_DIR); the build in build/ (VANTOREL_BUILD_DIR).
set -euo pipefail
mode=window
case "${1:-}" in
  "") ;;
  --terminal) mode=terminal ;;
  *)
    echo "usage: bash scripts/demo.sh [--terminal]" >&2
    exit 2
    ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTOREL_BUILD_DIR:-$root/build}
sample=${VANTOREL_SAMPLE_DIR:-$root/sample}

step() { printf '== %s\n' "$*"; }
fail() {
  printf 'demo: %s\n' "$*" >&2
  exit 1
}

# Processes the demo started, stopped at the end in reverse order.
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(kitforge vantorel-update engine_relay)
[ "$mode" = terminal ] || targets+=(vantorel)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
kitforge="$build/tools/kitforge/kitforge"

step "sample game in $sample/game"
rm -rf "$sample"
mkdir -p "$sample/install"
bash "$root/scripts/sample-game.sh" "$sample/game"

step "release key in $sample/keys (the private key stays out of the served folder)"
mkdir -p "$sample/keys"
"$kitforge" keygen "$sample/keys/release.key"
key="$sample/keys/release.key"

publish() {
  "$kitforge" publish "$sample/game" "$sample/release" --critical 'game.sh' --critical 'game.bin' --once 'config/*' \
    --sign "$key" --keep-versions 3 --versions "$sample/versions"
}
step "publish, signed, keeping the versions of large files in $sample/versions"
publish
tail -n 1 "$sample/release/files.xml"

step "the sample installation in $sample/install holds the first version of data/world.pak"
mkdir -p "$sample/install/data"
cp "$sample/game/data/world.pak" "$sample/install/data/"

step "the game's second version (data/world.pak changed), published over the first: with a patch"
bash "$root/scripts/sample-game.sh" --second-version "$sample/game"
publish
patch=$(find "$sample/release/deltas" -name '*.zst' | head -n 1)
[ -n "$patch" ] || fail "the second release carries no patch"
whole=$(stat -c %s "$sample/release/data/world.pak.bz2")
echo "data/world.pak: a patch of $(stat -c %s "$patch") bytes (${patch#"$sample/release/"}) beside its whole .bz2 of $whole bytes"

step "serve"
log="$sample/serve.log"
# Prints the address a program that says "listening on URL" in LOG listens on.
listening() {
  local url=""
  for _ in $(seq 1 100); do
    url=$(sed -n 's/^listening on \(http[^ ]*\).*/\1/p' "$1" | head -n 1)
    [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$url" ] || {
    cat "$1" >&2
    fail "$2 did not start"
  }
  case "$url" in */) echo "$url" ;; *) echo "$url/" ;; esac
}
"$kitforge" serve "$sample/release" --bind 127.0.0.1 --port 0 > "$log" 2>&1 &
pids+=($!)
server=$(listening "$log" "the server")
echo "$server"
# The launcher reaches the server through a relay that counts the bytes it passes on.
stats="$sample/relay.stats"
upstream=${server#http://}
"$build/bench/engine/engine_relay" "${upstream%/}" "$stats" > "$sample/relay.log" 2>&1 &
pids+=($!)
url=$(listening "$sample/relay.log" "the counting relay")
echo "$url (counting relay)"

# The archive came as its patch: less came from the server than the release's .bz2 files
# together, of which the launcher had to fetch all but the archive's.
check_patched() {
  local sent all
  sleep 0.3 # the relay writes its count ten times a second
  sent=$(sed -n 's/^bytes //p' "$stats")
  all=$(find "$sample/release" -name '*.bz2' -printf '%s\n' | awk '{ s += $1 } END { print s }')
  echo "the server sent $sent bytes: the lists, the patch and every .bz2 but data/world.pak's ($all bytes with it)"
  [ "$sent" -lt "$all" ] || fail "data/world.pak was fetched whole, not patched"
}

# The installation must hold what was published, plus what the launcher adds.
compare_installation() {
  step "comparing the installation with the game"
  diff -r --exclude=vantorel --exclude=vantorel-update --exclude=data.dat --exclude=.vantorel.lock --exclude=.vantorel.digests --exclude=game-started.txt \
    "$sample/game" "$sample/install" && echo "identical"
}

if [ "$mode" = terminal ]; then
  step "install vantorel-update into $sample/install with its settings"
  cp "$build/tools/update/vantorel-update" "$sample/install/"
  "$kitforge" settings "$sample/install/vantorel-update" --base-url "$url" --game-path game.sh \
    --release-key "$key.pub"
  "$kitforge" settings "$sample/install/vantorel-update" --show
  step "first run: a fresh installation, but for the archive's first version"
  (cd "$sample/install" && ./vantorel-update)
  check_patched
  step "second run: nothing to do"
  (cd "$sample/install" && ./vantorel-update)
  compare_installation
  exit 0
fi

install="$sample/install"
step "install the launcher into $install with its settings"
cp "$build/app/vantorel" "$install/"
"$kitforge" settings "$install/vantorel" --base-url "$url" --game-path game.sh --release-key "$key.pub"
"$kitforge" settings "$install/vantorel" --show

report_client() {
  if [ -f "$install/game-started.txt" ]; then
    echo "the sample game client ran: $(cat "$install/game-started.txt")"
    return 0
  fi
  return 1
}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  step "opening the launcher on your display: press Start once it says \"You may start the game\""
  status=0
  "$install/vantorel" || status=$?
  echo "the launcher ended with exit status $status"
  report_client || echo "the sample game client did not run (the window was closed without Start)"
  check_patched
  compare_installation
  exit "$status"
fi

step "no display: opening the launcher on a virtual display (Xvfb, xcompmgr for translucency)"
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export QT_QPA_PLATFORM=xcb
displayfile="$sample/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$displayfile" 2> "$sample/xvfb.log" &
pids+=($!)
for _ in $(seq 1 100); do
  [ -s "$displayfile" ] && break
  sleep 0.1
done
[ -s "$displayfile" ] || {
  cat "$sample/xvfb.log"
  fail "Xvfb did not start"
}
export DISPLAY=":$(tr -d '\n' < "$displayfile")"
echo "display $DISPLAY"
xcompmgr > /dev/null 2>&1 &
pids+=($!)

(cd "$install" && exec ./vantorel) > "$sample/launcher.log" 2>&1 &
launcher=$!
pids+=("$launcher")

launcher_alive() { kill -0 "$launcher" 2>/dev/null; }
launcher_died() {
  cat "$sample/launcher.log" >&2
  status=0
  wait "$launcher" || status=$?
  fail "the launcher ended early, with exit status $status, $1"
}

step "waiting for the window"
window=""
for _ in $(seq 1 150); do
  launcher_alive || launcher_died "before its window showed"
  window=$(xdotool search --onlyvisible --pid "$launcher" 2> /dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window of the launcher showed within 15 s"
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $WINDOW: ${WIDTH}x${HEIGHT} at $X,$Y"

# The Start button (340, 406, 201 x 40 in the window) shows its gold plate once a run has
# ended; while disabled it is grey. The mean saturation of its middle tells the two apart.
start_saturation() {
  local shot="$sample/.start.png"
  import -window root "$shot" 2> /dev/null || return 1
  identify -colorspace HSL -format '%[fx:mean.g]' "$shot[161x30+$((X + 360))+$((Y + 411))]"
}

step "waiting for the update to finish"
ready=0
for _ in $(seq 1 1200); do
  launcher_alive || launcher_died "before the update finished"
  if [ -f "$install/data.dat" ]; then
    saturation=$(start_saturation || echo 0)
    if awk -v s="$saturation" 'BEGIN { exit !(s > 0.35) }'; then
      ready=1
      break
    fi
  fi
  sleep 0.1
done
[ "$ready" = 1 ] || fail "the update did not finish within 120 s (no data.dat, or Start stayed disabled)"
echo "the update finished: data.dat written, Start enabled"

# The visible panel with the soft edge around it.
import -window root -crop "728x438+$((X + 76))+$((Y + 56))" +repage "$sample/launcher.png"
echo "screenshot: $sample/launcher.png"

step "pressing Start"
xdotool mousemove --window "$window" 440 426 sleep 0.3 click 1
for _ in $(seq 1 200); do
  launcher_alive || break
  sleep 0.1
done
launcher_alive && fail "the launcher is still open 20 s after Start"
status=0
wait "$launcher" || status=$?
echo "the launcher ended with exit status $status"
[ "$status" = 0 ] || fail "the launcher should end with 0"
for _ in $(seq 1 100); do
  [ -f "$install/game-started.txt" ] && break
  sleep 0.1
done
report_client || fail "the sample game client did not run"
check_patched
compare_installation
step "done"
