#!/bin/sh
# The sample game client of the demo: it only shows that the launcher started it. It prints
# one line and writes the same line to game-started.txt beside itself.
here=$(cd "$(dirname "$0")" && pwd)
line="sample game client: started $(date '+%Y-%m-%d %H:%M:%S') in $(pwd) with $# argument(s)${1+: $*}"
printf '%s\n' "$line"
printf '%s\n' "$line" > "$here/game-started.txt"
