#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need on Debian 12.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libcurl4-openssl-dev libssl-dev libbz2-dev bzip2 libpugixml-dev
  libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev
  php-cli php-bz2 curl xvfb
  xdotool xcompmgr imagemagick
  openbox   # the window manager of the repeated-start test
  lbzip2
  libmicrohttpd-dev   # kitforge serve's HTTP connections
  libcli11-dev        # the command lines of kitforge and vantorel-update
  libzstd-dev zstd    # patches between versions of large files (zstd: the bench's peer)
  strace              # the digest cache's bench counts the bytes read
  clang libclang-rt-14-dev
  dbus-daemon dbus-bin libglib2.0-bin
  x11-utils
  # the window's screen-reader test: at-spi under its own session bus, read from Python
  at-spi2-core
  python3-pyatspi
  python3-dbus
  # the window's tests send a window manager's close over X
  libxcb1-dev
  # the launcher's self-contained folder (scripts/bundle.sh) and its test on a minimal system
  qt6-wayland libxcursor1 patchelf xz-utils debootstrap weston
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
