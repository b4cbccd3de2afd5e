#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and runs each for a short time, starting
# from its seeds and its saved reproducers. Fails when a target crashes, leaks, times out
# or breaks one of its properties; the input that did it is kept under the build folder.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]    (30 seconds each, every target by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTOREL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(manifest settings_record image_pack content_length batch_request bz2_stream signature_line)

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

failed=()
for target in "${targets[@]}"; do
  work="$build/runs/$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  log="$work/last.log"
  max_len=4096
  [ "$target" = manifest ] && max_len=8192
  [ "$target" = bz2_stream ] && max_len=32768
  # Saved reproducers first, each on its own: they must all pass.
  reproducers=()
  if [ -d "$root/fuzz/regressions/$target" ]; then
    while IFS= read -r -d '' f; do reproducers+=("$f"); done \
      < <(find "$root/fuzz/regressions/$target" -type f ! -name '*.md' -print0)
  fi
  status=0
  if [ ${#reproducers[@]} -gt 0 ]; then
    "$build/fuzz_$target" -timeout=10 "${reproducers[@]}" >"$log" 2>&1 || status=$?
  fi
  if [ "$status" -eq 0 ]; then
    ASAN_OPTIONS=detect_leaks=1 nice "$build/fuzz_$target" "$work/corpus" "$root/fuzz/corpus/$target" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" >"$log" 2>&1 || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    echo "fuzz_$target: FAILED (see $log and $work/artifacts/)"
    tail -n 40 "$log"
    failed+=("$target")
  else
    echo "fuzz_$target: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs," \
      "$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1), no crash"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
