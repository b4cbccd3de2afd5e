#!/usr/bin/env bash
# Assembles the launcher's self-contained folder from built programs: the programs stripped,
# with the run path $ORIGIN/lib; Qt's platform plugins (X11 and Wayland) and input contexts
# under plugins/; every library they need under lib/, except those that
# scripts/bundle/system-libraries.txt leaves to the system; a qt.conf; then checks that nothing
# else resolves outside the folder and, with --archive, packs FOLDER.tar.xz beside it.
# Called by the build's `bundle` target (scripts/bundle.sh); the libraries come from the
# build machine (Debian 12).
#
# usage: assemble.sh --out DIR --qt-plugins DIR [--archive] PROGRAM...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list="$here/system-libraries.txt"
out="" plugins_src="" archive=0 programs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --qt-plugins) plugins_src=$2; shift 2 ;;
    --archive) archive=1; shift ;;
    -*) echo "assemble.sh: unknown option $1" >&2; exit 2 ;;
    *) programs+=("$1"); shift ;;
  esac
done
[ -n "$out" ] && [ -n "$plugins_src" ] && [ ${#programs[@]} -gt 0 ] || {
  echo "usage: assemble.sh --out DIR --qt-plugins DIR [--archive] PROGRAM..." >&2
  exit 2
}
fail() {
  echo "assemble.sh: $*" >&2
  exit 1
}
command -v patchelf > /dev/null || fail "patchelf is missing (apt-get install patchelf)"

# The Qt plugins the launcher loads: the X11 and Wayland platforms, the Wayland shell and
# window decorations (message boxes get a title bar from the client), the input contexts.
# No OpenGL integration: the window is drawn in software.
qt_plugins=(
  platforms/libqxcb.so
  platforms/libqwayland-generic.so
  wayland-shell-integration/libxdg-shell.so
  wayland-decoration-client/libbradient.so
  platforminputcontexts/libcomposeplatforminputcontextplugin.so
  platforminputcontexts/libibusplatforminputcontextplugin.so
)

patterns=()
while IFS= read -r line; do
  line=${line%%#*}
  line=${line//[[:space:]]/}
  [ -n "$line" ] && patterns+=("$line")
done < "$list"
left_to_system() {
  local p
  for p in "${patterns[@]}"; do
    # shellcheck disable=SC2053
    [[ $1 == $p ]] && return 0
  done
  return 1
}

out=$(realpath -m "$out")
rm -rf "$out" "$out.tar.xz"
mkdir -p "$out/lib" "$out/plugins"

elfs=()
for program in "${programs[@]}"; do
  [ -x "$program" ] || fail "no program $program"
  install -m 755 "$program" "$out/"
  strip --strip-all "$out/$(basename "$program")"
  patchelf --set-rpath '$ORIGIN/lib' "$out/$(basename "$program")"
  elfs+=("$out/$(basename "$program")")
done
need_qt=0
for e in "${elfs[@]}"; do
  readelf -d "$e" | grep 'NEEDED.*libQt6Gui' > /dev/null && need_qt=1
done
if [ "$need_qt" = 1 ]; then
  for p in "${qt_plugins[@]}"; do
    [ -f "$plugins_src/$p" ] || fail "no Qt plugin $plugins_src/$p (qt6-base-dev, qt6-wayland)"
    mkdir -p "$out/plugins/$(dirname "$p")"
    install -m 755 "$plugins_src/$p" "$out/plugins/$p"
    strip --strip-unneeded "$out/plugins/$p"
    patchelf --set-rpath '$ORIGIN/../../lib' "$out/plugins/$p"
    elfs+=("$out/plugins/$p")
  done
  # Qt looks for qt.conf beside the program; relative paths are from the program's folder.
  printf '[Paths]\nPrefix = .\nLibraries = lib\nPlugins = plugins\n' > "$out/qt.conf"
fi

# Libraries that Qt loads by name while running, not through its links: copied with theirs.
#   libXcursor.so.1   the X11 plugin's cursors from the desktop's cursor theme
loaded_by_name=(libXcursor.so.1)
if [ "$need_qt" = 1 ]; then
  for name in "${loaded_by_name[@]}"; do
    path=$(ldconfig -p | awk -v n="$name" '$1 == n && /x86-64/ { print $NF; exit }')
    [ -n "$path" ] || fail "$name is missing on this machine (scripts/install-deps.sh)"
    install -m 644 "$(realpath "$path")" "$out/lib/$name"
    elfs+=("$out/lib/$name")
  done
fi

# The libraries: ldd gives each program's and plugin's whole tree as the loader resolves it
# on this machine.
declare -A copied=()
for e in "${elfs[@]}"; do
  while read -r name arrow path _; do
    [ "$arrow" = "=>" ] || continue
    [ "$path" != "not" ] || fail "$e needs $name, which this machine does not have"
    left_to_system "$name" && continue
    [ -n "${copied[$name]:-}" ] && continue
    install -m 644 "$(realpath "$path")" "$out/lib/$name"
    copied[$name]=1
  done < <(ldd "$e")
done
[ "$need_qt" = 0 ] || for name in "${loaded_by_name[@]}"; do copied[$name]=1; done
for name in "${!copied[@]}"; do
  patchelf --set-rpath '$ORIGIN' "$out/lib/$name"
done

# The check: every library of every file in the folder resolves inside it or is on the list.
outside=()
while IFS= read -r -d '' f; do
  head -c 4 "$f" | grep -q ELF || continue
  while read -r name arrow path _; do
    [ "$arrow" = "=>" ] || continue
    if [ "$path" = "not" ]; then
      outside+=("$f: $name not found")
    elif [[ $(realpath "$path") != "$out"/* ]] && ! left_to_system "$name"; then
      outside+=("$f: $name from $path")
    fi
  done < <(ldd "$f")
done < <(find "$out" -type f -print0)
if [ ${#outside[@]} -gt 0 ]; then
  printf '  %s\n' "${outside[@]}" >&2
  fail "libraries above resolve outside the bundle and are not in $list"
fi

# The oldest glibc the folder runs on: the highest GLIBC_ version any of its files needs.
floor=$(find "$out" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF && objdump -T "$1"' sh {} \; 2> /dev/null |
  grep -o 'GLIBC_[0-9.]*' | sort -u -V | tail -n 1)
needers=$(cd "$out" && find . -type f | sort | while read -r f; do
  if objdump -T "$f" 2> /dev/null | grep "($floor)" > /dev/null; then printf ' %s' "${f#./}"; fi
done)
printf 'needs glibc %s or newer (%s by:%s)\n' "${floor#GLIBC_}" "$floor" "$needers"
printf '%s: %d programs, %d plugins, %d libraries, %s\n' "$out" "${#programs[@]}" \
  "$(find "$out/plugins" -name '*.so' | wc -l)" "${#copied[@]}" "$(du -sh "$out" | cut -f1)"
if [ "$archive" = 1 ]; then
  XZ_OPT=${XZ_OPT:--6 -T0} tar -C "$(dirname "$out")" --owner=0 --group=0 --numeric-owner \
    -cJf "$out.tar.xz" "$(basename "$out")"
  printf '%s: %s\n' "$out.tar.xz" "$(du -sh "$out.tar.xz" | cut -f1)"
fi
