#!/usr/bin/env bash
# The main job on its built-in default: builds the tools, makes a sample game, publishes it
# as a release, serves the release on 127.0.0.1 and lets vantorel-update bring a sample
# installation up to date from it, twice (the second run finds nothing to do). Everything
# lands in sample/ (override with VANTOREL_SAMPLE_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTOREL_BUILD_DIR:-$root/build}
sample=${VANTOREL_SAMPLE_DIR:-$root/sample}

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target kitforge vantorel-update
kitforge="$build/tools/kitforge/kitforge"

echo "== sample game in $sample/game"
rm -rf "$sample"
mkdir -p "$sample/game/data/maps" "$sample/game/data/sounds" "$sample/game/config" "$sample/install"
head -c 300000 /dev/urandom > "$sample/game/game.bin"
for i in $(seq 1 40); do
  (seq "$i" 100000 || true) | head -c $((2000 + i * 700)) > "$sample/game/data/maps/map$i.dat"
done
head -c 2000000 /dev/urandom > "$sample/game/data/sounds/theme.ogg"
printf 'volume=80\nlanguage=en\n' > "$sample/game/config/options.ini"
: > "$sample/game/data/empty.txt"

echo "== publish"
"$kitforge" publish "$sample/game" "$sample/release" --critical 'game.bin' --once 'config/*'

echo "== serve"
log="$sample/serve.log"
"$kitforge" serve "$sample/release" --bind 127.0.0.1 --port 0 > "$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q 'listening on' "$log" && break
  sleep 0.1
done
url=$(sed -n 's/^listening on \(http[^ ]*\).*/\1/p' "$log" | head -n 1)
[ -n "$url" ] || { cat "$log"; echo "the server did not start" >&2; exit 1; }
echo "$url"

echo "== install vantorel-update into $sample/install with its settings"
cp "$build/tools/update/vantorel-update" "$sample/install/"
"$kitforge" settings "$sample/install/vantorel-update" --base-url "$url" --game-path game.bin
"$kitforge" settings "$sample/install/vantorel-update" --show

echo "== first run: a fresh installation"
(cd "$sample/install" && ./vantorel-update)
echo "== second run: nothing to do"
(cd "$sample/install" && ./vantorel-update)
echo "== comparing the installation with the game"
diff -r --exclude=vantorel-update --exclude=data.dat "$sample/game" "$sample/install" && echo "identical"
