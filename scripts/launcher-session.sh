#!/usr/bin/env bash
# Shows the launcher window as a player sees it, on a private X server (Xvfb with xcompmgr):
# publishes GAME, serves it on 127.0.0.1, brands a launcher for it in WORK/install, waits for
# its update run, and can save a screenshot and press Start. Builds and runs launcher_session
# (tests/e2e, on the harness of the window's end-to-end tests) in VANTOREL_BUILD_DIR or build/.
#
# usage: bash scripts/launcher-session.sh [options] GAME WORK
#   --screenshot FILE, --press-start, --scale FACTOR, --game-path PATH, --timeout S, --hold
#   (`--help` says more)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTOREL_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target launcher_session > /dev/null
exec "$build/tests/e2e/launcher_session" "$@"
