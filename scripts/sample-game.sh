#!/usr/bin/env bash
# Writes the sample game of the demo and the window benchmarks into DIR (which must not
# exist yet): the sample game client game.sh, a 300 kB game.bin, forty maps, a 2 MB sound,
# a 1.5 MiB game archive data/world.pak, an options file and an empty file.
# `--second-version DIR` turns the game in DIR into its next version: the archive gets a
# hotfix in its middle and new content at its end, as a patch day brings.
set -euo pipefail
usage() {
  echo "usage: bash scripts/sample-game.sh [--second-version] DIR" >&2
  exit 2
}
second=0
if [ "${1:-}" = --second-version ]; then
  second=1
  shift
fi
[ $# -eq 1 ] || usage
dir=$1
here=$(cd "$(dirname "$0")" && pwd)

# COUNT pseudo-random bytes, the same for the same SEED in every run.
bytes() {
  LC_ALL=C awk -v seed="$1" -v count="$2" \
    'BEGIN { srand(seed); for (i = 0; i < count; i++) printf "%c", int(rand() * 256) }'
}

if [ "$second" = 1 ]; then
  pak="$dir/data/world.pak"
  [ -f "$pak" ] || usage
  bytes 26 4096 | dd of="$pak" bs=4096 seek=170 conv=notrunc status=none
  bytes 27 65536 >> "$pak"
  exit 0
fi

mkdir -p "$dir/data/maps" "$dir/data/sounds" "$dir/config"
cp "$here/sample-client.sh" "$dir/game.sh"
chmod +x "$dir/game.sh"
head -c 300000 /dev/urandom > "$dir/game.bin"
for i in $(seq 1 40); do
  (seq "$i" 100000 || true) | head -c $((2000 + i * 700)) > "$dir/data/maps/map$i.dat"
done
head -c 2000000 /dev/urandom > "$dir/data/sounds/theme.ogg"
# Large enough (1 MiB or more) for kitforge publish --keep-versions to keep its versions and
# make patches between them.
bytes 25 1572864 > "$dir/data/world.pak"
printf 'volume=80\nlanguage=en\n' > "$dir/config/options.ini"
: > "$dir/data/empty.txt"
