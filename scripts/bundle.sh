#!/usr/bin/env bash
# Makes the launcher's self-contained folder dist/vantorel-linux-x86_64/ and
# dist/vantorel-linux-x86_64.tar.xz: vantorel and vantorel-update built in release mode
# (in build-release/), stripped, with every library they need in lib/ and Qt's plugins in
# plugins/, except what scripts/bundle/system-libraries.txt leaves to the system; fails when
# anything else would come from the system. README: "Shipping the launcher".
# VANTOREL_BUNDLE_BUILD_DIR and VANTOREL_DIST_DIR move the build and the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTOREL_BUNDLE_BUILD_DIR:-$root/build-release}
dist=${VANTOREL_DIST_DIR:-$root/dist}
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BUILD_TESTS=OFF \
  -DVANTOREL_BUNDLE_DIR="$dist/vantorel-linux-x86_64" > /dev/null
cmake --build "$build" -j"$(nproc)" --target bundle
