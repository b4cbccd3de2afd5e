#!/usr/bin/env bash
# Writes the sample game of the demo and the window benchmarks into DIR (which must not
# exist yet): the sample game client game.sh, a 300 kB game.bin, forty maps, a 2 MB sound, an
# options file and an empty file.
set -euo pipefail
[ $# -eq 1 ] || {
  echo "usage: bash scripts/sample-game.sh DIR" >&2
  exit 2
}
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir/data/maps" "$dir/data/sounds" "$dir/config"
cp "$here/sample-client.sh" "$dir/game.sh"
chmod +x "$dir/game.sh"
head -c 300000 /dev/urandom > "$dir/game.bin"
for i in $(seq 1 40); do
  (seq "$i" 100000 || true) | head -c $((2000 + i * 700)) > "$dir/data/maps/map$i.dat"
done
head -c 2000000 /dev/urandom > "$dir/data/sounds/theme.ogg"
printf 'volume=80\nlanguage=en\n' > "$dir/config/options.ini"
: > "$dir/data/empty.txt"
