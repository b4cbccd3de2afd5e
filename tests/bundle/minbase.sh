#!/usr/bin/env bash
# The launcher's bundle on a machine without Qt: a minimal Debian 12 (debootstrap
# --variant=minbase: no Qt, no X or font libraries, no GL), made once and kept in MINBASE.
# In it, the bundle copied into a game's installation folder and branded with kitforge
# settings must
#  - resolve every library of every program and plugin inside the folder, or to the system
#    libraries of scripts/bundle/system-libraries.txt (ldd inside the minimal system);
#  - as vantorel-update, bring the installation up to date from `kitforge serve` on 127.0.0.1
#    (run on this machine; the minimal system shares its network), then find nothing to do;
#  - as vantorel, under this machine's Xvfb (its socket bind-mounted into the minimal system),
#    show its window, load only libraries of the bundle and of that list, update the
#    installation, enable Start (a screenshot is saved), and start the game client on Start;
#  - as vantorel on this machine, beside Debian's Qt, still load only the bundle's libraries
#    and the list's (what Qt loads by name would come from the system here);
#  - as vantorel on Wayland (a headless weston here, its socket in the run's runtime folder),
#    show its window with the bundle's Wayland plugin (a screenshot is saved beside the first).
# Exit status 77 (skipped) when not root (chroot and mounts need it) or when Debian's archive
# cannot be reached to make the minimal system.
#
# usage: minbase.sh --work DIR (emptied) --minbase DIR --kitforge EXE (--bundle DIR | --assemble EXE... --qt-plugins DIR)
#                   [--shot FILE]
# VANTOREL_DEBIAN_MIRROR changes the archive (default http://deb.debian.org/debian).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work="" minbase="" kitforge="" bundle="" plugins="" shot="" assemble=()
while [ $# -gt 0 ]; do
  case "$1" in
    --work) work=$2; shift 2 ;;
    --minbase) minbase=$2; shift 2 ;;
    --kitforge) kitforge=$2; shift 2 ;;
    --bundle) bundle=$2; shift 2 ;;
    --qt-plugins) plugins=$2; shift 2 ;;
    --shot) shot=$2; shift 2 ;;
    --assemble)
      shift
      while [ $# -gt 0 ] && [[ $1 != --* ]]; do assemble+=("$1"); shift; done
      ;;
    *) echo "minbase.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$work" ] && [ -n "$minbase" ] && [ -n "$kitforge" ] && { [ -n "$bundle" ] || [ ${#assemble[@]} -gt 0 ]; } || {
  sed -n '/^# usage/,/^# VANTOREL/p' "$0" >&2
  exit 2
}
mirror=${VANTOREL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
started=$(date +%s)
step() { printf '== [%3ds] %s\n' $(($(date +%s) - started)) "$*"; }
fail() {
  printf 'FAILED: %s\n' "$*" >&2
  exit 1
}
skip() {
  printf 'SKIPPED: %s\n' "$*"
  exit 77
}

[ "$(id -u)" = 0 ] || skip "the test on a minimal system needs root (debootstrap, chroot, mounts)"
for tool in debootstrap unshare chroot Xvfb xcompmgr xdotool import identify compare curl weston weston-screenshooter; do
  command -v "$tool" > /dev/null || fail "$tool is missing (bash scripts/install-deps.sh)"
done

# --- the minimal system, made once --------------------------------------------------------
minbase=$(realpath -m "$minbase")
if [ ! -f "$minbase/.vantorel-minbase" ]; then
  step "making the minimal system in $minbase (debootstrap --variant=minbase bookworm, once)"
  curl -fsS --max-time 30 -o /dev/null "$mirror/dists/bookworm/Release" 2> /dev/null ||
    skip "debootstrap cannot reach Debian's archive ($mirror); the minimal system cannot be made"
  rm -rf "$minbase.tmp"
  mkdir -p "$(dirname "$minbase")"
  debootstrap --variant=minbase bookworm "$minbase.tmp" "$mirror" > "$minbase.log" 2>&1 || {
    tail -n 20 "$minbase.log" >&2
    fail "debootstrap failed (whole log: $minbase.log)"
  }
  rm -rf "$minbase"
  mv "$minbase.tmp" "$minbase"
  date -u > "$minbase/.vantorel-minbase"
fi
# What the test stands on: the minimal system has none of what the bundle brings.
present=$(find "$minbase/usr/lib" "$minbase/lib" -name 'libQt6*' -o -name 'libX11.so*' -o -name 'libxcb.so*' \
  -o -name 'libfontconfig.so*' -o -name 'libfreetype.so*' -o -name 'libEGL.so*' -o -name 'libGLX.so*' \
  -o -name 'libicuuc.so*' -o -name 'libcurl.so*' -o -name 'libssl.so*' -o -name 'libpugixml.so*' 2> /dev/null || true)
[ -z "$present" ] || fail "the minimal system in $minbase is not minimal any more: $present"

# --- the bundle -----------------------------------------------------------------------------
work=$(realpath -m "$work")
rm -rf "$work"
mkdir -p "$work"
if [ ${#assemble[@]} -gt 0 ]; then
  step "assembling the bundle from ${assemble[*]}"
  bash "$root/scripts/bundle/assemble.sh" --out "$work/vantorel-linux-x86_64" --qt-plugins "$plugins" "${assemble[@]}"
  bundle="$work/vantorel-linux-x86_64"
fi
bundle=$(realpath "$bundle")
for f in vantorel vantorel-update qt.conf lib plugins/platforms/libqxcb.so plugins/platforms/libqwayland-generic.so; do
  [ -e "$bundle/$f" ] || fail "the bundle $bundle has no $f"
done

# --- this machine's side: processes stopped at the end (the servers after 10 minutes in any
# case), the run's folder removed ---------------------------------------------------------------
pids=()
inside=""
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2> /dev/null || true
    wait "${pids[i]}" 2> /dev/null || true
  done
  [ -z "$inside" ] || rm -rf "$minbase$inside"
}
trap cleanup EXIT

# The run's folder inside the minimal system (as it is seen from there).
inside=/opt/vantorel-test-$$
for stale in "$minbase"/opt/vantorel-test-*; do
  [ -d "$stale" ] && ! kill -0 "${stale##*-}" 2> /dev/null && rm -rf "$stale"
done
# The X socket folder is bind-mounted into the minimal system; Xvfb makes it too.
mkdir -p -m 1777 /tmp/.X11-unix
mkdir -p "$minbase$inside/home" "$minbase$inside/runtime"
chmod 700 "$minbase$inside/runtime"
host_inside="$minbase$inside"

# The command that runs a command inside the minimal system, in a mount namespace of its own
# (its mounts go away with it): /proc, and this machine's X socket folder. The environment is
# only what a player's session gives. Run as "${in_minbase[@]}" COMMAND...: one process,
# whose id is the command's.
in_minbase=(unshare --mount --propagation private -- /bin/sh -c '
  set -e
  m=$1; shift
  mount -t proc proc "$m/proc"
  mkdir -p "$m/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$m/tmp/.X11-unix"
  exec chroot "$m" "$@"' sh "$minbase" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin
  HOME="$inside/home" XDG_RUNTIME_DIR="$inside/runtime" LANG=C.UTF-8)

# The release as an operator makes it: the bundle's libraries, plugins and qt.conf are
# ordinary files of the game; the branded launcher is its self entry.
step "sample game with the bundle's libraries, release key, signed release, served on 127.0.0.1"
bash "$root/scripts/sample-game.sh" "$work/game" > /dev/null
cp -a "$bundle/lib" "$bundle/plugins" "$bundle/qt.conf" "$work/game/"
"$kitforge" keygen "$work/release.key" > /dev/null
mkdir -p "$work/launcher"
cp "$bundle/vantorel" "$work/launcher/"
brand() {
  "$kitforge" settings "$1" --base-url "$url" --game-path game.sh --release-key "$work/release.key.pub" > /dev/null
}
# The launcher carries the server's address, which is known once it runs: serve first.
mkdir -p "$work/release"
: > "$work/serve.log"
timeout 600 "$kitforge" serve "$work/release" --bind 127.0.0.1 --port 0 > "$work/serve.log" 2>&1 &
pids+=($!)
url=""
for _ in $(seq 1 100); do
  url=$(sed -n 's/^listening on \(http[^ ]*\).*/\1/p' "$work/serve.log" | head -n 1)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || fail "kitforge serve did not start: $(cat "$work/serve.log")"
brand "$work/launcher/vantorel"
"$kitforge" publish "$work/game" "$work/release" --critical game.sh --self "$work/launcher/vantorel" \
  --sign "$work/release.key" > /dev/null

# The window's installation starts as a new player's: the branded launcher with the bundle.
# The terminal's: vantorel-update with the libraries it needs and one library of the window
# damaged; its update brings the plugins, qt.conf and that library.
mkdir -p "$host_inside/window" "$host_inside/terminal"
cp -a "$bundle/lib" "$bundle/plugins" "$bundle/qt.conf" "$work/launcher/vantorel" "$host_inside/window/"
cp -a "$bundle/lib" "$bundle/vantorel-update" "$host_inside/terminal/"
brand "$host_inside/terminal/vantorel-update"
truncate -s 1000 "$host_inside/terminal/lib/libQt6Widgets.so.6"

step "every library of the bundle resolves inside it or to the system's list (ldd in the minimal system)"
patterns=()
while IFS= read -r line; do
  line=${line%%#*}
  line=${line//[[:space:]]/}
  [ -n "$line" ] && patterns+=("$line")
done < "$root/scripts/bundle/system-libraries.txt"
left_to_system() {
  local p
  for p in "${patterns[@]}"; do
    # shellcheck disable=SC2053
    [[ $1 == $p ]] && return 0
  done
  return 1
}
files=()
while IFS= read -r -d '' f; do
  head -c 4 "$f" | grep -q ELF && files+=("${f#"$minbase"}")
done < <(find "$host_inside/window" -type f -print0)
# One ldd run over every file, each file's answer after a line "== FILE".
"${in_minbase[@]}" /bin/sh -c 'for f in "$@"; do echo "== $f"; ldd "$f" || echo "ldd failed"; done' sh "${files[@]}" \
  > "$work/ldd.txt" 2>&1 || fail "ldd could not run in the minimal system: $(tail -n 3 "$work/ldd.txt")"
[ "$(grep -c '^== ' "$work/ldd.txt")" = ${#files[@]} ] || fail "ldd did not answer for every file: $(tail -n 3 "$work/ldd.txt")"
bad=()
while read -r name arrow path _; do
  if [ "$name" = "==" ]; then
    file=$arrow
  elif [ "$name $arrow" = "ldd failed" ]; then
    bad+=("$file: ldd failed")
  elif [ "$arrow" = "=>" ]; then
    if [ "$path" = "not" ]; then
      bad+=("$file: $name not found")
    elif [[ $path != "$inside/window/"* ]] && ! left_to_system "$name"; then
      bad+=("$file: $name from the system's $path")
    fi
  fi
done < "$work/ldd.txt"
[ ${#bad[@]} -eq 0 ] || {
  printf '  %s\n' "${bad[@]}" >&2
  fail "libraries missing or taken from the minimal system"
}
elfs=${#files[@]}
echo "$elfs programs, plugins and libraries checked"

# What the installation must hold besides the bundle's own files.
compare_installation() {
  diff -r --exclude=vantorel --exclude=vantorel-update --exclude=data.dat --exclude=.vantorel.lock --exclude=.vantorel.digests --exclude=game-started.txt "$work/game" "$host_inside/$1" ||
    fail "the installation $1 differs from the published game"
}

step "vantorel-update in a terminal of the minimal system: a fresh installation"
"${in_minbase[@]}" /bin/sh -c "cd $inside/terminal && exec ./vantorel-update" > "$work/terminal-1.log" 2>&1 || {
  cat "$work/terminal-1.log" >&2
  fail "vantorel-update failed in the minimal system"
}
tail -n 2 "$work/terminal-1.log"
compare_installation terminal
step "vantorel-update again: nothing to do"
"${in_minbase[@]}" /bin/sh -c "cd $inside/terminal && exec ./vantorel-update" > "$work/terminal-2.log" 2>&1 || {
  cat "$work/terminal-2.log" >&2
  fail "the second vantorel-update failed"
}
tail -n 1 "$work/terminal-2.log"

step "the window: this machine's Xvfb, the launcher in the minimal system"
timeout 600 Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(tr -d '\n' < "$work/display")"
timeout 600 xcompmgr > /dev/null 2>&1 &
pids+=($!)

t0=$(date +%s%N)
"${in_minbase[@]}" DISPLAY="$DISPLAY" /bin/sh -c "cd $inside/window && exec ./vantorel" > "$work/launcher.log" 2>&1 &
launcher=$!
pids+=("$launcher")
launcher_died() {
  cat "$work/launcher.log" >&2
  local status=0
  wait "$launcher" || status=$?
  fail "the launcher ended early, with exit status $status, $1"
}
window=""
for _ in $(seq 1 300); do
  kill -0 "$launcher" 2> /dev/null || launcher_died "before its window showed"
  window=$(xdotool search --onlyvisible --pid "$launcher" 2> /dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || fail "no window of the launcher showed within 15 s"
echo "window shown $((($(date +%s%N) - t0) / 1000000)) ms after the start"
eval "$(xdotool getwindowgeometry --shell "$window")"

# Every library that process $1 mapped is in folder $2 or one the list leaves to the system,
# and the X11 platform plugin is the folder's.
check_maps() {
  local maps path outside=()
  maps=$(awk '$6 ~ /\.so/ { print $6 }' "/proc/$1/maps" | sort -u)
  while IFS= read -r path; do
    [[ $path == "$2/"* ]] && continue
    left_to_system "$(basename "$path")" && continue
    outside+=("$path")
  done <<< "$maps"
  [ ${#outside[@]} -eq 0 ] || fail "the launcher loaded libraries from outside the bundle: ${outside[*]}"
  grep -qx "$2/plugins/platforms/libqxcb.so" <<< "$maps" || fail "the X11 platform plugin is not the bundle's"
  echo "$(wc -l <<< "$maps") libraries mapped, all the bundle's or the list's"
}
check_maps "$launcher" "$host_inside/window"

# The Start button (340, 406, 201 x 40 in the window) shows its gold plate once the run has
# ended; while disabled it is grey. The mean saturation of its middle tells the two apart.
start_saturation() {
  import -window root "$work/.start.png" 2> /dev/null || return 1
  identify -colorspace HSL -format '%[fx:mean.g]' "$work/.start.png[161x30+$((X + 360))+$((Y + 411))]"
}
ready=0
for _ in $(seq 1 600); do
  kill -0 "$launcher" 2> /dev/null || launcher_died "before the update finished"
  if [ -f "$host_inside/window/data.dat" ]; then
    saturation=$(start_saturation || echo 0)
    if awk -v s="$saturation" 'BEGIN { exit !(s > 0.35) }'; then
      ready=1
      break
    fi
  fi
  sleep 0.1
done
[ "$ready" = 1 ] || fail "the update did not finish within 60 s (no data.dat, or Start stayed disabled)"
compare_installation window
import -window root -crop "728x438+$((X + 76))+$((Y + 56))" +repage "$work/window.png"
[ -z "$shot" ] || cp "$work/window.png" "$shot"
echo "updated, Start enabled; screenshot ${shot:-$work/window.png}"

step "pressing Start"
xdotool mousemove --window "$window" 440 426 sleep 0.3 click 1
for _ in $(seq 1 200); do
  kill -0 "$launcher" 2> /dev/null || break
  sleep 0.1
done
kill -0 "$launcher" 2> /dev/null && fail "the launcher is still open 20 s after Start"
status=0
wait "$launcher" || status=$?
[ "$status" = 0 ] || {
  cat "$work/launcher.log" >&2
  fail "the launcher ended with $status after Start"
}
for _ in $(seq 1 100); do
  [ -f "$host_inside/window/game-started.txt" ] && break
  sleep 0.1
done
[ -f "$host_inside/window/game-started.txt" ] || fail "the game client did not run"
cat "$host_inside/window/game-started.txt"

# The same installation on this machine, which has Debian's Qt and X libraries: the bundle
# still loads only its own (a qt.conf that let Qt look at the system's plugins, or a library
# that Qt loads by name and the bundle lacks, shows here and not on the minimal system).
step "the window on this machine, beside its own Qt: only the bundle's libraries"
cp -a "$host_inside/window" "$work/host-install"
rm -f "$work/host-install/.vantorel.lock"
(cd "$work/host-install" && exec env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$host_inside/runtime" \
  DISPLAY="$DISPLAY" ./vantorel) > "$work/launcher-host.log" 2>&1 &
host_launcher=$!
pids+=("$host_launcher")
window=""
for _ in $(seq 1 300); do
  kill -0 "$host_launcher" 2> /dev/null || break
  window=$(xdotool search --onlyvisible --pid "$host_launcher" 2> /dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || {
  cat "$work/launcher-host.log" >&2
  fail "no window of the bundled launcher on this machine within 15 s"
}
sleep 0.5
check_maps "$host_launcher" "$work/host-install"
kill "$host_launcher"
wait "$host_launcher" 2> /dev/null || true

# Wayland: a headless compositor on this machine (software rendering), its socket in the
# run's runtime folder, which the minimal system sees as its own XDG_RUNTIME_DIR.
step "the window on Wayland: a headless weston here, the launcher in the minimal system"
timeout 600 env XDG_RUNTIME_DIR="$host_inside/runtime" weston --backend=headless-backend.so --socket=wayland-vantorel \
  --width=1024 --height=768 --use-pixman --debug --idle-time=0 > "$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  [ -S "$host_inside/runtime/wayland-vantorel" ] && break
  sleep 0.1
done
[ -S "$host_inside/runtime/wayland-vantorel" ] || fail "weston did not start: $(tail -n 5 "$work/weston.log")"
mkdir -p "$work/wayland-shots"
# Saves the compositor's screen to $1.
wayland_shot() {
  rm -f "$work/wayland-shots"/*.png
  (cd "$work/wayland-shots" && XDG_RUNTIME_DIR="$host_inside/runtime" WAYLAND_DISPLAY=wayland-vantorel \
    weston-screenshooter > /dev/null 2>&1) || return 1
  mv "$work/wayland-shots"/*.png "$1"
}
# The empty desktop, once its shell has painted the background (black before).
drawn=0
for _ in $(seq 1 50); do
  if wayland_shot "$work/wayland-empty.png" &&
    awk -v m="$(identify -format '%[fx:mean]' "$work/wayland-empty.png")" 'BEGIN { exit !(m > 0.1) }'; then
    drawn=1
    break
  fi
  sleep 0.2
done
[ "$drawn" = 1 ] || fail "no screenshot of the Wayland desktop: $(tail -n 5 "$work/weston.log")"
("${in_minbase[@]}" WAYLAND_DISPLAY=wayland-vantorel QT_QPA_PLATFORM=wayland /bin/sh -c "cd $inside/window && exec ./vantorel") \
  > "$work/launcher-wayland.log" 2>&1 &
wayland_launcher=$!
pids+=("$wayland_launcher")
# The window is up when more than 150,000 pixels changed beyond a 15 % fuzz (the shell shades
# its background a little; the window is 880 x 540).
shown=0
for _ in $(seq 1 60); do
  sleep 0.25
  kill -0 "$wayland_launcher" 2> /dev/null || break
  wayland_shot "$work/wayland.png" || continue
  changed=$(compare -fuzz 15% -metric AE "$work/wayland-empty.png" "$work/wayland.png" null: 2>&1 || true)
  if [ "${changed%%.*}" -gt 150000 ] 2> /dev/null; then
    shown=1
    break
  fi
done
[ "$shown" = 1 ] || {
  cat "$work/launcher-wayland.log" >&2
  fail "no launcher window on Wayland within 15 s"
}
grep -q "$host_inside/window/plugins/platforms/libqwayland-generic.so" "/proc/$wayland_launcher/maps" ||
  fail "the Wayland platform plugin is not the bundle's"
sleep 1 # the run's check and status line settle
wayland_shot "$work/wayland.png" || true
[ -z "$shot" ] || cp "$work/wayland.png" "${shot%.png}-wayland.png"
echo "window shown ($changed pixels changed); screenshot ${shot:+${shot%.png}-wayland.png}"
kill "$wayland_launcher"
wait "$wayland_launcher" 2> /dev/null || true
step "passed"
